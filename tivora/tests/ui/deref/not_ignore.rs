use tivora::Deref;

#[derive(Deref)]
struct Name(#[deref(not(ignore))] String);

fn main() {}
