use tivora::Deref;

#[derive(Deref)]
enum Either {
    Left(u8),
    Right(u8),
}

fn main() {}
