// A braced use tree, a hand-written Display, a module that imports its
// parent's names, raw field names, escaped braces, widths and ranges.
use {std::fmt, tivora::{Display, Error, From}};

/// Its message is written by hand; thiserror derives only `Error`.
#[derive(Debug, Error)]
pub struct Manual {
    pub source: std::num::ParseIntError,
    #[error(not(backtrace))]
    pub backtrace: String,
}

impl fmt::Display for Manual {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "manual ({})", self.backtrace)
    }
}

#[derive(Debug, Display, Error, From)]
pub(crate) enum Syntax {
    #[display("{{{type}}} expected, found {:?} at {:>4}", found, at)]
    Expected {
        r#type: &'static str,
        found: char,
        at: usize,
    },
    #[display("token {:#?} starts with {}", _0, _0[..1].to_uppercase())]
    Token(#[error(not(source))] String),
    #[display("while reading a number")]
    #[from]
    Number {
        #[error(source)]
        cause: std::num::ParseIntError,
    },
}

pub mod inner {
    use super::*;

    #[derive(Debug, Display, Error, From)]
    pub enum Outer {
        #[display("line {line}: {}", syntax)]
        Syntax {
            line: u32,
            #[error(source)]
            syntax: super::Syntax,
        },
        #[error(forward)]
        #[from]
        Manual(Manual),
        #[display("{_0:>6}|")]
        Padded(#[error(not(source))] String),
    }
}
