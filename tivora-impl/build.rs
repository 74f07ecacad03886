//! Compiles the C++ expansion engine into a static library linked into the
//! proc-macro crate.

use std::fs;
use std::path::{Path, PathBuf};

fn main() {
    let src = Path::new("engine/src");
    println!("cargo:rerun-if-changed={}", src.display());

    let mut sources = Vec::new();
    collect_sources(src, &mut sources);
    sources.sort();

    cc::Build::new()
        .cpp(true)
        .std("c++20")
        // The engine runs inside rustc on every build of a user crate, so it is
        // optimised even in debug profiles; debug info would only slow its build.
        .opt_level(2)
        .debug(false)
        .include(src)
        .warnings(true)
        .extra_warnings(true)
        .files(&sources)
        .compile("tivora_engine");
}

/// Every `.cpp` file under `dir`, recursively.
fn collect_sources(dir: &Path, out: &mut Vec<PathBuf>) {
    let entries = fs::read_dir(dir).unwrap_or_else(|e| panic!("reading {}: {e}", dir.display()));
    for entry in entries {
        let path = entry.expect("reading a directory entry").path();
        if path.is_dir() {
            collect_sources(&path, out);
        } else if path.extension().is_some_and(|ext| ext == "cpp") {
            out.push(path);
        }
    }
}
