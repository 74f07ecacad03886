use tivora::From;

#[derive(From)]
#[from(types(u8))]
struct Pair(i32, bool);

fn main() {}
