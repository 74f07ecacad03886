use tivora::AsRef;

#[derive(AsRef)]
#[as_ref(forward)]
struct Pair {
    first: String,
    second: String,
}

fn main() {}
