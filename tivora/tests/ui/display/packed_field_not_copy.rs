use tivora::Display;

struct Label(u8);

#[derive(Display)]
#[display("{id}")]
#[repr(packed)]
struct Entry {
    id: u32,
    label: Label,
}

fn main() {}
