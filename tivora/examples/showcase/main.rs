//! A tour of tivora's derives: each section derives one family on a few types
//! and prints what the generated impls give back.
//!
//! Run it with `cargo run -p tivora --example showcase`.

mod as_mut;
mod as_ref;
mod deref;
mod display;
mod error;
mod from;

fn main() {
    as_ref::show();
    as_mut::show();
    from::show();
    deref::show();
    display::show();
    error::show();
}

/// Prints a section heading.
fn section(title: &str) {
    println!("\n== {title} ==");
}
