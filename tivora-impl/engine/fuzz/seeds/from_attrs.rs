#[from(i32, types(u8))] #[from(skip, i32)] struct Wrap(i64);
#[from(types(&str))] #[from(anything)] #[from()] struct S { s: String }
enum Mixed { #[from(i16, i32)] A(i64), #[from(ignore)] B(u8), #[from(types)] C(u8), #[from(forward)] D(String), #[from((i16, i16), (i32, i32))] E(i64, i64) }
