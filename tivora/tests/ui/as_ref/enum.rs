use tivora::AsRef;

#[derive(AsRef)]
enum Either {
    Left(String),
    Right(String),
}

fn main() {}
