// Two variants built from the same type give two conversions from it.
use tivora::From;

#[derive(From)]
enum Id {
    User(u64),
    Group(u64),
}

fn main() {}
