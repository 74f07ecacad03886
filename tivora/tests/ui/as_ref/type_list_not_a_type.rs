use tivora::AsRef;

#[derive(AsRef)]
struct Name(#[as_ref(str, 42)] String);

fn main() {}
