use tivora::Display;

#[derive(Display)]
#[display("first")]
#[display(bound(T: Clone))]
#[display("second {}", 2)]
struct Wrapper<T>(T);

fn main() {}
