use tivora::AsRef;

#[derive(AsRef)]
struct Account {
    #[as_ref]
    #[as_ref]
    owner: String,
    pin: u16,
}

fn main() {}
