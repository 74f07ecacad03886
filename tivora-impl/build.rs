//! Compiles the C++ expansion engine into a static library linked into the
//! proc-macro crate (see `build_engine.rs`).

#[path = "build_engine.rs"]
mod build_engine;

fn main() {
    build_engine::build("tivora_engine", std::path::Path::new("engine/src"), &[]);
}
