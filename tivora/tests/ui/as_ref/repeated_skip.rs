use tivora::AsMut;

#[derive(AsMut)]
struct Account {
    owner: String,
    #[as_mut(skip)]
    #[as_mut(ignore)]
    pin: u16,
}

fn main() {}
