use tivora::Error;

#[derive(Debug, Error)]
struct Wrapper {
    #[error(source)]
    io: std::io::Error,
    #[error(source)]
    parse: std::num::ParseIntError,
}

fn main() {}
