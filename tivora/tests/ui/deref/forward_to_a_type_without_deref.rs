// A forwarded dereference needs a field type that dereferences (mutably, for
// `DerefMut`).
use tivora::{Deref, DerefMut};

#[derive(Deref)]
struct Counter(#[deref(forward)] u64);

#[derive(Deref, DerefMut)]
#[deref(forward)]
#[deref_mut(forward)]
struct Shared(std::rc::Rc<String>);

fn main() {}
