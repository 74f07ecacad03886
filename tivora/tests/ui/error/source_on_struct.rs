use tivora::Error;

#[derive(Debug, Error)]
#[error(source)]
struct Wrapper(std::io::Error);

fn main() {}
