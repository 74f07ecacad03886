use std::backtrace::Backtrace;

use tivora::Error;

#[derive(Debug, Error)]
enum AppError {
    Io {
        source: std::io::Error,
        #[error(backtrace)]
        first: Backtrace,
        #[error(backtrace)]
        second: Backtrace,
    },
}

fn main() {}
