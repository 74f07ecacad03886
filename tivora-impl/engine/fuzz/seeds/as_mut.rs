#[as_mut(forward)] struct Fwd<T>(Vec<T>);
struct Fields { #[as_mut(str, String)] #[as_ref(ignore)] s: String, #[as_ref()] #[as_mut(skip)] n: u8 }
