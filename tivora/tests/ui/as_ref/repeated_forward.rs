use tivora::AsRef;

#[derive(AsRef)]
#[as_ref(forward)]
#[as_ref(forward)]
struct Bytes(Vec<u8>);

fn main() {}
