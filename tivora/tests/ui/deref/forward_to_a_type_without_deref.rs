// A forwarded dereference needs a field type that dereferences (mutably, for
// `DerefMut`): the derived impl is bounded on it, and rustc marks the bound at
// the field's type. The structs are generic so that the bound is checked where
// an impl is asked for; a bound on a concrete type fails at the impl itself, with
// a help line that changes between rustc releases.
use std::ops::{Deref, DerefMut};
use std::rc::Rc;

#[derive(tivora::Deref)]
struct Counter<T>(#[deref(forward)] T);

#[derive(tivora::Deref, tivora::DerefMut)]
#[deref(forward)]
#[deref_mut(forward)]
struct Shared<T>(T);

fn derefs<D: Deref>() {}

fn derefs_mut<D: DerefMut>() {}

fn main() {
    derefs::<Counter<u64>>();
    derefs_mut::<Shared<Rc<u8>>>();
}
