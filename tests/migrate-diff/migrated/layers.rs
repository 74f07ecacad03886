// Generic errors, forwarding wrappers over errors that have sources of their
// own (one over a boxed trait object), a struct that converts, an item the
// migration leaves, and a module that imports the parent's names.
use std::fmt::Debug;

use thiserror::Error as ThisError;

#[derive(Debug, tivora::Display, tivora::Error, tivora::From)]
pub enum QueryError<E: std::error::Error + 'static, K: Debug> {
    #[display("query failed for {key:?}")]
    Failed {
        key: K,
        #[error(source)]
        inner: E,
    },
    #[display("no rows for {_0:?}")]
    Empty(#[error(not(source))] K),
    #[error(forward)]
    #[from]
    Backend(E),
}

/// An opaque wrapper: shows and forwards whatever it holds.
#[derive(Debug, tivora::Display, tivora::Error, tivora::From)]
#[error(forward)]
pub struct Opaque(Box<dyn std::error::Error + Send + Sync>);

/// A path behind an alias, which the migration cannot see through: left to
/// thiserror.
pub type Location = std::path::PathBuf;

#[derive(Debug, ThisError)]
#[error("cannot open {0}")]
pub struct Unopened(pub Location);

#[derive(Debug, tivora::Display, tivora::Error)]
#[display("while {doing}: {source}")]
pub struct Context<E: std::error::Error + 'static> {
    pub doing: &'static str,
    pub source: E,
}

#[derive(Debug, tivora::Display, tivora::Error, tivora::From)]
#[display("decode error")]
pub struct Decode(pub std::str::Utf8Error);

pub mod net {
    use super::*;

    #[derive(Debug, tivora::Display, tivora::Error, tivora::From)]
    pub enum NetError {
        #[display("connect to {host}:{port}")]
        Connect {
            host: String,
            port: u16,
            #[error(source)]
            cause: std::io::Error,
        },
        #[error(forward)]
        #[from]
        Query(QueryError<std::io::Error, u32>),
        #[error(forward)]
        Other { inner: Opaque },
        #[display("timed out after {_0} ms")]
        Timeout(#[error(not(source))] u64),
    }
}
