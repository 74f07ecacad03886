use tivora::{Display, Error};

// The message belongs in `#[display(...)]`; `#[error(...)]` takes only words.
#[derive(Debug, Display, Error)]
enum AppError {
    #[error("cannot read the file")]
    Io(std::io::Error),
}

fn main() {}
