use tivora::Display;

#[derive(Display)]
#[display(fmt = "{} is {}", name, "self.age")]
struct Person {
    name: String,
    age: u8,
}

fn main() {}
