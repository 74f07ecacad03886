use tivora::Deref;

#[derive(Deref)]
struct Name(#[deref = "forward"] String);

fn main() {}
