use tivora::{Display, Error};

#[derive(Debug, Display, Error)]
enum StoreError {
    #[error(forward)]
    #[display("i/o failed at {_1}")]
    Io(std::io::Error, u64),
}

fn main() {}
