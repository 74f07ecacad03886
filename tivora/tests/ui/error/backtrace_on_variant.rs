use tivora::Error;

#[derive(Debug, Error)]
enum AppError {
    #[error(backtrace)]
    Io(std::io::Error),
}

fn main() {}
