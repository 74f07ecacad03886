// The field does not convert to the type listed for it.
use tivora::AsRef;

struct Name;

#[derive(AsRef)]
struct User(#[as_ref(str, Name)] String);

fn main() {}
