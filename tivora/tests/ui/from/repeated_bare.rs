use tivora::From;

#[derive(From)]
enum Event {
    #[from]
    #[from]
    Key(char),
    Quit,
}

fn main() {}
