use tivora::From;

#[derive(From)]
#[from = "f32"]
struct Meters(f64);

fn main() {}
