//! `Error`: sources found by attribute, by name and by position.

use std::error::Error as _;

use tivora::{Display, Error};

/// The field named `source` is the source.
#[derive(Debug, Display, Error)]
#[display("bad number on line {line}")]
struct ParseError {
    line: usize,
    source: std::num::ParseIntError,
}

/// A tuple variant's only field is its source; `ignore` leaves a variant out.
#[derive(Debug, Display, Error)]
enum AppError {
    #[display("cannot parse the input")]
    Parse(ParseError),
    #[display("cannot read the configuration")]
    Config {
        #[error(source)]
        cause: std::io::Error,
    },
    #[error(ignore)]
    #[display("cancelled by {_0}")]
    Cancelled(std::io::Error),
}

/// Prints an error and each of its sources in turn.
fn report(e: &(dyn std::error::Error + 'static)) {
    print!("{e}");
    let mut next = e.source();
    while let Some(source) = next {
        print!(" <- {source}");
        next = source.source();
    }
    println!();
}

pub fn show() {
    super::section("Error");

    let source = "4x".parse::<i32>().unwrap_err();
    report(&AppError::Parse(ParseError { line: 2, source }));
    report(&AppError::Config {
        cause: std::io::Error::other("permission denied"),
    });
    let cancelled = AppError::Cancelled(std::io::Error::other("ctrl-c"));
    println!(
        "{cancelled}: source() is none = {}",
        cancelled.source().is_none()
    );
}
