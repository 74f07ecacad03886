//! Compiles the C++ expansion engine with the expander's own source (see
//! `tivora-impl/build_engine.rs`) into a static library the binary links.

#[path = "../tivora-impl/build_engine.rs"]
mod build_engine;

use std::path::Path;

fn main() {
    let engine = Path::new("../tivora-impl/engine");
    build_engine::build(
        "tivora_expand",
        &engine.join("src"),
        &[engine.join("tools/expand.cpp")],
    );
}
