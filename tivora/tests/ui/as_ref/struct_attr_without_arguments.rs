use tivora::AsRef;

#[derive(AsRef)]
#[as_ref]
struct Name(String);

fn main() {}
