use tivora::Deref;

#[derive(Deref)]
struct Name(
    #[deref]
    #[deref(forward)]
    Box<String>,
);

fn main() {}
