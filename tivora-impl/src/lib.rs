//! The derive macros of [tivora](https://docs.rs/tivora).
//!
//! Depend on `tivora` rather than on this crate: the generated code names the
//! traits and helpers it needs through `tivora`, and `tivora` re-exports every
//! derive defined here.
//!
//! Each derive is a thin entry point: it flattens the item's tokens into a byte
//! buffer, hands the buffer to the expansion engine (C++, compiled by this
//! crate's build script and linked in), and rebuilds the engine's answer into
//! tokens. Everything that decides what is generated lives in the engine; this
//! crate holds only what the compiler requires to be Rust: the derive table and
//! `expand` here, the engine call in `engine.rs`, the byte format in `wire.rs`.

mod engine;
mod wire;

use proc_macro::TokenStream;

use engine::Answer;

// One row per derive, in table order: the trait name, its helper attribute and
// its entry point. Each derive's documentation is `doc/<helper>.md`.
macro_rules! derives {
    ($($name:ident($helper:ident, $entry:ident);)*) => {$(
        #[doc = include_str!(concat!("../doc/", stringify!($helper), ".md"))]
        #[proc_macro_derive($name, attributes($helper))]
        pub fn $entry(input: TokenStream) -> TokenStream {
            expand(stringify!($name), input)
        }
    )*};
}

derives! {
    AsMut(as_mut, as_mut_derive);
    AsRef(as_ref, as_ref_derive);
    Deref(deref, deref_derive);
    DerefMut(deref_mut, deref_mut_derive);
    Display(display, display_derive);
    Binary(binary, binary_derive);
    Octal(octal, octal_derive);
    LowerHex(lower_hex, lower_hex_derive);
    UpperHex(upper_hex, upper_hex_derive);
    LowerExp(lower_exp, lower_exp_derive);
    UpperExp(upper_exp, upper_exp_derive);
    Pointer(pointer, pointer_derive);
    Error(error, error_derive);
    From(from, from_derive);
}

/// Runs the engine's derive `derive` over `input`.
fn expand(derive: &str, input: TokenStream) -> TokenStream {
    let (records, inputs) = wire::encode(input);
    // Builds for the rustc benchmark (`--cfg tivora_bench_stop="..."`, which
    // only `bench/rustc-bench.sh` sets) stop early to measure the cost of each step.
    if cfg!(tivora_bench_stop = "encode") {
        return TokenStream::new();
    }
    let answer = Answer::call(derive, records.bytes());
    if cfg!(tivora_bench_stop = "engine") {
        return TokenStream::new();
    }
    match answer.status {
        engine::EXPANDED => wire::decode(answer.bytes(), &inputs),
        // An abandoned expansion: the compiler reports the panic's message as the
        // derive's failure, and nothing is emitted.
        engine::ABANDONED => panic!("{}", String::from_utf8_lossy(answer.bytes())),
        engine::OUT_OF_MEMORY => panic!("tivora: the engine ran out of memory"),
        status => panic!("tivora: the engine answered with unknown status {status}"),
    }
}
