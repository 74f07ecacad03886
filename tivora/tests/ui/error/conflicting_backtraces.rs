use std::backtrace::Backtrace;

use tivora::Error;

#[derive(Debug, Error)]
struct Traced {
    captured: Backtrace,
    backtrace: Backtrace,
}

fn main() {}
