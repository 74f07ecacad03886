use tivora::AsRef;

#[derive(AsRef)]
struct Account {
    #[as_ref]
    owner: String,
    #[as_ref(ignore)]
    pin: u16,
}

fn main() {}
