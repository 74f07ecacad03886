use tivora::{Deref, DerefMut};

// Marking a field for `Deref` does not choose it for `DerefMut`.
#[derive(Deref, DerefMut)]
struct Pair(u8, #[deref] u8);

fn main() {}
