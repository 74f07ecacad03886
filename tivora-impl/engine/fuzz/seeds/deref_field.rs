struct DerefField { #[deref] #[deref_mut] a: Vec<u8>, #[deref(ignore)] b: u8 }
