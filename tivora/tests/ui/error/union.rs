use tivora::Error;

#[derive(Error)]
union Bits {
    int: u32,
    float: f32,
}

fn main() {}
