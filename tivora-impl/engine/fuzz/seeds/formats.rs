#[binary("{:b}", _0)] #[upper_hex("{_0:#010X}")] #[lower_exp("{:e}", _0)] #[upper_exp("{_0:E}")] #[octal] struct Num(f64);
#[debug("{}")] #[pointer("{_0:p}")] #[display("{:*^width$.*}", 3, _0, width = 9)] struct Ptr(*const u8);
#[display("{} and {}", a.len(), Foo::<A, B>::bar())] #[display("{} is {kind}", self.name, kind = self.kind())] struct Two { a: Vec<u8>, name: String }
