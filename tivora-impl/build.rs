//! Compiles the C++ expansion engine into a static library linked into the
//! proc-macro crate (see `build/mod.rs`).

#[path = "build/mod.rs"]
mod engine;

fn main() {
    // The rustc benchmark builds the derives with this cfg to stop them after
    // one step (`src/lib.rs`); declared so that no build warns about it.
    println!("cargo::rustc-check-cfg=cfg(tivora_bench_stop, values(\"encode\", \"engine\"))");
    engine::build("tivora_engine", std::path::Path::new("engine/src"), &[]);
}
