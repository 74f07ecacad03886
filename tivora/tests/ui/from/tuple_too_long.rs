use tivora::From;

#[derive(From)]
#[from((i32, i32, i32))]
struct Point {
    x: i64,
    y: i64,
}

fn main() {}
