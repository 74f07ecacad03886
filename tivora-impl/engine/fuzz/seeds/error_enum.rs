#[display("{_variant}")]
enum Errors {
    #[error(ignore)] Io(std::io::Error),
    Custom { #[error(source)] cause: Box<dyn Error + Send>, #[error(backtrace)] bt: Backtrace },
    #[error(not(source))] Plain { source: u8 },
}
