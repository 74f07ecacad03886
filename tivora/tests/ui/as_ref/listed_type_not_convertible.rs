// The field does not convert to one of the types listed for it: the error is at
// that type.
use tivora::AsRef;

struct Name;

#[derive(AsRef)]
struct Digest(#[as_ref([u8], Name)] [u8; 4]);

fn main() {}
