//! Compiles the C++ expansion engine into a static library and tells cargo to
//! link it with the C++ runtime. Shared by the build scripts of `tivora-impl`
//! and `tivora-expand` (each includes this file with `#[path]`).
//!
//! The compiler is run directly rather than through a build-tool crate: that
//! crate's own compile would stand before every C++ job of a clean build. The
//! engine's sources are discovered under its `src` folder and pasted, in path
//! order, into one translation unit per cargo job (at most `MAX_UNITS`), cut
//! where their sizes balance: most of a small file's compile time goes to the
//! shared headers, so fewer units cost less CPU, and one unit per job keeps
//! every job busy until the end. The sources must therefore compile pasted
//! together in any such grouping (the test script checks them as one unit).
//!
//! Environment: `CXX` (default `c++`), `CXXFLAGS` (appended after ours), `AR`
//! (default `ar`), `CXXSTDLIB` (the C++ runtime to link, default `stdc++`, or
//! `c++` on targets whose compiler uses libc++ or with `-stdlib=libc++`).

use std::env;
use std::fs;
use std::io::{ErrorKind, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};

/// Optimisation of the engine in every profile: it runs inside rustc on every
/// build of a user crate. `-O1` compiles in about the time of `-O0` and
/// expands nearly as fast as `-O2`.
const OPT_LEVEL: &str = "-O1";

/// Units beyond four cost about 1.8 s of CPU each for little wall time (on
/// g++ 12: 18 s CPU for one unit, 26 s and a third of the wall time for four,
/// 33 s for eight), and a clean build runs other crates' jobs meanwhile.
const MAX_UNITS: usize = 4;

/// The compilers the engine is verified with, for the failure message.
const VERIFIED: &str = "g++ 11 or 12, clang++ 14 to 16";

/// Builds `lib<name>.a` from every `.cpp` file under `src` (also the include
/// root) and the `extra` sources, and prints the cargo directives that link it.
pub fn build(name: &str, src: &Path, extra: &[PathBuf]) {
    let env_var = |key: &str| env::var(key).ok().filter(|v| !v.is_empty());
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let jobs = env_var("NUM_JOBS")
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .max(1);
    let cxx = env_var("CXX").unwrap_or_else(|| "c++".into());
    let cxxflags: Vec<String> = env_var("CXXFLAGS")
        .map(|f| f.split_whitespace().map(String::from).collect())
        .unwrap_or_default();
    let ar = env_var("AR").unwrap_or_else(|| "ar".into());

    let mut sources = Vec::new();
    collect_sources(src, &mut sources);
    sources.sort();
    sources.extend(extra.iter().cloned());
    let include =
        fs::canonicalize(src).unwrap_or_else(|e| fail(&format!("{}: {e}", src.display())));

    let units = write_units(&out_dir, name, &sources, jobs.min(MAX_UNITS));
    let compilers: Vec<_> = units
        .iter()
        .map(|unit| {
            let mut cmd = Command::new(&cxx);
            cmd.args(["-std=c++20", OPT_LEVEL, "-fPIC", "-Wall", "-Wextra"])
                .arg("-I")
                .arg(&include)
                .args(&cxxflags)
                .arg("-c")
                .arg(unit)
                .arg("-o")
                .arg(unit.with_extension("o"))
                .stdin(Stdio::null());
            match cmd.stdout(Stdio::piped()).stderr(Stdio::piped()).spawn() {
                Ok(child) => child,
                Err(e) => no_compiler(&cxx, &e.to_string(), e.kind()),
            }
        })
        .collect();
    let outputs: Vec<Output> = compilers
        .into_iter()
        .map(|child| {
            child
                .wait_with_output()
                .unwrap_or_else(|e| fail(&format!("waiting for `{cxx}`: {e}")))
        })
        .collect();
    if let Some(failed) = outputs.iter().find(|o| !o.status.success()) {
        if let Some(problem) = probe_cxx20(&cxx, &cxxflags) {
            no_compiler(&cxx, &problem, ErrorKind::Unsupported);
        }
        std::io::stderr().write_all(&failed.stderr).ok();
        fail(&format!(
            "`{cxx}` failed to compile the engine (its messages are above)"
        ));
    }
    for output in &outputs {
        for line in String::from_utf8_lossy(&output.stderr).lines() {
            println!("cargo:warning={line}");
        }
    }

    let archive = out_dir.join(format!("lib{name}.a"));
    // `ar` adds to an existing archive: start afresh so no stale unit stays.
    let _ = fs::remove_file(&archive);
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&archive)
        .args(units.iter().map(|u| u.with_extension("o")))
        .status()
        .unwrap_or_else(|e| {
            fail(&format!(
                "cannot run the archiver `{ar}` ({e}); name one in AR"
            ))
        });
    if !status.success() {
        fail(&format!("the archiver `{ar}` failed ({status})"));
    }

    let runtime = env_var("CXXSTDLIB").unwrap_or_else(|| {
        let target = env::var("TARGET").unwrap_or_default();
        let libcxx = cxxflags.iter().any(|f| f == "-stdlib=libc++")
            || ["apple", "freebsd", "openbsd", "android"]
                .iter()
                .any(|os| target.contains(os));
        if libcxx { "c++" } else { "stdc++" }.into()
    });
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

/// Writes `units` translation units that include the sources in order, each
/// cut where the running size passes its share of the total. A unit is
/// rewritten only when its text changes.
fn write_units(out_dir: &Path, name: &str, sources: &[PathBuf], units: usize) -> Vec<PathBuf> {
    let sizes: Vec<u64> = sources
        .iter()
        .map(|f| {
            fs::metadata(f)
                .map(|m| m.len())
                .unwrap_or_else(|e| fail(&format!("{}: {e}", f.display())))
        })
        .collect();
    let total: u64 = sizes.iter().sum();
    let units = units.min(sources.len()).max(1) as u64;
    let mut texts = vec![String::new(); units as usize];
    let mut done = 0;
    for (file, size) in sources.iter().zip(sizes) {
        // The unit in which the middle of this file falls.
        let unit = (((done + size / 2) * units) / total.max(1)).min(units - 1);
        done += size;
        let path =
            fs::canonicalize(file).unwrap_or_else(|e| fail(&format!("{}: {e}", file.display())));
        texts[unit as usize].push_str(&format!("#include \"{}\"\n", path.display()));
    }
    texts
        .into_iter()
        .filter(|text| !text.is_empty())
        .enumerate()
        .map(|(i, text)| {
            let unit = out_dir.join(format!("{name}_{i}.cpp"));
            if fs::read_to_string(&unit).ok().as_deref() != Some(text.as_str()) {
                fs::write(&unit, text)
                    .unwrap_or_else(|e| fail(&format!("{}: {e}", unit.display())));
            }
            unit
        })
        .collect()
}

/// Every `.cpp` file under `dir`, recursively.
fn collect_sources(dir: &Path, out: &mut Vec<PathBuf>) {
    let entries = fs::read_dir(dir).unwrap_or_else(|e| fail(&format!("{}: {e}", dir.display())));
    for entry in entries {
        let path = entry
            .unwrap_or_else(|e| fail(&format!("{}: {e}", dir.display())))
            .path();
        if path.is_dir() {
            collect_sources(&path, out);
        } else if path.extension().is_some_and(|ext| ext == "cpp") {
            out.push(path);
        }
    }
}

/// Why `cxx` cannot build C++20 code, or None when a small C++20 program
/// (the language and library features the engine relies on) compiles.
fn probe_cxx20(cxx: &str, cxxflags: &[String]) -> Option<String> {
    const PROGRAM: &str = "#include <concepts>\n#include <span>\n#include <string_view>\n\
        #if __cplusplus < 202002L\n#error not C++20\n#endif\n\
        template <std::integral T> consteval T twice(T v) { return v * 2; }\n\
        struct P { int a; int b; };\n\
        int main() { P p{.a = 1, .b = twice(1)}; std::span<int> s(&p.a, 1);\n\
        return std::string_view(\"ab\").starts_with('a') ? int(s.size()) - p.a : 1; }\n";
    let mut child = Command::new(cxx)
        .args(["-std=c++20", "-fsyntax-only", "-x", "c++", "-"])
        .args(cxxflags)
        .stdin(Stdio::piped())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .spawn()
        .ok()?;
    child.stdin.take()?.write_all(PROGRAM.as_bytes()).ok()?;
    let ok = child.wait().ok()?.success();
    (!ok).then(|| "it does not compile C++20".to_string())
}

/// Ends the build with what the engine needs and how to point at a compiler.
fn no_compiler(cxx: &str, problem: &str, kind: ErrorKind) -> ! {
    let version = Command::new(cxx)
        .arg("--version")
        .output()
        .ok()
        .and_then(|o| {
            String::from_utf8_lossy(&o.stdout)
                .lines()
                .next()
                .map(|l| format!(" ({l})"))
        })
        .unwrap_or_default();
    let what = if kind == ErrorKind::NotFound {
        "not found".to_string()
    } else {
        problem.to_string()
    };
    fail(&format!(
        "the C++ compiler `{cxx}`{version}: {what}.\n\
         tivora's engine needs a C++20 compiler (verified: {VERIFIED}); \
         install one or name it in CXX, e.g. CXX=clang++-16"
    ))
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1)
}
