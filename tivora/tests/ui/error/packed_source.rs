use tivora::{Display, Error};

#[derive(Clone, Copy, Debug, Display)]
#[display("inner")]
struct Inner;

impl std::error::Error for Inner {}

#[derive(Debug, Display, Error)]
#[display("outer")]
#[repr(C, packed)]
struct Outer {
    code: u8,
    source: Inner,
}

fn main() {}
