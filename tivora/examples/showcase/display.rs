//! `Display` and the other formatting traits: formats in attributes, fields by name.

use tivora::{Display, LowerHex, UpperHex};

/// Fields by name inside the format, with their own format options.
#[derive(Display)]
#[display("{name} ({lat:.3}, {lon:.3})")]
struct Place {
    name: &'static str,
    lat: f64,
    lon: f64,
}

/// One field and no attribute: formats as the field, with the caller's options.
#[derive(Display, LowerHex, UpperHex)]
struct Color(u32);

/// A message per variant; unit variants print their name.
#[derive(Display)]
enum Command {
    #[display("move to {_0}")]
    Goto(Place),
    #[display("paint {color:06x} with width {width}")]
    Paint {
        color: Color,
        width: u8,
    },
    Stop,
}

/// An enum-level format wraps what every variant prints, as `_variant`.
#[derive(Display)]
#[display("[{}] {_variant}", self.level())]
enum Log {
    #[display("started after {_0} ms")]
    Started(u32),
    Idle,
}

impl Log {
    fn level(&self) -> &'static str {
        match self {
            Log::Started(_) => "info",
            Log::Idle => "debug",
        }
    }
}

/// Generic fields are bounded by the trait their placeholder asks for: here
/// `T: Debug` only, so a `Vec` works although it has no `Display`.
#[derive(Display)]
#[display("{label} = {value:?}")]
struct Labelled<T> {
    label: &'static str,
    value: T,
}

pub fn show() {
    super::section("Display");

    let home = Place {
        name: "home",
        lat: 52.520008,
        lon: 13.404954,
    };
    println!("Place: {home}");

    let teal = Color(0x008080);
    println!("Color: {teal} = {teal:#x} = {teal:08X} (padded by the caller: [{teal:>10}])");

    let commands = [
        Command::Goto(home),
        Command::Paint {
            color: teal,
            width: 3,
        },
        Command::Stop,
    ];
    for c in &commands {
        println!("Command: {c}");
    }

    for entry in [Log::Started(42), Log::Idle] {
        println!("Log: {entry}");
    }

    let tags = Labelled {
        label: "tags",
        value: vec!["a", "b"],
    };
    println!("Labelled<Vec<&str>>: {tags}");
}
