use tivora::Deref;

#[derive(Deref)]
struct Name(#[deref(owned)] String);

fn main() {}
