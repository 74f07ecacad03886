use tivora::Error;

#[derive(Debug, Error)]
struct Wrapper {
    #[error(not(not(source)))]
    cause: std::io::Error,
}

fn main() {}
