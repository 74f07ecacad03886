//! Items nested as deep as the derives accept.
#![deny(warnings)]
// rustc itself needs the higher limit to check a type this deep.
#![recursion_limit = "256"]

use tivora::Display;

// `deep!([x] d d d ...)`: the struct `Deep`, whose field type is `u8` inside
// 2^N `Option`s for N `d`s (each `d` doubles the list of levels, each level
// adds `Option<` before the type and `>` after it). Built from plain token
// trees, so that the derive sees the type as if written out, without the
// invisible groups of a `ty` fragment.
macro_rules! deep {
    ([$($level:tt)*] d $($rest:tt)*) => {
        deep!([$($level)* $($level)*] $($rest)*);
    };
    ([$($level:tt)*]) => {
        deep!(@wrap [] [] $($level)*);
    };
    (@wrap [$($open:tt)*] [$($close:tt)*] $level:tt $($rest:tt)*) => {
        deep!(@wrap [$($open)* Option<] [$($close)* >] $($rest)*);
    };
    (@wrap [$($open:tt)*] [$($close:tt)*]) => {
        #[derive(Display)]
        #[display("deep, empty: {}", _0.is_none())]
        #[allow(clippy::type_complexity)] // the point of the test
        struct Deep($($open)* u8 $($close)*);
    };
}

// A field type 128 levels deep: `u8` inside 2^7 `Option`s.
deep!([x] d d d d d d d);

#[test]
fn a_field_type_nested_128_deep() {
    assert_eq!(Deep(None).to_string(), "deep, empty: true");
    assert_eq!(Deep(Some(None)).to_string(), "deep, empty: false");
}
