//! Compile-fail cases: each file under `ui/<family>/` holds one mistake, and the
//! `.stderr` beside it the compiler's message with its caret.
//!
//! The expected output must not depend on whether the `rust-src` component is
//! installed. Where it is, rustc quotes the standard library's sources in some
//! notes (`::: $RUST/...`): when a method's trait bounds are not met, it quotes
//! the definition of a library type such as `String`, or that of the trait for a
//! local type; where it is not, the quotes are left out. Cases of that kind put a
//! primitive, an array or a reference in the failing position: rustc quotes no
//! definition for those.

#[test]
fn ui() {
    trybuild::TestCases::new().compile_fail("tests/ui/*/*.rs");
}
