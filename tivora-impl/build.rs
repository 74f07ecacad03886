//! Compiles the C++ expansion engine into a static library linked into the
//! proc-macro crate.
//!
//! The sources of each engine module (a folder under `engine/src`) are compiled
//! as one translation unit: most of a small file's compile time goes to the
//! shared headers, so this roughly halves the cold build of this crate. The
//! engine's CMake build compiles the same files one by one, which keeps them
//! independent of each other.

use std::collections::BTreeMap;
use std::env;
use std::fs;
use std::path::{Path, PathBuf};

fn main() {
    let src = Path::new("engine/src");
    println!("cargo:rerun-if-changed={}", src.display());

    let mut sources = Vec::new();
    collect_sources(src, &mut sources);
    let mut modules: BTreeMap<String, Vec<PathBuf>> = BTreeMap::new();
    for path in sources {
        let module = path
            .strip_prefix(src)
            .ok()
            .and_then(|rel| rel.components().next())
            .map(|c| c.as_os_str().to_string_lossy().into_owned())
            .expect("a source inside engine/src");
        modules.entry(module).or_default().push(path);
    }

    // Largest modules first, so that parallel jobs finish close together.
    let mut modules: Vec<(String, Vec<PathBuf>)> = modules.into_iter().collect();
    let size = |files: &[PathBuf]| -> u64 {
        files
            .iter()
            .filter_map(|f| fs::metadata(f).ok())
            .map(|m| m.len())
            .sum()
    };
    modules.sort_by_key(|(_, files)| std::cmp::Reverse(size(files)));

    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let mut units = Vec::new();
    for (module, mut files) in modules {
        files.sort();
        let mut text = String::new();
        for file in files {
            let file = fs::canonicalize(&file)
                .unwrap_or_else(|e| panic!("resolving {}: {e}", file.display()));
            text.push_str(&format!("#include \"{}\"\n", file.display()));
        }
        let unit = out_dir.join(format!("engine_{module}.cpp"));
        // Rewritten only when it changes, so that cc does not recompile it.
        if fs::read_to_string(&unit).ok().as_deref() != Some(text.as_str()) {
            fs::write(&unit, text).unwrap_or_else(|e| panic!("writing {}: {e}", unit.display()));
        }
        units.push(unit);
    }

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
        .files(&units)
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
