pub(crate) struct Vis<T> where for<'b> T: Fn(&'b u8) -> &'b u8, T::A: Iterator<Item = (u8, fn() -> !)> { f: <T as Tr>::X, g: *const [T; 3], h: dyn Fn() + Send }
