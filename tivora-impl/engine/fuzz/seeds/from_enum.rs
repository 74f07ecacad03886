enum FromEnum {
    #[from] A(u8),
    #[from(skip)] B(u8),
    #[from(types(u16, "u32"))] C { x: u64 },
    D(u8, u16),
}
