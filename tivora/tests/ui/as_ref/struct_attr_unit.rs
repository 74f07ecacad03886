use tivora::AsRef;

#[derive(AsRef)]
#[as_ref(str)]
struct Nothing;

fn main() {}
