#[from((i8, i8), (i32, i32))] struct Pair(i64, i64);
