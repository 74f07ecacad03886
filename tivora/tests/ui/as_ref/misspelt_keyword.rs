use tivora::AsRef;

#[derive(AsRef)]
struct Account {
    owner: String,
    #[as_ref(skp)]
    pin: u16,
}

fn main() {}
