use tivora::From;

#[derive(From)]
enum Signal {
    Level(u8),
    #[from(types(i32))]
    Off,
}

fn main() {}
