use tivora::From;

#[derive(From)]
enum Event {
    #[from]
    #[from(u8)]
    Key(char),
}

fn main() {}
