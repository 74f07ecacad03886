#[deref(forward)] #[deref_mut(forward)] struct DF(Vec<u8>);
