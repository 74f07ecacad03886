use tivora::Error;

#[derive(Debug, Error)]
struct Wrapper {
    #[error(source)]
    #[error(not(backtrace))]
    cause: std::io::Error,
}

fn main() {}
