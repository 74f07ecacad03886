use tivora::From;

#[derive(From)]
enum Event {
    Key(char),
    #[from(skip)]
    #[from(ignore)]
    Code(u32),
}

fn main() {}
