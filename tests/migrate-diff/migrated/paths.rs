// Path fields shown the way thiserror shows them, behind references and boxes.
use std::path::{Path, PathBuf};

use tivora::{Display, Error};

#[derive(Debug, Display, Error)]
pub enum FsError<'a> {
    #[display("cannot copy {from} to {to}")]
    Copy { from: &'a Path, to: Box<Path> },
    #[display("missing {_0}")]
    Missing(#[error(not(source))] PathBuf),
    #[display("{_0:?} is a directory")]
    IsDir(#[error(not(source))] PathBuf),
    #[display("cannot read {}: {source}", path.display())]
    Read {
        path: PathBuf,
        source: std::io::Error,
    },
    #[display("{path} is {size} bytes, above {max}")]
    TooBig { path: std::path::PathBuf, size: u64, max: u64 },
}
