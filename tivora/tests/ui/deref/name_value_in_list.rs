use tivora::Deref;

#[derive(Deref)]
struct Name(#[deref(forward = true)] Box<String>);

fn main() {}
