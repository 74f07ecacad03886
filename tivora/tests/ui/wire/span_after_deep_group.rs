// An error after more than ten thousand nested groups must still point at the
// attribute that caused it.
#![recursion_limit = "2048"]

use tivora::AsRef;

macro_rules! buried {
    (@nest [] $($body:tt)*) => {
        #[derive(AsRef)]
        #[rustfmt::skip::attributes($($body)*)]
        struct Buried(#[as_ref] u8, #[as_ref(ignore)] char);
    };
    (@nest [$_step:tt $($steps:tt)*] $($body:tt)*) => {
        buried!(@nest [$($steps)*] (((((((((($($body)*)))))))))));
    };
    ([$($steps:tt)*] double $($more:tt)*) => { buried!([$($steps)* $($steps)*] $($more)*); };
    ([$($steps:tt)*]) => { buried!(@nest [$($steps)*] x); };
}
buried!([s] double double double double double double double double double double);

fn main() {}
