// A storage layer's errors: named and tuple variants, paths, arguments that are
// expressions, several conversions and sources of every kind thiserror knows.
use std::path::PathBuf;

use tivora::{Display, Error, From};

/// What can go wrong while reading or writing the store.
#[derive(Debug, Display, Error, From)]
pub enum StoreError {
    /// The file itself.
    #[display("cannot open {path}: {source}")]
    Open {
        path: PathBuf,
        source: std::io::Error,
    },
    #[display("bad header {_0:?} at offset {_1:#x}")]
    Header(Vec<u8>, usize),
    #[display("{} of {limit} slots used ({pct}%)", used + 1, pct = used * 100 / limit)]
    Full { used: usize, limit: usize },
    #[display("key {key:?} is {len} bytes long", len = key.len())]
    LongKey { key: String },
    #[error(forward)]
    #[from]
    Io(std::io::Error),
    #[display("bad number in the index")]
    #[from]
    Index(std::num::ParseIntError),
    #[display("bad float {value}")]
    Float {
        value: String,
        #[error(source)]
        cause: std::num::ParseFloatError,
    },
    #[display("invalid name {_0}")]
    InvalidName(#[error(not(source))] String),
    #[display("checksum {_0} != {_1}")]
    Checksum(u32, u32),
    #[display("lock held by {owner}")]
    Locked {
        owner: String,
        #[error(source)]
        last: Option<std::io::Error>,
    },
    #[display("shard {}: {}", _0, _1.as_deref().unwrap_or("unknown"))]
    Shard(u16, Option<String>),
    #[display("plugin failed")]
    Plugin(#[error(source)] Box<dyn std::error::Error + Send + Sync>),
    #[display("closed")]
    Closed,
}

/// The store's error as another layer shows it: its message and its sources.
#[derive(Debug, Display, Error, From)]
#[error(forward)]
pub struct Layered(StoreError);

/// A record that failed to decode, with where it came from.
#[derive(Debug, Display, Error)]
#[display("record {id} in {file}: {reason}", file = file.display())]
pub struct RecordError {
    pub id: u64,
    pub file: PathBuf,
    pub reason: String,
    pub source: Option<StoreError>,
}
