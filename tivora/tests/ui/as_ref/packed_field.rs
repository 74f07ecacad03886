use tivora::AsRef;

#[derive(AsRef)]
#[repr(C, packed)]
struct Frame {
    #[as_ref]
    len: u32,
    tag: u8,
}

fn main() {}
