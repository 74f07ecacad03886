use tivora::Display;

#[derive(Display)]
#[display(bound = "T: Clone")]
struct Wrapper<T>(T);

fn main() {}
