#![deny(warnings)]

use std::error::Error as _;
use std::io;
use std::num::ParseIntError;
use std::ptr;

use tivora::{Display, Error, From};

/// The messages of an error and of its sources, outermost first.
fn chain(e: &(dyn std::error::Error + 'static)) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut next = e.source();
    while let Some(source) = next {
        out.push(source.to_string());
        next = source.source();
    }
    out
}

/// A field named `source` is the source.
#[derive(Debug, Display, Error)]
#[display("bad number on line {line}")]
struct ParseError {
    line: usize,
    source: ParseIntError,
}

#[derive(Debug, Display, Error, From)]
enum AppError {
    // A lone field of a tuple variant is the source.
    #[from]
    #[display("i/o failed")]
    Io(io::Error),
    #[from]
    #[display("cannot parse the input")]
    Parse(ParseError),
    #[display("bad configuration in {path}")]
    Config {
        path: String,
        #[error(source)]
        cause: Box<dyn std::error::Error + Send + Sync>,
    },
    #[display("usage: {_0}")]
    Usage(#[error(not(source))] String),
    #[error(ignore)]
    #[display("interrupted by {_0}")]
    Interrupted(io::Error),
    #[display("exit {code}")]
    Exit { code: i32 },
}

fn parse_line(line: usize, text: &str) -> Result<i64, AppError> {
    let n = text.parse().map_err(|source| ParseError { line, source })?;
    Ok(n)
}

fn open(path: &str) -> io::Result<String> {
    Err(io::Error::new(
        io::ErrorKind::NotFound,
        format!("{path}: no such file"),
    ))
}

fn read_config(path: &str) -> Result<String, AppError> {
    Ok(open(path)?)
}

#[test]
fn sources_lead_to_the_root_cause() {
    let e = parse_line(3, "x1").unwrap_err();
    let root = "x1".parse::<i64>().unwrap_err().to_string();
    assert_eq!(
        chain(&e),
        [
            "cannot parse the input",
            "bad number on line 3",
            root.as_str()
        ]
    );
    let parse: &ParseError = e.source().unwrap().downcast_ref().unwrap();
    assert_eq!(parse.line, 3);

    let e = read_config("app.toml").unwrap_err();
    assert_eq!(chain(&e), ["i/o failed", "app.toml: no such file"]);
    assert!(e.source().unwrap().is::<io::Error>());

    let boxed = AppError::Config {
        path: "a.toml".into(),
        cause: Box::new(parse_line(7, "").unwrap_err()),
    };
    let root = "".parse::<i64>().unwrap_err().to_string();
    assert_eq!(
        chain(&boxed),
        [
            "bad configuration in a.toml",
            "cannot parse the input",
            "bad number on line 7",
            &root
        ]
    );
}

#[test]
fn variants_without_a_source() {
    let interrupted = AppError::Interrupted(io::Error::other("signal"));
    for e in [
        AppError::Usage("tool FILE".into()),
        interrupted,
        AppError::Exit { code: 2 },
    ] {
        assert!(e.source().is_none(), "{e}");
    }
}

/// A generic source.
#[derive(Debug, Display, Error)]
#[display("while {what}")]
struct Context<E> {
    what: &'static str,
    source: E,
}

/// Fields that only look like a source and a backtrace.
#[derive(Debug, Display, Error)]
#[display("{source} {backtrace:?}")]
struct Shadow {
    #[error(not(source))]
    source: String,
    #[error(not(backtrace))]
    backtrace: Vec<String>,
}

#[derive(Debug, Display, Error)]
#[display("leaf")]
struct Leaf;

#[derive(Debug, Display, Error)]
enum Wrapped<T: std::fmt::Debug> {
    #[display("wrapped")]
    Inner(Context<T>),
    #[display("shared")]
    Shared { source: &'static Leaf },
}

#[test]
fn generic_and_static_sources() {
    let e = Context {
        what: "loading",
        source: Context {
            what: "reading",
            source: Leaf,
        },
    };
    assert_eq!(chain(&e), ["while loading", "while reading", "leaf"]);

    let shadow = Shadow {
        source: "not a cause".into(),
        backtrace: vec![],
    };
    assert!(shadow.source().is_none());
    assert_eq!(shadow.to_string(), "not a cause []");

    static LEAF: Leaf = Leaf;
    let inner: Wrapped<Leaf> = Wrapped::Inner(Context {
        what: "x",
        source: Leaf,
    });
    let shared: Wrapped<Leaf> = Wrapped::Shared { source: &LEAF };
    assert_eq!(chain(&inner), ["wrapped", "while x", "leaf"]);
    assert_eq!(chain(&shared), ["shared", "leaf"]);
}

/// A borrowed source, beside the item's own where clause.
#[derive(Debug, Display, Error)]
#[display("while reading {path}")]
struct Borrowed<'a, P>
where
    P: std::fmt::Display + std::fmt::Debug,
{
    path: P,
    source: &'a io::Error,
}

#[derive(Debug, Display, Error)]
enum r#Raw {
    #[display("raw")]
    r#In {
        r#type: u8,
        #[error(source)]
        r#ref: io::Error,
    },
}

#[test]
fn borrowed_and_raw_sources() {
    let io = io::Error::other("denied");
    let e = Borrowed {
        path: "a.txt",
        source: &io,
    };
    assert_eq!(e.to_string(), "while reading a.txt");
    let source = e.source().unwrap().downcast_ref::<io::Error>().unwrap();
    assert!(ptr::eq(source, &io));

    let e = r#Raw::r#In {
        r#type: 1,
        r#ref: io::Error::other("inner"),
    };
    assert_eq!(chain(&e), ["raw", "inner"]);
    let r#Raw::r#In { r#type, .. } = e;
    assert_eq!(r#type, 1);
}

/// Optional sources: the error inside the `Option`, when there is one.
#[derive(Debug, Display, Error)]
#[display("request failed")]
struct Request {
    source: Option<io::Error>,
}

#[derive(Debug, Display, Error)]
enum Device<E> {
    // The shape of a widely used graphics library's error: a shared, optional cause.
    #[display("device lost")]
    Lost(#[error(source)] Option<std::sync::Arc<dyn std::error::Error + Send + Sync>>),
    // A generic optional source is bounded by the type inside the `Option`.
    #[display("driver")]
    Driver { source: Option<E>, code: u8 },
    #[display("borrowed")]
    Borrowed(Option<&'static Leaf>),
}

#[test]
fn optional_sources_give_the_inner_error_or_none() {
    assert!(Request { source: None }.source().is_none());
    let e = Request {
        source: Some(io::Error::other("timeout")),
    };
    assert_eq!(chain(&e), ["request failed", "timeout"]);
    let inner = e.source().unwrap().downcast_ref::<io::Error>().unwrap();
    assert!(ptr::eq(inner, e.source.as_ref().unwrap()));

    let cause: std::sync::Arc<dyn std::error::Error + Send + Sync> =
        std::sync::Arc::new(io::Error::other("reset"));
    let lost: Device<io::Error> = Device::Lost(Some(cause));
    assert_eq!(chain(&lost), ["device lost", "reset"]);
    assert!(Device::<io::Error>::Lost(None).source().is_none());

    let driver = Device::Driver {
        source: Some(Context {
            what: "probing",
            source: Leaf,
        }),
        code: 3,
    };
    assert_eq!(chain(&driver), ["driver", "while probing", "leaf"]);
    let driver: Device<Leaf> = Device::Driver {
        source: None,
        code: 3,
    };
    assert!(driver.source().is_none());

    static LEAF: Leaf = Leaf;
    assert_eq!(
        chain(&Device::<Leaf>::Borrowed(Some(&LEAF))),
        ["borrowed", "leaf"]
    );
}

/// Error types written by a macro, their source types handed in as fragments.
macro_rules! error_type {
    ($name:ident, $source:ty) => {
        #[derive(Debug, Display, Error)]
        #[display("{}", stringify!($name))]
        enum $name {
            Wrapped($source),
            Named { source: $source },
        }
    };
}

error_type!(FromMacro, io::Error);
error_type!(OptionalFromMacro, Option<io::Error>);

#[test]
fn sources_of_types_from_macro_fragments() {
    let e = FromMacro::Wrapped(io::Error::other("inner"));
    assert_eq!(chain(&e), ["FromMacro", "inner"]);
    let e = FromMacro::Named {
        source: io::Error::other("named"),
    };
    assert_eq!(chain(&e), ["FromMacro", "named"]);

    let e = OptionalFromMacro::Named {
        source: Some(io::Error::other("named")),
    };
    assert_eq!(chain(&e), ["OptionalFromMacro", "named"]);
    assert!(OptionalFromMacro::Wrapped(None).source().is_none());
}

/// The root cause inside an `io::Error`, and the custom error around it that
/// the `io::Error` shows as its own message.
#[derive(Debug, Display, Error)]
#[display("sector 7 unreadable")]
struct BadSector;

#[derive(Debug, Display, Error)]
#[display("cannot read block")]
struct BlockError {
    source: BadSector,
}

fn block_io_error() -> io::Error {
    io::Error::other(BlockError { source: BadSector })
}

/// Wrapper variants: `Display` delegates to the field, and with `forward` the
/// field's own source is the variant's source.
#[derive(Debug, Display, Error, From)]
enum StoreError {
    #[from]
    #[error(forward)]
    Io(io::Error),
    // Without `forward` the field itself is the source.
    Plain(io::Error),
    #[display("bad index: {_0}")]
    Index(ParseIntError),
}

/// An error that has a wrapper as its source, as a caller would add.
#[derive(Debug, Display, Error)]
#[display("cannot open the store")]
struct OpenError {
    source: StoreError,
}

#[derive(Debug, Display, Error)]
#[error(forward)]
struct Opaque(BlockError);

#[derive(Debug, Display, Error)]
#[error(forward)]
struct Named {
    inner: io::Error,
}

/// Forwarded generic fields need only the error trait: a borrowed, unsized,
/// non-`'static` error is fine.
#[derive(Debug, Display, Error)]
#[error(forward)]
struct Transparent<E>(E);

#[derive(Debug, Display, Error)]
#[error(forward)]
struct Lent<'a, E: ?Sized> {
    error: &'a E,
}

#[derive(Debug, Display, Error)]
enum Either<A, B> {
    #[error(forward)]
    Left(A),
    #[error(forward)]
    Right { inner: B },
}

/// A report type as error-handling crates have them: it dereferences to an
/// error trait object and is no error itself.
#[derive(Debug)]
struct Report(Box<dyn std::error::Error + Send + Sync>);

impl std::ops::Deref for Report {
    type Target = dyn std::error::Error + Send + Sync;
    fn deref(&self) -> &Self::Target {
        &*self.0
    }
}

impl std::fmt::Display for Report {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        std::fmt::Display::fmt(&*self.0, f)
    }
}

/// Forwarded fields that reach the error trait only by dereferencing.
#[derive(Debug, Display, Error, From)]
enum ReportedError {
    #[from]
    #[error(forward)]
    Boxed(Box<dyn std::error::Error + Send + Sync>),
    #[from]
    #[error(forward)]
    Other(Report),
}

#[derive(Debug, Display, Error)]
#[error(forward)]
struct BoxedWrapper(Box<dyn std::error::Error + 'static>);

#[test]
fn forwarding_wrappers_show_each_message_once() {
    let open = OpenError {
        source: StoreError::from(block_io_error()),
    };
    assert_eq!(
        chain(&open),
        [
            "cannot open the store",
            "cannot read block",
            "sector 7 unreadable"
        ]
    );
    // The plain variant repeats the `io::Error`'s message as its source's.
    let open = OpenError {
        source: StoreError::Plain(block_io_error()),
    };
    assert_eq!(
        chain(&open),
        [
            "cannot open the store",
            "cannot read block",
            "cannot read block",
            "sector 7 unreadable"
        ]
    );
    // An `io::Error` without an inner source: the wrapper has none either.
    let bare = StoreError::Io(io::Error::new(io::ErrorKind::NotFound, "no such file"));
    assert_eq!(chain(&bare), ["no such file"]);
    assert!(bare.source().is_none());
    let index = StoreError::Index("x".parse::<u8>().unwrap_err());
    assert_eq!(
        chain(&index),
        [
            "bad index: invalid digit found in string",
            "invalid digit found in string"
        ]
    );

    let opaque = Opaque(BlockError { source: BadSector });
    assert_eq!(chain(&opaque), ["cannot read block", "sector 7 unreadable"]);
    assert!(ptr::eq(
        opaque.source().unwrap() as *const _ as *const BadSector,
        &opaque.0.source
    ));
    let named = Named {
        inner: block_io_error(),
    };
    assert_eq!(chain(&named), ["cannot read block", "sector 7 unreadable"]);
}

#[test]
fn forwarding_through_deref() {
    let boxed = ReportedError::from(Box::new(BlockError { source: BadSector }) as Box<_>);
    assert_eq!(chain(&boxed), ["cannot read block", "sector 7 unreadable"]);
    let report = ReportedError::from(Report(Box::new(BlockError { source: BadSector })));
    assert_eq!(chain(&report), ["cannot read block", "sector 7 unreadable"]);
    let bare = ReportedError::Other(Report("plain".into()));
    assert_eq!(chain(&bare), ["plain"]);
    let wrapper = BoxedWrapper(Box::new(block_io_error()));
    assert_eq!(
        chain(&wrapper),
        ["cannot read block", "sector 7 unreadable"]
    );
}

#[test]
fn generic_forwarding_wrappers() {
    let wrapped = Transparent(BlockError { source: BadSector });
    assert_eq!(
        chain(&wrapped),
        ["cannot read block", "sector 7 unreadable"]
    );
    let nested = Transparent(Transparent(block_io_error()));
    assert_eq!(chain(&nested), ["cannot read block", "sector 7 unreadable"]);

    let local = BlockError { source: BadSector };
    let dynamic: &dyn std::error::Error = &local;
    let lent = Lent { error: dynamic };
    assert_eq!(lent.to_string(), "cannot read block");
    assert_eq!(lent.source().unwrap().to_string(), "sector 7 unreadable");

    let left: Either<BlockError, io::Error> = Either::Left(BlockError { source: BadSector });
    let right: Either<BlockError, io::Error> = Either::Right {
        inner: io::Error::other("plain"),
    };
    assert_eq!(chain(&left), ["cannot read block", "sector 7 unreadable"]);
    assert_eq!(chain(&right), ["plain"]);
}
