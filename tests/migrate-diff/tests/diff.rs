//! Each fixture as written with thiserror and as `tivora-expand --migrate`
//! rewrote it: the same messages, the same source chains message for message,
//! and the same conversions (the cases build values through `From` and `?`).

use std::error::Error;

mod support {
    use std::fmt;

    /// An error with a chain of sources of its own, for wrappers to forward.
    #[derive(Debug)]
    pub struct Layer {
        message: &'static str,
        source: Option<Box<Layer>>,
    }

    impl fmt::Display for Layer {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str(self.message)
        }
    }

    impl std::error::Error for Layer {
        fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
            self.source.as_deref().map(|s| s as _)
        }
    }

    /// `messages[0]`, caused by `messages[1]`, and so on.
    pub fn layered(messages: &[&'static str]) -> Layer {
        let (first, rest) = messages.split_first().expect("a message");
        Layer {
            message: first,
            source: (!rest.is_empty()).then(|| Box::new(layered(rest))),
        }
    }
}

macro_rules! fixture {
    ($name:ident) => {
        mod $name {
            pub mod thiserror_side {
                include!(concat!("../fixtures/", stringify!($name), ".rs"));
                pub mod cases {
                    #[allow(unused_imports)]
                    use super::*;
                    include!(concat!("../cases/", stringify!($name), ".rs"));
                }
            }
            pub mod tivora_side {
                include!(concat!("../migrated/", stringify!($name), ".rs"));
                pub mod cases {
                    #[allow(unused_imports)]
                    use super::*;
                    include!(concat!("../cases/", stringify!($name), ".rs"));
                }
            }
        }
    };
}

fixture!(store);
fixture!(layers);
fixture!(paths);
fixture!(modules);

/// The message of `e` and of each source after it.
fn chain(e: &(dyn Error + 'static)) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut next = e.source();
    while let Some(source) = next {
        out.push(source.to_string());
        next = source.source();
    }
    out
}

fn compare(name: &str, thiserror: Vec<Box<dyn Error>>, tivora: Vec<Box<dyn Error>>) {
    assert_eq!(thiserror.len(), tivora.len(), "{name}: the cases differ");
    for (i, (a, b)) in thiserror.iter().zip(&tivora).enumerate() {
        assert_eq!(chain(&**a), chain(&**b), "{name}, case {i}");
    }
}

#[test]
fn same_messages_sources_and_conversions() {
    let sets = [
        (
            "store",
            store::thiserror_side::cases::samples(),
            store::tivora_side::cases::samples(),
        ),
        (
            "layers",
            layers::thiserror_side::cases::samples(),
            layers::tivora_side::cases::samples(),
        ),
        (
            "paths",
            paths::thiserror_side::cases::samples(),
            paths::tivora_side::cases::samples(),
        ),
        (
            "modules",
            modules::thiserror_side::cases::samples(),
            modules::tivora_side::cases::samples(),
        ),
    ];
    for (name, thiserror, tivora) in sets {
        compare(name, thiserror, tivora);
    }
}

/// The chains the comparison relies on are long enough to show a wrapper
/// that repeats its inner error or drops its inner error's source.
#[test]
fn forwarding_wrappers_show_each_message_once() {
    let samples = store::tivora_side::cases::samples();
    assert_eq!(chain(&*samples[4]), ["disk full", "quota", "policy"]);
    let samples = layers::tivora_side::cases::samples();
    assert_eq!(chain(&*samples[8]), ["broken pipe", "closed"]);
    // A wrapper over a boxed trait object forwards through it.
    assert_eq!(chain(&*samples[4]), ["outer", "inner"]);
}
