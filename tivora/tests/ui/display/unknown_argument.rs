use tivora::Display;

#[derive(Display)]
#[display(transparent)]
struct Wrapper(u8);

fn main() {}
