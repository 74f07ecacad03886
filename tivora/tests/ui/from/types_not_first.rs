use tivora::From;

#[derive(From)]
#[from(i32, types(u8))]
struct Count(i64);

fn main() {}
