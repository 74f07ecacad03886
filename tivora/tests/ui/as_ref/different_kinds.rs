use tivora::AsMut;

#[derive(AsMut)]
struct Bytes(
    #[as_mut(forward)]
    #[as_mut([u8])]
    Vec<u8>,
);

fn main() {}
