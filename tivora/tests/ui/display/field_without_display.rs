// A field formatted by a placeholder must implement the placeholder's trait.
use tivora::Display;

struct Opaque;

#[derive(Display)]
#[display("{inner}")]
struct Bare {
    inner: Opaque,
}

#[derive(Display)]
#[display("wrapped: {inner}")]
struct Wrapped {
    inner: Opaque,
}

fn main() {}
