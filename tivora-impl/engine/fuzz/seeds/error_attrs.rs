enum E<T: std::error::Error> {
    #[error(backtrace, source)] A(Backtrace),
    #[error(not(backtrace))] B { backtrace: Backtrace, #[error(not(ignore))] source: T },
    #[error(not(source), not(backtrace))] C { source: u8 },
    #[error(not(not(source)))] D(io::Error),
    #[error(source)] #[from] F(#[error(backtrace)] Box<dyn std::error::Error>),
}
#[error(ignore)] struct Skipped { source: io::Error }
