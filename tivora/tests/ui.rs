//! Compile-fail cases: each file under `ui/<family>/` holds one mistake, and the
//! `.stderr` beside it the compiler's message with its caret.

#[test]
fn ui() {
    trybuild::TestCases::new().compile_fail("tests/ui/*/*.rs");
}
