use tivora::DerefMut;

#[derive(DerefMut)]
union Bits {
    int: u32,
    float: f32,
}

fn main() {}
