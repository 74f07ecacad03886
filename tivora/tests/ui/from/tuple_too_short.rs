use tivora::From;

#[derive(From)]
enum Shape {
    #[from((u8,))]
    Box3(u32, u32, u32),
}

fn main() {}
