use tivora::From;

#[derive(From)]
#[from(types(i32, "u8"))]
struct Str(String);

fn main() {}
