use tivora::Deref;

#[derive(Deref)]
struct Pair(u8, u8);

fn main() {}
