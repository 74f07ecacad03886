use tivora::AsMut;

#[derive(AsMut)]
union Bits {
    int: u32,
    float: f32,
}

fn main() {}
