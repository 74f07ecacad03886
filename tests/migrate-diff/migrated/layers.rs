// Generic errors, forwarding wrappers over errors that have sources of their
// own, a struct that converts, and a module that imports the parent's names.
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
#[derive(Debug, ThisError)]
#[error(transparent)]
pub struct Opaque(#[from] Box<dyn std::error::Error + Send + Sync>);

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
