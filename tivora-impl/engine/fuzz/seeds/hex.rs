#[lower_hex("{:x}", _0)] #[octal("{:o}", self.0)] #[pointer("{:p}", _0)] struct Bits(u32);
