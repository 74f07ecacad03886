// A forwarded dereference needs a field type that dereferences.
use tivora::Deref;

#[derive(Deref)]
struct Counter(#[deref(forward)] u64);

fn main() {}
