//! The call into the C++ engine. The entry point and its status codes are
//! declared in `engine/src/lib/abi.h`; the byte formats it reads and writes are
//! described in `engine/src/lib/wire.h` and handled in `wire.rs`.

use std::ffi::c_int;

/// A finished expansion: the answer holds output records.
pub const EXPANDED: c_int = 0;
/// An abandoned expansion: the answer holds the UTF-8 message the derive fails with.
pub const ABANDONED: c_int = 1;
/// The engine ran out of memory before its answer was complete; the answer is empty.
pub const OUT_OF_MEMORY: c_int = 2;

// The engine catches every exception and its functions are `noexcept`, so nothing
// unwinds out of them. Should one escape all the same, "C-unwind" (stable since
// Rust 1.71) lets it unwind into the compiler's `catch_unwind`, which ends the
// process on an exception not Rust's own, where "C" would leave the unwind
// undefined behaviour inside the compiler.
extern "C-unwind" {
    fn tivora_expand(
        derive: *const u8,
        derive_len: usize,
        input: *const u8,
        input_len: usize,
        out: *mut *mut u8,
        out_len: *mut usize,
    ) -> c_int;
    fn tivora_free(bytes: *mut u8);
}

/// The engine's answer, released when dropped.
pub struct Answer {
    pub status: c_int,
    ptr: *mut u8,
    len: usize,
}

impl Answer {
    /// Runs the engine's derive `derive` over input records.
    pub fn call(derive: &str, input: &[u8]) -> Answer {
        let mut ptr = std::ptr::null_mut();
        let mut len = 0;
        // SAFETY: both buffers are valid for the lengths passed; the engine writes
        // the two out-parameters and never unwinds.
        let status = unsafe {
            tivora_expand(
                derive.as_ptr(),
                derive.len(),
                input.as_ptr(),
                input.len(),
                &mut ptr,
                &mut len,
            )
        };
        Answer { status, ptr, len }
    }

    pub fn bytes(&self) -> &[u8] {
        if self.ptr.is_null() {
            return &[];
        }
        // SAFETY: the engine handed out `len` initialised bytes at `ptr`, which stay
        // valid until `tivora_free`.
        unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        if !self.ptr.is_null() {
            // SAFETY: `ptr` came from `tivora_expand` and is released only here.
            unsafe { tivora_free(self.ptr) }
        }
    }
}
