use tivora::From;

#[derive(From)]
#[from(types(&str))]
struct Str(String);

fn main() {}
