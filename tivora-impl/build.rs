//! Compiles the C++ expansion engine into a static library linked into the
//! proc-macro crate (see `build/mod.rs`).

#[path = "build/mod.rs"]
mod engine;

fn main() {
    engine::build("tivora_engine", std::path::Path::new("engine/src"), &[]);
}
