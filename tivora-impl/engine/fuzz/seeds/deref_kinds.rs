#[deref(forward, not(forward))] struct Both(Box<str>);
struct Pick { #[deref(ignore)] a: u8, #[deref(forward)] #[deref_mut(forward)] b: Vec<u8>, #[deref(owned)] c: u8, #[deref(ref)] d: u8 }
#[deref(types(i32))] #[deref(a = 1)] struct Odd(u8);
