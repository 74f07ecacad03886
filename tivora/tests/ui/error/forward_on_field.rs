use tivora::Error;

#[derive(Debug, Error)]
struct Wrapper(#[error(forward)] std::io::Error);

fn main() {}
