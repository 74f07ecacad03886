#[display("<{_variant}> {:x}", 1u8)] #[display(bounds(T: Clone, U: Copy))]
enum Shared<T, U> { #[display("{0:?} {_0:>8.3}")] A(T), #[display("{x} {}", u = 2)] B { x: U }, C, #[display("{_variant:x}")] D(u8) }
#[display(fmt = "{}", x)] #[display(bound = "T: Clone")] struct Legacy { x: u8 }
#[display("bits {:#x}", unsafe { self.bits })] union U { bits: u32, f: f32 }
