//! Compiles the C++ expansion engine into a static library and tells cargo to
//! link it with the C++ runtime. Shared by the build scripts of `tivora-impl`
//! and `tivora-expand` (each includes this file with `#[path]`).
//!
//! The compiler is run directly rather than through a build-tool crate: that
//! crate's own compile would stand before every C++ job of a clean build. The
//! engine's sources are discovered under its `src` folder and pasted, in path
//! order, into one translation unit per cargo job (at most `MAX_UNITS`), cut
//! where their weights balance (`FILE_WEIGHT`): most of a small file's compile
//! time goes to the shared headers, so fewer units cost less CPU, and one unit
//! per job keeps every job busy until the end. The sources must therefore compile pasted
//! together in any such grouping (the test script checks them as one unit).
//!
//! Environment: `CXX` (default `c++`), `CXXFLAGS` (appended after ours), `AR`
//! (default `ar`), `CXXSTDLIB` (the C++ runtime to link, default `stdc++`, or
//! `c++` on targets whose compiler uses libc++ or with `-stdlib=libc++`).
//!
//! This file is compiled before any C++ job of a clean build can start, so it
//! is written for a cheap compile: plain loops and one error helper instead of
//! iterator chains and a closure per call site, which each instantiate generic
//! standard-library code.

use std::env;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// The flags of every unit, before `CXXFLAGS`. The engine is optimised in
/// every profile, since it runs inside rustc on every build of a user crate.
/// With g++ 12, `-O1` costs 10-20% more to compile than `-O0` and expands
/// seven times faster, within 3% of `-O2` (which costs 40% more); `-Og`
/// compiles faster than both but expands a third slower. Hidden visibility lets calls inside the
/// engine go direct (nothing outside the proc-macro library links to it but
/// its own Rust side), `-fno-plt` calls the C++ runtime through the GOT (rustc
/// links with `-z now`, which resolves it at load anyway), and `-pipe` spares
/// the assembly files.
const FLAGS: [&str; 8] = [
    "-std=c++20",
    "-O1",
    "-pipe",
    "-fPIC",
    "-fvisibility=hidden",
    "-fno-plt",
    "-Wall",
    "-Wextra",
];

/// Passes of g++'s `-O1` that cost compile time but gain the engine nothing
/// measurable at run time (together about 6% of the compile's instructions).
/// Without points-to analysis, `-Wmaybe-uninitialized` reports variables it
/// can no longer follow (in `std::variant` moves); the engine's own tests build
/// with the whole of `-O1` and that warning as an error. Clang knows none of
/// these flags by these names.
const GCC_FLAGS: [&str; 6] = [
    "-fno-tree-pta",
    "-fno-tree-dse",
    "-fno-dse",
    "-fno-if-conversion",
    "-fno-if-conversion2",
    "-Wno-maybe-uninitialized",
];

/// Units beyond four cost about 1.8 s of CPU each for little wall time (on
/// g++ 12: 18 s CPU for one unit, 26 s and a third of the wall time for four,
/// 33 s for eight), and a clean build runs other crates' jobs meanwhile.
const MAX_UNITS: usize = 4;

/// The compilers the engine is verified with, for the failure message.
const VERIFIED: &str = "g++ 11 or 12, clang++ 14 to 16";

/// Builds `lib<name>.a` from every `.cpp` file under `src` (also the include
/// root) and the `extra` sources, and prints the cargo directives that link it.
pub fn build(name: &str, src: &Path, extra: &[PathBuf]) {
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let jobs = match env_var("NUM_JOBS").map(|n| n.parse::<usize>()) {
        Some(Ok(n)) if n > 1 => n,
        _ => 1,
    };
    let cxx = env_var("CXX").unwrap_or_else(|| "c++".to_string());
    let cxxflags = env_var("CXXFLAGS").unwrap_or_default();
    let ar = env_var("AR").unwrap_or_else(|| "ar".to_string());

    let mut sources = Vec::new();
    collect_sources(src, &mut sources);
    sources.extend_from_slice(extra);
    let include = ok(fs::canonicalize(src), src);

    let units = write_units(&out_dir, name, &sources, jobs.min(MAX_UNITS));
    let gcc = !is_clang(&cxx);
    let mut compilers: Vec<Child> = Vec::new();
    for unit in &units {
        let mut cmd = Command::new(&cxx);
        for flag in FLAGS {
            cmd.arg(flag);
        }
        if gcc {
            for flag in GCC_FLAGS {
                cmd.arg(flag);
            }
        }
        cmd.arg("-I").arg(&include);
        for flag in cxxflags.split_whitespace() {
            cmd.arg(flag);
        }
        cmd.arg("-c")
            .arg(unit)
            .arg("-o")
            .arg(unit.with_extension("o"));
        cmd.stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped());
        match cmd.spawn() {
            Ok(child) => compilers.push(child),
            Err(e) if e.kind() == io::ErrorKind::NotFound => no_compiler(&cxx, "not found"),
            Err(e) => no_compiler(&cxx, &e.to_string()),
        }
    }
    let mut warnings = Vec::new();
    let mut failed = None;
    for child in compilers {
        let output = match child.wait_with_output() {
            Ok(output) => output,
            Err(e) => fail(&format!("waiting for `{cxx}`: {e}")),
        };
        if !output.status.success() && failed.is_none() {
            failed = Some(output.stderr);
        } else {
            warnings.extend_from_slice(&output.stderr);
        }
    }
    if let Some(messages) = failed {
        if !compiles_cxx20(&cxx, &cxxflags, &out_dir) {
            no_compiler(&cxx, "it does not compile C++20");
        }
        eprint!("{}", String::from_utf8_lossy(&messages));
        fail(&format!(
            "`{cxx}` failed to compile the engine (its messages are above)"
        ));
    }
    for line in String::from_utf8_lossy(&warnings).lines() {
        println!("cargo:warning={line}");
    }

    let archive = out_dir.join(format!("lib{name}.a"));
    // `ar` adds to an existing archive: start afresh so no stale unit stays.
    let _ = fs::remove_file(&archive);
    let mut cmd = Command::new(&ar);
    cmd.arg("crs").arg(&archive);
    for unit in &units {
        cmd.arg(unit.with_extension("o"));
    }
    match cmd.status() {
        Ok(status) if status.success() => {}
        Ok(status) => fail(&format!("the archiver `{ar}` failed ({status})")),
        Err(e) => fail(&format!(
            "cannot run the archiver `{ar}` ({e}); name one in AR"
        )),
    }

    let runtime = env_var("CXXSTDLIB").unwrap_or_else(|| default_runtime(&cxxflags).to_string());
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={name}");
    println!("cargo:rustc-link-lib={runtime}");
    println!("cargo:rerun-if-changed={}", src.display());
    for file in extra {
        println!("cargo:rerun-if-changed={}", file.display());
    }
    for key in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={key}");
    }
}

/// The C++ runtime the compiler links by default: libc++ with
/// `-stdlib=libc++` and on targets whose system compiler is clang with libc++
/// (`x86_64-apple-darwin`, `armv7-linux-androideabi` ...), else libstdc++.
fn default_runtime(cxxflags: &str) -> &'static str {
    for flag in cxxflags.split_whitespace() {
        if flag == "-stdlib=libc++" {
            return "c++";
        }
    }
    let target = env_var("TARGET").unwrap_or_default();
    for part in target.split('-') {
        for os in ["apple", "freebsd", "openbsd", "android"] {
            if part.starts_with(os) {
                return "c++";
            }
        }
    }
    "stdc++"
}

/// The variable's value, or None when it is unset, empty or not Unicode.
fn env_var(key: &str) -> Option<String> {
    match env::var(key) {
        Ok(value) if !value.is_empty() => Some(value),
        _ => None,
    }
}

/// What a source costs to compile besides its size, in bytes of source: the
/// headers and template instantiations it adds to its unit. By size alone, the
/// first of two units took 11% more compile instructions than the second;
/// with this weight the two are within 3%.
const FILE_WEIGHT: u64 = 4096;

/// Writes `units` translation units that include the sources in order, each
/// cut where the running weight (size plus `FILE_WEIGHT`) passes its share of
/// the total. A unit is rewritten only when its text changes.
fn write_units(out_dir: &Path, name: &str, sources: &[PathBuf], units: usize) -> Vec<PathBuf> {
    let mut weights = Vec::with_capacity(sources.len());
    let mut total = 0;
    for file in sources {
        let weight = ok(fs::metadata(file), file).len() + FILE_WEIGHT;
        weights.push(weight);
        total += weight;
    }
    let units = units.min(sources.len()).max(1) as u64;
    let mut texts = Vec::with_capacity(units as usize);
    for _ in 0..units {
        texts.push(String::new());
    }
    let mut done = 0;
    for (file, weight) in sources.iter().zip(weights) {
        // The unit in which the middle of this file falls.
        let unit = (((done + weight / 2) * units) / total.max(1)).min(units - 1);
        done += weight;
        let path = ok(fs::canonicalize(file), file);
        let text = &mut texts[unit as usize];
        text.push_str("#include \"");
        text.push_str(&path.to_string_lossy());
        text.push_str("\"\n");
    }
    let mut paths = Vec::with_capacity(texts.len());
    for text in texts {
        if text.is_empty() {
            continue;
        }
        let unit = out_dir.join(format!("{name}_{}.cpp", paths.len()));
        match fs::read_to_string(&unit) {
            Ok(old) if old == text => {}
            _ => ok(fs::write(&unit, text), &unit),
        }
        paths.push(unit);
    }
    paths
}

/// Adds every `.cpp` file under `dir`, recursively, to `out`, which stays
/// sorted by path (an insertion sort: the engine has a few dozen files).
fn collect_sources(dir: &Path, out: &mut Vec<PathBuf>) {
    for entry in ok(fs::read_dir(dir), dir) {
        let path = ok(entry, dir).path();
        if path.is_dir() {
            collect_sources(&path, out);
        } else if path.extension().is_some_and(|ext| ext == "cpp") {
            let mut at = out.len();
            while at > 0 && out[at - 1] > path {
                at -= 1;
            }
            out.insert(at, path);
        }
    }
}

/// Whether `cxx` says it is clang ("Apple clang version ...", "clang version
/// ..."), which g++ and compilers that cannot run are not.
fn is_clang(cxx: &str) -> bool {
    match Command::new(cxx)
        .arg("--version")
        .stderr(Stdio::null())
        .output()
    {
        Ok(output) => {
            let version = String::from_utf8_lossy(&output.stdout);
            version.split_whitespace().any(|word| word == "clang")
        }
        Err(_) => false,
    }
}

/// Whether `cxx` compiles a small C++20 program (the language and library
/// features the engine relies on). True when the probe itself cannot run,
/// so that the compiler's own messages are shown instead.
fn compiles_cxx20(cxx: &str, cxxflags: &str, out_dir: &Path) -> bool {
    const PROGRAM: &str = "#include <concepts>\n#include <span>\n#include <string_view>\n\
        #if __cplusplus < 202002L\n#error not C++20\n#endif\n\
        template <std::integral T> consteval T twice(T v) { return v * 2; }\n\
        struct P { int a; int b; };\n\
        int main() { P p{.a = 1, .b = twice(1)}; std::span<int> s(&p.a, 1);\n\
        return std::string_view(\"ab\").starts_with('a') ? int(s.size()) - p.a : 1; }\n";
    let probe = out_dir.join("cxx20_probe.cpp");
    if fs::write(&probe, PROGRAM).is_err() {
        return true;
    }
    let mut cmd = Command::new(cxx);
    cmd.arg("-std=c++20").arg("-fsyntax-only");
    for flag in cxxflags.split_whitespace() {
        cmd.arg(flag);
    }
    cmd.arg(&probe).stdout(Stdio::null()).stderr(Stdio::null());
    match cmd.status() {
        Ok(status) => status.success(),
        Err(_) => true,
    }
}

/// Ends the build with what the engine needs and how to point at a compiler.
fn no_compiler(cxx: &str, problem: &str) -> ! {
    let mut version = String::new();
    if let Ok(output) = Command::new(cxx).arg("--version").output() {
        if let Some(line) = String::from_utf8_lossy(&output.stdout).lines().next() {
            version = format!(" ({line})");
        }
    }
    fail(&format!(
        "the C++ compiler `{cxx}`{version}: {problem}.\n\
         tivora's engine needs a C++20 compiler (verified: {VERIFIED}); \
         install one or name it in CXX, e.g. CXX=clang++-16"
    ))
}

/// The value of an I/O step, or the end of the build naming what it was on.
fn ok<T>(result: io::Result<T>, on: &Path) -> T {
    match result {
        Ok(value) => value,
        Err(e) => fail(&format!("{}: {e}", on.display())),
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1)
}
