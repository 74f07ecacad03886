#[as_ref(str, [u8])] struct Label(String);
#[as_ref(forward)] enum NotAStruct { A(u8) }
