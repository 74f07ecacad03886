// The lone field of a tuple variant is its source, so it must be an error.
use tivora::{Display, Error};

#[derive(Debug, Display, Error)]
enum ConfigError {
    #[display("invalid argument: {_0}")]
    InvalidArgument(u32),
}

fn main() {}
