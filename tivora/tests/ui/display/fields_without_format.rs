use tivora::Display;

#[derive(Display)]
struct Point {
    x: i32,
    y: i32,
}

fn main() {}
