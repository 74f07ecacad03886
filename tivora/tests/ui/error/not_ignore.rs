use tivora::Error;

#[derive(Debug, Error)]
struct Wrapper {
    #[error(not(ignore))]
    source: std::io::Error,
}

fn main() {}
