use tivora::Error;

#[derive(Debug, Error)]
struct Wrapper {
    #[error(source(std::io::Error))]
    cause: std::io::Error,
}

fn main() {}
