use tivora::Deref;

#[derive(Deref)]
struct Name(#[deref(forward(String))] Box<String>);

fn main() {}
