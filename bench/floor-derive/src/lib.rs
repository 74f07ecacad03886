//! Two derives that walk every token of their input and emit nothing: what a
//! proc-macro call costs rustc before the derive does any work of its own.

use proc_macro::{TokenStream, TokenTree};

/// Visits every token tree, descending into groups without recursion, and
/// returns how many it saw (so the walk cannot be optimised away).
fn walk(input: TokenStream) -> usize {
    let mut seen = 0;
    let mut stack = vec![input.into_iter()];
    while let Some(level) = stack.last_mut() {
        match level.next() {
            Some(TokenTree::Group(group)) => {
                seen += 1;
                stack.push(group.stream().into_iter());
            }
            Some(_) => seen += 1,
            None => {
                stack.pop();
            }
        }
    }
    seen
}

#[proc_macro_derive(Display, attributes(display))]
pub fn display(input: TokenStream) -> TokenStream {
    std::hint::black_box(walk(input));
    TokenStream::new()
}

#[proc_macro_derive(Error, attributes(error))]
pub fn error(input: TokenStream) -> TokenStream {
    std::hint::black_box(walk(input));
    TokenStream::new()
}
