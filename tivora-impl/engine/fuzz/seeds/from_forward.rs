#[from(forward)] struct Fwd<T: Into<String>>(String);
