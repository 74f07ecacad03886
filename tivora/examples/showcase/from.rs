//! `From`: building values from their fields.

use std::num::ParseIntError;

use tivora::From;

/// One field: converts from the field's type.
#[derive(From)]
struct Celsius(f64);

/// Several fields: converts from a tuple of them.
#[derive(From)]
struct Rgb {
    r: u8,
    g: u8,
    b: u8,
}

/// `forward`: anything the field can be built from.
#[derive(From)]
#[from(forward)]
struct Label(String);

/// Listed source types, and variants picked for conversion.
#[derive(From)]
enum Reading {
    #[from(u8, u16)]
    Count(u32),
    #[from]
    Ratio(f64),
    Missing,
}

impl Reading {
    fn describe(&self) -> String {
        match self {
            Reading::Count(n) => format!("Count({n})"),
            Reading::Ratio(r) => format!("Ratio({r})"),
            Reading::Missing => "Missing".to_owned(),
        }
    }
}

/// The source errors of a parser, converted by `?`.
#[derive(From)]
enum ParseError {
    Number(ParseIntError),
    #[from(skip)]
    Empty(&'static str),
}

fn parse_total(text: &str) -> Result<i64, String> {
    sum_words(text).map_err(|e| match e {
        ParseError::Number(e) => format!("bad number: {e}"),
        ParseError::Empty(why) => format!("empty: {why}"),
    })
}

fn sum_words(text: &str) -> Result<i64, ParseError> {
    if text.trim().is_empty() {
        return Err(ParseError::Empty("no numbers"));
    }
    let mut total = 0;
    for word in text.split_whitespace() {
        total += word.parse::<i64>()?;
    }
    Ok(total)
}

pub fn show() {
    super::section("From");

    let temperature = Celsius::from(21.5);
    let orange = Rgb::from((255, 128, 0));
    let label = Label::from("draft");
    println!("Celsius::from(21.5).0 = {}", temperature.0);
    println!(
        "Rgb::from((255, 128, 0)) = #{:02x}{:02x}{:02x}",
        orange.r, orange.g, orange.b
    );
    println!("Label::from(\"draft\").0 = {:?}", label.0);
    println!(
        "Reading::from(7u8) = {}, Reading::from(0.25) = {}, {} has none",
        Reading::from(7u8).describe(),
        Reading::from(0.25).describe(),
        Reading::Missing.describe()
    );
    println!(
        "parse_total(\"1 2 3\") = {:?}, parse_total(\"1 x\") = {:?}, parse_total(\"\") = {:?}",
        parse_total("1 2 3"),
        parse_total("1 x"),
        parse_total("")
    );
}
