use tivora::DerefMut;

#[derive(DerefMut)]
struct Name(#[deref_mut(not(not(forward)))] String);

fn main() {}
