// A field named `source` is the source, so it must be an error.
use tivora::{Display, Error};

#[derive(Debug, Display, Error)]
#[display("lookup failed")]
struct LookupError {
    key: u32,
    source: &'static str,
}

fn main() {}
