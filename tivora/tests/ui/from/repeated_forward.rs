use tivora::From;

#[derive(From)]
#[from(forward)]
#[from(forward)]
struct Name(String);

fn main() {}
