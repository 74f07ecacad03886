use tivora::Error;

#[derive(Debug, Error)]
struct Wrapper(#[error(from(std::io::Error))] std::io::Error);

fn main() {}
