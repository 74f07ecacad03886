use tivora::Deref;

#[derive(Deref)]
#[repr(packed(2))]
struct Counter(u64);

fn main() {}
