use tivora::Display;

#[derive(Display)]
#[display("[{_variant:>10}]")]
enum Status {
    Ready,
    Busy(u8),
}

fn main() {}
