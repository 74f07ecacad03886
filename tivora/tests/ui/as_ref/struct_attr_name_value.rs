use tivora::AsMut;

#[derive(AsMut)]
#[as_mut = "str"]
struct Name(String);

fn main() {}
