#[display("{x}: {y:?} {z:#x}")] struct P<T> { x: T, y: u8, z: u64 }
