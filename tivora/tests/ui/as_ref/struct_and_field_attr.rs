use tivora::AsRef;

#[derive(AsRef)]
#[as_ref(str)]
struct Name(#[as_ref] String);

fn main() {}
