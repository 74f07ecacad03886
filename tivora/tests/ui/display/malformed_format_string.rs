use tivora::Display;

// The string is not read as a format here: the compiler reports it in the
// generated formatting call, at the literal.
#[derive(Display)]
#[display("value {x")]
struct Reading {
    x: f32,
}

fn main() {}
