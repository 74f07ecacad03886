// An optional source must hold an error.
use tivora::{Display, Error};

#[derive(Debug, Display, Error)]
#[display("lookup failed")]
struct LookupError {
    source: Option<u32>,
}

fn main() {}
