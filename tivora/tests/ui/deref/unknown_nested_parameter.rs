use tivora::Deref;

#[derive(Deref)]
#[deref(types(str))]
struct Name(String);

fn main() {}
