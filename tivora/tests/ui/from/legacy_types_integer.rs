use tivora::From;

#[derive(From)]
#[from(types(u8, 16))]
struct Str(String);

fn main() {}
