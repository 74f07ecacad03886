#![deny(warnings)]

use std::io::{self, Read};
use std::num::ParseIntError;

use tivora::From;

#[derive(Debug, PartialEq, From)]
struct Meters(f64);

#[derive(Debug, PartialEq, From)]
struct Point {
    x: i32,
    y: i32,
}

#[derive(Debug, PartialEq, From)]
struct Unit;

#[test]
fn structs_convert_from_their_fields() {
    assert_eq!(Meters::from(1.5), Meters(1.5));
    assert_eq!(Point::from((1, -2)), Point { x: 1, y: -2 });
    let p: Point = (3, 4).into();
    assert_eq!(p, Point { x: 3, y: 4 });
    assert_eq!(Unit::from(()), Unit);
}

#[derive(Debug, PartialEq, From)]
enum Shape {
    Circle(f64),
    Rect { w: u32, h: u32 },
    Nothing,
}

// A unit variant gets no conversion by default, so this one is free to write.
impl From<()> for Shape {
    fn from((): ()) -> Self {
        Shape::Nothing
    }
}

#[derive(Debug, PartialEq, From)]
enum Token {
    #[from]
    Number(i64),
    Word(String),
    #[from]
    End,
    #[from(skip)]
    Ignored(u8),
}

// Once a variant is marked, the unmarked ones get no conversion.
impl From<String> for Token {
    fn from(s: String) -> Self {
        Token::Word(s.to_uppercase())
    }
}

#[test]
fn enums_pick_their_variants() {
    assert_eq!(Shape::from(2.0f64), Shape::Circle(2.0));
    assert_eq!(Shape::from((2u32, 3u32)), Shape::Rect { w: 2, h: 3 });
    assert_eq!(Shape::from(()), Shape::Nothing);

    assert_eq!(Token::from(7i64), Token::Number(7));
    assert_eq!(Token::from(()), Token::End);
    assert_eq!(Token::from("ab".to_owned()), Token::Word("AB".to_owned()));
    assert_ne!(Token::Ignored(1), Token::End);
}

#[derive(Debug, PartialEq, From)]
#[from(forward)]
struct Name(String);

#[derive(Debug, PartialEq, From)]
#[from(forward)]
struct Entry {
    id: i64,
    label: String,
}

#[derive(Debug, PartialEq, From)]
#[from(forward)]
struct Bag<T>(Vec<T>);

#[test]
fn forward_accepts_what_the_fields_convert_from() {
    assert_eq!(Name::from("ann"), Name("ann".to_owned()));
    assert_eq!(Name::from(String::from("bo")), Name("bo".to_owned()));
    assert_eq!(Name::from('c'), Name("c".to_owned()));
    let e = Entry::from((7i32, "seven"));
    assert_eq!(
        e,
        Entry {
            id: 7,
            label: "seven".to_owned()
        }
    );
    assert_eq!(Bag::from([1, 2, 3]), Bag(vec![1, 2, 3]));
    assert_eq!(Bag::from(&[4u8][..]), Bag(vec![4u8]));
}

#[derive(Debug, PartialEq, From)]
#[from(u8, u16)]
struct Wide(u32);

#[derive(Debug, PartialEq, From)]
#[from((u8, u8), (i16, i16))]
struct Pixel {
    x: i32,
    y: i32,
}

#[derive(Debug, PartialEq, From)]
enum Number {
    #[from(i8, i16)]
    #[from(i32)]
    Int(i64),
    #[from(f32)]
    Float(f64),
}

// A tuple listed for a single field converts into that field as a whole.
#[derive(Debug, PartialEq, From)]
#[from((i32, i32))]
struct Position(Point);

#[derive(Debug, PartialEq, From)]
#[from(())]
struct Marker(Unit);

#[test]
fn listed_types_convert_into_the_fields() {
    assert_eq!(Wide::from(7u8), Wide(7));
    assert_eq!(Wide::from(60_000u16), Wide(60_000));
    assert_eq!(Pixel::from((1u8, 2u8)), Pixel { x: 1, y: 2 });
    assert_eq!(Pixel::from((-1i16, 300i16)), Pixel { x: -1, y: 300 });
    assert_eq!(Number::from(-3i8), Number::Int(-3));
    assert_eq!(Number::from(1i32 << 20), Number::Int(1 << 20));
    assert_eq!(Number::from(0.5f32), Number::Float(0.5));
    assert_eq!(Position::from((5, 6)), Position(Point { x: 5, y: 6 }));
    assert_eq!(Marker::from(()), Marker(Unit));
}

#[derive(Debug, PartialEq, From)]
struct Wrapper<T>(T);

#[derive(Debug, PartialEq, From)]
struct Tagged<'a, T: Clone, const N: usize>
where
    T: PartialEq,
{
    value: T,
    tags: [&'a str; N],
}

// Defaults, bounds, a where clause with a trailing comma, and lifetimes, with the
// new parameters of `forward` going after all of them.
#[derive(Debug, PartialEq, From)]
#[from(forward)]
struct Slot<'a, T: Clone + 'a, U = u8, const N: usize = 2>
where
    T: Default,
{
    value: T,
    extra: U,
    name: &'a [u8; N],
}

#[derive(Debug, PartialEq, From)]
enum Ref<'a, 'b: 'a, T: ?Sized> {
    #[from(forward)]
    Pair(&'a T, &'b str),
    #[from(&'a T)]
    One(&'a T),
}

#[test]
fn generic_structs_keep_their_parameters() {
    assert_eq!(Wrapper::from(5u8), Wrapper(5u8));
    assert_eq!(Wrapper::from("s"), Wrapper("s"));
    let t = Tagged::from((1.5, ["a", "b"]));
    assert_eq!(t.value, 1.5);
    assert_eq!(t.tags, ["a", "b"]);

    let name = *b"ab";
    let slot: Slot<'_, i64, u16, 2> = Slot::from((3i32, 4u8, &name));
    assert_eq!((slot.value, slot.extra, slot.name), (3, 4, &name));
    assert_eq!(Ref::<str>::from(("x", "y")), Ref::Pair("x", "y"));
    assert_eq!(Ref::<str>::from("z"), Ref::One("z"));
}

// Raw identifiers as the item's, the variants' and the fields' names.
#[allow(non_camel_case_types)]
#[derive(Debug, PartialEq, From)]
enum r#enum {
    #[from]
    r#Struct { r#type: u8, r#fn: bool },
    #[from(forward)]
    r#Match(r#Struct),
}

#[allow(non_camel_case_types)]
#[derive(Debug, PartialEq, From)]
struct r#Struct(u32);

#[test]
fn raw_identifiers_are_kept() {
    assert_eq!(
        r#enum::from((1, true)),
        r#enum::r#Struct {
            r#type: 1,
            r#fn: true
        }
    );
    assert_eq!(r#enum::from(7u32), r#enum::r#Match(r#Struct(7)));
}

macro_rules! newtype {
    ($name:ident($ty:ty) from $($src:ty),*) => {
        #[derive(Debug, PartialEq, From)]
        #[from($($src),*)]
        struct $name($ty);
    };
    ($name:ident { $($field:ident: $ty:ty),* } from $src:ty) => {
        #[derive(Debug, PartialEq, From)]
        #[from($src)]
        struct $name { $($field: $ty),* }
    };
}

newtype!(UserId(u64) from u8, u32);
newtype!(Interval { lo: u32, hi: u32 } from (u8, u16));

#[test]
fn items_made_by_macros() {
    assert_eq!(UserId::from(9u8), UserId(9));
    assert_eq!(UserId::from(9u32), UserId(9));
    assert_eq!(Interval::from((1u8, 2u16)), Interval { lo: 1, hi: 2 });
}

/// The errors of a small configuration reader.
#[derive(Debug, From)]
enum ConfigError {
    Io(io::Error),
    Parse(ParseIntError),
    #[from(skip)]
    OutOfRange(u64),
}

fn read_port(mut input: impl Read) -> Result<u16, ConfigError> {
    let mut text = String::new();
    input.read_to_string(&mut text)?;
    let value: u64 = text.trim().parse()?;
    u16::try_from(value).map_err(|_| ConfigError::OutOfRange(value))
}

struct Broken;

impl Read for Broken {
    fn read(&mut self, _: &mut [u8]) -> io::Result<usize> {
        Err(io::Error::new(io::ErrorKind::BrokenPipe, "gone"))
    }
}

#[test]
fn question_mark_converts_source_errors() {
    assert_eq!(read_port("8080\n".as_bytes()).unwrap(), 8080);
    match read_port(Broken) {
        Err(ConfigError::Io(e)) => assert_eq!(e.kind(), io::ErrorKind::BrokenPipe),
        other => panic!("expected an io error, got {other:?}"),
    }
    match read_port("80a".as_bytes()) {
        Err(ConfigError::Parse(e)) => assert_eq!(e, "80a".parse::<u64>().unwrap_err()),
        other => panic!("expected a parse error, got {other:?}"),
    }
    assert!(matches!(
        read_port("70000".as_bytes()),
        Err(ConfigError::OutOfRange(70000))
    ));
}
