use tivora::From;

#[derive(From)]
#[from]
struct Meters(f64);

fn main() {}
