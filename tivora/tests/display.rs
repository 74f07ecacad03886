//! The formatting derives: generated impls compiled by rustc and checked at run time.
#![deny(warnings)]

use tivora::{Binary, Display, LowerExp, LowerHex, Octal, Pointer, UpperExp, UpperHex};

#[test]
fn every_trait_formats_a_newtype_through_its_field() {
    #[derive(Display, Binary, Octal, LowerHex, UpperHex)]
    struct Int(u32);
    #[derive(LowerExp, UpperExp)]
    struct Float(f64);

    let n = Int(2024);
    assert_eq!(
        [
            format!("{n}"),
            format!("{n:b}"),
            format!("{n:o}"),
            format!("{n:x}"),
            format!("{n:X}")
        ],
        ["2024", "11111101000", "3750", "7e8", "7E8"]
    );
    let f = Float(1234.5);
    assert_eq!(
        [format!("{f:e}"), format!("{f:E}")],
        ["1.2345e3", "1.2345E3"]
    );

    #[derive(Pointer)]
    struct Ref<'a>(&'a u8);
    let byte = 1u8;
    assert_eq!(format!("{:p}", Ref(&byte)), format!("{:p}", &byte));
}

#[test]
fn every_trait_formats_from_its_attribute() {
    #[derive(Display, Binary, Octal, LowerHex, UpperHex, LowerExp, UpperExp, Pointer)]
    #[display("n={n}")]
    #[binary("b={n:b}")]
    #[octal("o={n:o}")]
    #[lower_hex("x={n:x}")]
    #[upper_hex("X={n:X}")]
    #[lower_exp("e={:e}", *n as f64)]
    #[upper_exp("E={:E}", *n as f64)]
    #[pointer("p={:p}", self)]
    struct Num {
        n: u16,
    }

    let num = Num { n: 300 };
    let all = [
        format!("{num}"),
        format!("{num:b}"),
        format!("{num:o}"),
        format!("{num:x}"),
        format!("{num:X}"),
        format!("{num:e}"),
        format!("{num:E}"),
    ];
    assert_eq!(
        all,
        [
            "n=300",
            "b=100101100",
            "o=454",
            "x=12c",
            "X=12C",
            "e=3e2",
            "E=3E2"
        ]
    );
    assert_eq!(format!("{num:p}"), format!("p={:p}", &num));

    // A comma after the format with nothing after it is accepted.
    #[rustfmt::skip]
    #[derive(Display)]
    #[display("plain",)]
    struct Plain;
    assert_eq!(Plain.to_string(), "plain");
}

#[test]
fn a_delegating_format_honours_the_callers_flags() {
    #[derive(Display)]
    struct Name(&'static str);
    #[derive(Display)]
    #[display("{inner}")]
    struct Named {
        inner: &'static str,
    }
    #[derive(LowerHex)]
    struct Mask(u32);
    // Not a plain delegation: the format's own text is written, flags are not passed on.
    #[derive(Display)]
    #[display("<{_0}>")]
    struct Angled(&'static str);

    assert_eq!(format!("{:>8}", Name("ab")), "      ab");
    assert_eq!(format!("{:-<5}|", Named { inner: "x" }), "x----|");
    assert_eq!(format!("{:#x}", Mask(255)), "0xff");
    assert_eq!(format!("{:#010x}", Mask(255)), "0x000000ff");
    assert_eq!(format!("{:>8}", Angled("ab")), "<ab>");
}

#[test]
fn a_pointer_placeholder_prints_the_fields_address() {
    #[derive(Display)]
    #[display("{x:p} {y:p}")]
    struct Two<'a> {
        x: &'a i32,
        y: Box<i32>,
    }

    let value = 5;
    let two = Two {
        x: &value,
        y: Box::new(6),
    };
    let expected = format!("{:p} {:p}", &value, two.y);
    assert_eq!(two.to_string(), expected);
}

#[test]
fn a_wrapped_pointer_variant_prints_what_the_unwrapped_one_prints() {
    #[derive(Pointer)]
    #[pointer("<{_variant}>")]
    enum Wrapped<'a> {
        Ref(&'a u8),
        Own(Handle),
    }

    #[derive(Pointer)]
    enum Bare<'a> {
        Ref(&'a u8),
        Own(Handle),
    }

    /// A type with its own `Pointer` format, which must be called, not bypassed.
    struct Handle(usize);
    impl std::fmt::Pointer for Handle {
        fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
            write!(f, "handle#{}", self.0)
        }
    }

    let byte = 5u8;
    let address = format!("{:p}", &byte);
    assert_eq!(format!("{:p}", Bare::Ref(&byte)), address);
    assert_eq!(format!("{:p}", Wrapped::Ref(&byte)), format!("<{address}>"));
    assert_eq!(format!("{:p}", Bare::Own(Handle(7))), "handle#7");
    assert_eq!(format!("{:p}", Wrapped::Own(Handle(7))), "<handle#7>");
}

#[test]
fn enums_with_own_default_and_wrapping_formats() {
    #[derive(Display)]
    #[allow(non_camel_case_types)]
    enum Plain {
        Unit,
        r#type,
        One(i8),
        #[display("{a}+{b}")]
        Two {
            a: u8,
            b: u8,
        },
    }
    let plain = [
        Plain::Unit,
        Plain::r#type,
        Plain::One(-1),
        Plain::Two { a: 1, b: 2 },
    ];
    assert_eq!(plain.map(|p| p.to_string()), ["Unit", "type", "-1", "1+2"]);

    // A default format for the variants that have none.
    #[derive(Display)]
    #[display("state #{}", self.code())]
    enum State {
        Idle,
        #[display("running {_0}")]
        Running(u32),
        Stopped(u32),
    }
    impl State {
        fn code(&self) -> u8 {
            match self {
                State::Idle => 0,
                State::Running(_) => 1,
                State::Stopped(_) => 2,
            }
        }
    }
    let states = [State::Idle, State::Running(7), State::Stopped(9)];
    assert_eq!(
        states.map(|s| s.to_string()),
        ["state #0", "running 7", "state #2"]
    );

    // A wrapping format receives each variant's own output as `_variant`.
    #[derive(Display, LowerHex)]
    #[display("[{_variant}]")]
    #[lower_hex("0x{_variant}")]
    enum Wrapped {
        #[display("num {_0}")]
        Num(u8),
        Bare(u8),
        #[lower_hex("none")]
        Nothing,
        #[display("{_0}, {_1}")]
        #[lower_hex("{_0:x}{_1:x}")]
        Pair(u8, u8),
    }
    assert_eq!(Wrapped::Num(3).to_string(), "[num 3]");
    assert_eq!(Wrapped::Bare(4).to_string(), "[4]");
    assert_eq!(Wrapped::Nothing.to_string(), "[Nothing]");
    assert_eq!(Wrapped::Pair(1, 2).to_string(), "[1, 2]");
    assert_eq!(format!("{:x}", Wrapped::Bare(255)), "0xff");
    assert_eq!(format!("{:x}", Wrapped::Nothing), "0xnone");
    assert_eq!(format!("{:x}", Wrapped::Pair(10, 11)), "0xab");
}

#[test]
fn inferred_bounds_follow_the_placeholders_trait() {
    // Debug but not Display: the impl below compiles only if `{t:?}` asks just
    // for `T: Debug`.
    #[derive(Debug)]
    struct OnlyDebug;

    #[derive(Display)]
    #[display("t = {t:?}, n = {n}")]
    struct Report<T> {
        t: T,
        n: u8,
    }
    assert_eq!(
        Report { t: OnlyDebug, n: 1 }.to_string(),
        "t = OnlyDebug, n = 1"
    );

    // A field with no placeholder needs nothing at all.
    struct Opaque;
    #[derive(Display)]
    #[display("{label}")]
    struct Labelled<T> {
        label: &'static str,
        #[allow(dead_code)]
        payload: T,
    }
    let l = Labelled {
        label: "x",
        payload: Opaque,
    };
    assert_eq!(l.to_string(), "x");

    // A bound of one's own, for what the format needs beyond its placeholders.
    #[derive(Display)]
    #[display("{}", Into::<u64>::into(_0.clone()))]
    #[display(bound(T: Clone + Into<u64>))]
    struct Counter<T>(T);
    assert_eq!(Counter(7u8).to_string(), "7");
}

macro_rules! make_unit {
    ($name:ident, $text:literal) => {
        #[derive(Display)]
        #[display($text)]
        struct $name;
    };
}
make_unit!(Greeting, "hello");

macro_rules! make_pair {
    ($name:ident, $a:ty, $b:ty) => {
        #[derive(Display)]
        #[display("{} & {}", _0, _1)]
        struct $name($a, $b);
    };
}
make_pair!(Both, u8, &'static str);

// An expression fragment keeps its precedence in the generated formatting call
// as it does in `format!`: under an operator, before a method call (also one
// that reads as a type, `&x`), in a format of one placeholder (whose argument
// goes straight to the trait) and beside text. Type and path fragments stay
// usable where only they fit.
macro_rules! expression_formats {
    ($e:expr, $t:ty, $u:ty, $p:path, $r:expr) => {
        #[derive(Display)]
        #[display("{}", $e * 2)]
        struct Doubled;

        #[derive(Display)]
        #[display("{} {} {} {}", -$e, $e.pow(2), <$t>::from(3u8) + $e, <$u>::default().is_none())]
        struct Described;

        #[derive(Display)]
        #[display("{}", $e << 1)]
        struct Shifted;

        #[derive(Display)]
        #[display("{}", $e)]
        struct Alone;

        #[derive(Display)]
        #[display("{}{}", $e, "")]
        struct Beside;

        #[derive(Display)]
        #[display("{}", $p { x: $e }.x)]
        struct Built;

        #[derive(Display)]
        #[display("{}", $r.kind())]
        struct Referenced;
    };
}
struct Holder {
    x: i64,
}
const HOLDER: Holder = Holder { x: 0 };
// Tells a call on `(&HOLDER)` from one on `HOLDER` whose result is borrowed.
trait Kind {
    fn kind(self) -> &'static str;
}
impl Kind for Holder {
    fn kind(self) -> &'static str {
        "value"
    }
}
impl Kind for &Holder {
    fn kind(self) -> &'static str {
        "reference"
    }
}
expression_formats!(1 + 2i64, i64, Option<u8>, Holder, &HOLDER);

#[test]
fn expression_fragments_keep_precedence() {
    assert_eq!(Doubled.to_string(), format!("{}", (1 + 2i64) * 2));
    assert_eq!(Described.to_string(), "-3 9 6 true");
    assert_eq!(Shifted.to_string(), "6");
    assert_eq!(
        (Alone.to_string(), Beside.to_string()),
        ("3".into(), "3".into())
    );
    assert_eq!(Built.to_string(), "3");
    assert_eq!(Referenced.to_string(), "reference");
}

#[test]
fn items_from_macros() {
    assert_eq!(Greeting.to_string(), "hello");
    assert_eq!(Both(1, "b").to_string(), "1 & b");
}

#[test]
fn an_application_error_enum() {
    #[derive(Debug, Display)]
    enum AppError {
        #[display("config file {path:?} not found")]
        ConfigMissing { path: String },
        #[display("line {line}: {message}")]
        Parse { line: usize, message: String },
        #[display("connection refused by {_0}:{_1}")]
        Refused(&'static str, u16),
        #[display("shutting down")]
        Shutdown,
    }
    impl std::error::Error for AppError {}

    let errors: Vec<Box<dyn std::error::Error>> = vec![
        Box::new(AppError::ConfigMissing {
            path: "app.toml".into(),
        }),
        Box::new(AppError::Parse {
            line: 3,
            message: "unexpected `=`".into(),
        }),
        Box::new(AppError::Refused("db", 5432)),
        Box::new(AppError::Shutdown),
    ];
    let messages: Vec<String> = errors.iter().map(|e| e.to_string()).collect();
    assert_eq!(
        messages,
        [
            "config file \"app.toml\" not found",
            "line 3: unexpected `=`",
            "connection refused by db:5432",
            "shutting down",
        ]
    );
}

#[test]
fn a_hex_formatted_id() {
    #[derive(Clone, Copy, Display, LowerHex, UpperHex)]
    #[display("id-{:08x}", _0)]
    struct Id(u32);

    let id = Id(0xbeef);
    assert_eq!(id.to_string(), "id-0000beef");
    assert_eq!(format!("{id:x}"), "beef");
    assert_eq!(format!("{id:#06X}"), "0xBEEF");
}

#[test]
fn unions_format_through_self() {
    #[derive(Display)]
    #[display("bits {:#x}", unsafe { self.bits })]
    union Bits {
        bits: u32,
        float: f32,
    }
    let b = Bits { float: 1.0 };
    // SAFETY: both fields are plain 32-bit values.
    assert_eq!(unsafe { b.float }, 1.0);
    assert_eq!(b.to_string(), "bits 0x3f800000");
}

#[test]
fn unusual_names_and_generics_compile_cleanly() {
    // Raw field names, and fields named like the generated formatter or the
    // facade's path segments.
    #[derive(Display)]
    #[display("{type}/{f}/{tivora}{core}")]
    struct Names {
        r#type: u8,
        f: u8,
        tivora: u8,
        core: u8,
    }
    #[derive(Display)]
    #[display("{type}")]
    struct RawOnly {
        r#type: &'static str,
    }
    #[derive(Display)]
    #[display("{} {t}", r#type, t = r#type)]
    struct RawArgs {
        r#type: u8,
    }
    #[derive(Display)]
    #[display("{type:p}")]
    struct RawPointer<'a> {
        r#type: &'a u8,
    }
    #[derive(Display)]
    struct Facade {
        tivora: u8,
    }
    assert_eq!(
        Names {
            r#type: 1,
            f: 2,
            tivora: 3,
            core: 4
        }
        .to_string(),
        "1/2/34"
    );
    assert_eq!(format!("{:>3}", RawOnly { r#type: "r" }), "  r");
    assert_eq!(RawArgs { r#type: 7 }.to_string(), "7 7");
    let byte = 0u8;
    assert_eq!(
        RawPointer { r#type: &byte }.to_string(),
        format!("{:p}", &byte)
    );
    assert_eq!(format!("{:03}", Facade { tivora: 5 }), "005");

    // No variants: the impl still compiles.
    #[derive(Display, LowerHex)]
    enum Never {}
    fn show(n: &Never) -> String {
        format!("{n}{n:x}")
    }
    let _: fn(&Never) -> String = show;

    // Unit variants: by name under `Display`, by their own format otherwise.
    #[derive(Display, Octal)]
    #[allow(non_camel_case_types)]
    enum Level {
        #[octal("1")]
        Low,
        #[octal("2")]
        r#match,
        #[display("HIGH")]
        #[octal("{}", 3)]
        High {},
    }
    let levels = [Level::Low, Level::r#match, Level::High {}];
    assert_eq!(
        levels.each_ref().map(|l| l.to_string()),
        ["Low", "match", "HIGH"]
    );
    assert_eq!(levels.map(|l| format!("{l:o}")), ["1", "2", "3"]);

    // Lifetimes, bounded type parameters, a const parameter and a where clause
    // of the item's own, with bounds inferred on top of them.
    #[derive(Display)]
    #[display("{a}/{b:?}")]
    struct Mixed<'a, T: Clone + 'a, U, const N: usize>
    where
        U: Copy,
    {
        a: &'a T,
        b: [U; N],
    }
    #[derive(Display)]
    enum Either<'a, L: ?Sized, R>
    where
        R: Copy,
    {
        Left(&'a L),
        Right(R),
    }
    let m = Mixed::<_, _, 2> {
        a: &1.5,
        b: ['x', 'y'],
    };
    assert_eq!(m.to_string(), "1.5/['x', 'y']");
    assert_eq!(Either::<str, u8>::Left("l").to_string(), "l");
    assert_eq!(Either::<str, u8>::Right(9).to_string(), "9");
}

#[test]
fn path_fields_are_shown_through_their_display() {
    use std::path::{Path, PathBuf};
    use std::rc::Rc;

    #[derive(Display)]
    #[display("cannot open {path} (from {}, {o})", origin, o = origin)]
    struct Open<'a> {
        path: PathBuf,
        origin: &'a Path,
    }
    let open = Open {
        path: PathBuf::from("/etc/app.toml"),
        origin: Path::new("cli"),
    };
    assert_eq!(
        open.to_string(),
        "cannot open /etc/app.toml (from cli, cli)"
    );

    #[derive(Display)]
    enum Fs<'a> {
        #[display("read {_0}")]
        Read(&'a Path),
        #[display("copy {from} to {to:>6}!")]
        Copy { from: Box<Path>, to: Rc<PathBuf> },
        #[display("{}", dir)]
        List { dir: std::path::PathBuf },
        // The Debug output of a path field is what it was.
        #[display("missing {path:?}")]
        Missing { path: PathBuf },
    }
    let shown: Vec<String> = [
        Fs::Read(Path::new("a/b.txt")),
        Fs::Copy {
            from: Path::new("x").into(),
            to: Rc::new(PathBuf::from("y")),
        },
        Fs::List {
            dir: PathBuf::from("d"),
        },
        Fs::Missing {
            path: PathBuf::from("say \"hi\""),
        },
    ]
    .iter()
    .map(ToString::to_string)
    .collect();
    assert_eq!(
        shown,
        [
            "read a/b.txt",
            "copy x to      y!",
            "d",
            r#"missing "say \"hi\"""#,
        ]
    );

    // An error whose message names the path, with its cause as the source.
    #[derive(Debug, Display, tivora::Error)]
    #[display("failed to load {path}")]
    struct LoadError {
        path: PathBuf,
        source: std::io::Error,
    }
    let err = LoadError {
        path: PathBuf::from("data/in.csv"),
        source: std::io::Error::new(std::io::ErrorKind::NotFound, "gone"),
    };
    assert_eq!(err.to_string(), "failed to load data/in.csv");
    let source = std::error::Error::source(&err).map(ToString::to_string);
    assert_eq!(source.as_deref(), Some("gone"));
}
