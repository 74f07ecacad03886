use tivora::From;

#[derive(From)]
union Bits {
    int: u32,
    float: f32,
}

fn main() {}
