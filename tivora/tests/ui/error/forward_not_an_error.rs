use tivora::{Display, Error};

#[derive(Debug, Display, Error)]
#[error(forward)]
struct Wrapper(u8);

fn main() {}
