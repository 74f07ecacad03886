use tivora::From;

#[derive(From)]
#[from(types)]
struct Str(String);

fn main() {}
