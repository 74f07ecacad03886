use tivora::AsRef;

#[derive(AsRef)]
#[as_ref(str String)]
struct Name(String);

fn main() {}
