use tivora::LowerHex;

#[derive(LowerHex)]
#[lower_hex("id {_variant}")]
enum Key {
    Id(u32),
    None,
}

fn main() {}
