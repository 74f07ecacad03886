use tivora::Octal;

#[derive(Octal)]
enum Mode {
    #[octal("{_0:o}")]
    One(u32),
    Two(u32, u32),
}

fn main() {}
