use tivora::Display;

#[derive(Display)]
#[display(bound(u8: Copy))]
union Bits {
    raw: u32,
    float: f32,
}

fn main() {}
