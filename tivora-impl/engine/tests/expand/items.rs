// Items for the expander's own test: one expansion, one error on one line, one
// over two lines, one abandon.
#[derive(tivora::AsRef)]
struct Name(String);

#[derive(AsRef)]
#[as_ref(i32)]
struct Pair(i32, u8);

#[derive(AsRef)]
#[as_ref(forward)]
struct Both {
    #[as_ref]
    inner: Vec<u8>,
}

#[derive(Deref)]
union U {
    a: u8,
}
