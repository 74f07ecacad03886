//! Compiles the C++ expansion engine with the expander's own source (see
//! `tivora-impl/build/mod.rs`) into a static library the binary links.

#[path = "../tivora-impl/build/mod.rs"]
mod engine;

use std::path::Path;

fn main() {
    let engine = Path::new("../tivora-impl/engine");
    engine::build(
        "tivora_expand",
        &engine.join("src"),
        &[
            engine.join("text/lexer.cpp"),
            engine.join("tools/expand.cpp"),
            engine.join("tools/migrate.cpp"),
        ],
    );
}
