//! `tivora-expand [--derive NAME]... [FILE|-]`: prints what tivora's derives
//! generate for the structs, enums and unions of a Rust source file, and their
//! errors as the compiler shows them. The program itself is the engine's
//! `tools/expand.cpp`; this is its entry point as a cargo binary.

use std::ffi::{c_char, c_int, CString};

extern "C" {
    fn tivora_expand_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

fn main() {
    let args: Vec<CString> = std::env::args_os()
        .map(|arg| {
            CString::new(arg.as_encoded_bytes()).unwrap_or_else(|_| {
                eprintln!("error: an argument holds a NUL byte");
                std::process::exit(2)
            })
        })
        .collect();
    let mut argv: Vec<*mut c_char> = args.iter().map(|a| a.as_ptr().cast_mut()).collect();
    argv.push(std::ptr::null_mut());
    let argc = c_int::try_from(args.len()).expect("fewer arguments than c_int holds");
    // SAFETY: `argv` holds `argc` pointers to NUL-terminated strings that outlive
    // the call, then a null pointer, as a C `main` receives them; the engine
    // catches its exceptions before they reach this frame.
    let status = unsafe { tivora_expand_main(argc, argv.as_mut_ptr()) };
    std::process::exit(status);
}
