#[display(bound(T: Clone))]
enum E<T> {
    #[display("a {_0}")] A(T),
    #[display("b {}", _0.len())] B(Vec<T>),
    #[display("{_variant}")] C,
}
