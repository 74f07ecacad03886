//! Compiles the C++ expansion engine into a static library and tells cargo to
//! link it with the C++ runtime. Shared by the build scripts of `tivora-impl`
//! and `tivora-expand` (each includes this folder with `#[path]`).
//!
//! The compiler is run directly rather than through a build-tool crate: that
//! crate's own compile would stand before every C++ job of a clean build.
//! `plan` decides every command line from the target, the compiler's identity
//! and the environment (the `cc` crate's conventions); this file runs them.
//! `jobs` runs the compiles in parallel within cargo's jobserver.
//!
//! The engine's sources are discovered under its `src` folder and pasted, in
//! path order, into one translation unit per cargo job (at most `MAX_UNITS`),
//! cut where their weights balance (`source_weight`): most of a small file's
//! compile time goes to the shared headers, so fewer units cost less CPU, and
//! one unit per job keeps every job busy until the end. The sources must
//! therefore compile pasted together in any such grouping (the test script
//! checks them as one unit, and runs the engine's tests against the archives
//! of one and of four units).
//!
//! This code is compiled before any C++ job of a clean build can start, so it
//! is written for a cheap compile: plain loops and few generic instantiations.

pub mod jobs;
pub mod plan;

use plan::{Env, Family, Tool};
use std::env;
use std::ffi::OsString;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};

/// Units beyond four cost about 1.8 s of CPU each for little wall time (on
/// g++ 12: 18 s CPU for one unit, 26 s and a third of the wall time for four,
/// 33 s for eight), and a clean build runs other crates' jobs meanwhile.
const MAX_UNITS: usize = 4;

/// What a build without a usable compiler is told.
const NEEDS: &str = "tivora's engine needs a C++20 compiler (g++ 11, clang++ 14 with \
    libstdc++ or libc++ 14, Visual C++ 2019 16.11, or newer): install one, or name it in CXX \
    (or HOST_CXX, CXX_<host triple>), e.g. CXX=clang++-16";

/// How many lines of a compiler's output a failure message quotes.
const QUOTED_LINES: usize = 20;

/// Builds the static library `name` from every `.cpp` file under `src` (also
/// the include root) and the `extra` sources, and prints the cargo directives
/// that link it.
pub fn build(name: &str, src: &Path, extra: &[PathBuf]) {
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let target = cargo_var("TARGET");
    let host = cargo_var("HOST");
    let get = |key: &str| env::var(key).ok();
    let env = Env::new(&target, &host, &get);
    let is_file = |path: &str| Path::new(path).is_file();
    let toolchain = Toolchain::new(&env, &is_file);

    let mut sources = Vec::new();
    collect_sources(src, &mut sources);
    for file in extra {
        sources.push(file.clone());
    }
    let jobs = match env::var("NUM_JOBS") {
        Ok(n) => n.parse::<usize>().unwrap_or(1).max(1),
        Err(_) => 1,
    };
    let units = write_units(&out_dir, name, src, &sources, jobs.min(MAX_UNITS));
    let objects = toolchain.compile(&env, &out_dir, &text(&absolute(src)), &units);
    toolchain.archive(
        &env,
        &is_file,
        &out_dir.join(plan::archive_name(&env.target, name)),
        &objects,
    );

    let family = toolchain.family;
    // Visual C++ objects name their runtime themselves.
    let mut uses_libcxx = false;
    if !family.is_msvc_like() {
        for object in &objects {
            if mentions_libcxx(Path::new(object)) {
                uses_libcxx = true;
                break;
            }
        }
    }
    let runtime_dir = if plan::links_static_libstdcxx(&env, family) {
        library_dir(&toolchain.compiler, "libstdc++.a")
    } else {
        None
    };
    for line in plan::link(
        &env,
        &text(&out_dir),
        name,
        uses_libcxx,
        runtime_dir.as_deref(),
    ) {
        println!("{line}");
    }
    println!("cargo:rerun-if-changed={}", src.display());
    for file in extra {
        println!("cargo:rerun-if-changed={}", file.display());
    }
    for key in env.read() {
        println!("cargo:rerun-if-env-changed={key}");
    }
}

/// The compiler with everything its command lines are made of.
struct Toolchain {
    compiler: Tool,
    family: Family,
    /// The variables the Visual C++ tools need outside a developer prompt.
    vars: Vec<(OsString, OsString)>,
    /// From `CXXFLAGS` and its variants.
    flags: Vec<String>,
    crt_static: bool,
}

impl Toolchain {
    fn new(env: &Env, is_file: &dyn Fn(&str) -> bool) -> Toolchain {
        let mut compiler = plan::compiler(env, is_file);
        let family = Family::identify(&compiler, version_line(&compiler).as_deref());
        let vars = visual_studio_env(env, &mut compiler, family);
        Toolchain {
            compiler,
            family,
            vars,
            flags: env.flags("CXXFLAGS"),
            crt_static: match env::var("CARGO_CFG_TARGET_FEATURE") {
                Ok(features) => plan::contains(&format!(",{features},"), ",crt-static,"),
                Err(_) => false,
            },
        }
    }

    /// The process for a command line, with the toolchain's variables.
    fn command(&self, line: &[String]) -> Command {
        let mut command = Command::new(&line[0]);
        command.args(&line[1..]);
        for (key, value) in &self.vars {
            command.env(key, value);
        }
        command
    }

    /// Compiles the units in parallel and returns their objects; ends the
    /// build when one fails, and passes the compiler's warnings on to cargo.
    fn compile(&self, env: &Env, out_dir: &Path, include: &str, units: &[PathBuf]) -> Vec<String> {
        let mut shown_lines = Vec::with_capacity(units.len());
        let mut commands = Vec::with_capacity(units.len());
        let mut objects = Vec::with_capacity(units.len());
        for source in units {
            let object = text(&source.with_extension(plan::object_extension(self.family)));
            let unit = plan::Unit {
                source: &text(source),
                object: &object,
            };
            let line = plan::compile(
                &self.compiler,
                self.family,
                &env.target,
                self.crt_static,
                &self.flags,
                include,
                &unit,
            );
            commands.push(self.command(&line));
            shown_lines.push(shown(&line));
            objects.push(object);
        }
        let limit = commands.len();
        let mut warnings = String::new();
        let outputs = jobs::run_all(commands, limit);
        for at in 0..outputs.len() {
            let output = match &outputs[at] {
                Ok(output) => output,
                Err(e) => no_compiler(&self.compiler, e),
            };
            let unit_name = match units[at].file_name() {
                Some(name) => name.to_string_lossy().into_owned(),
                None => String::new(),
            };
            let messages = messages(output, &unit_name);
            if !output.status.success() {
                let log = units[at].with_extension("log");
                let _ = fs::write(&log, &messages);
                self.compile_failed(out_dir, &shown_lines[at], &messages, &log);
            }
            warnings.push_str(&messages);
        }
        for line in warnings.lines() {
            println!("cargo:warning={line}");
        }
        objects
    }

    /// Archives the objects into `archive`, or ends the build.
    fn archive(
        &self,
        env: &Env,
        is_file: &dyn Fn(&str) -> bool,
        archive: &Path,
        objects: &[String],
    ) {
        let mut archiver = plan::archiver(env, &self.compiler, self.family, is_file);
        locate_archiver(env, &mut archiver);
        // `ar` adds to an existing archive: start afresh so no stale unit stays.
        let _ = fs::remove_file(archive);
        let line = plan::archive(&archiver, &text(archive), objects);
        match self.command(&line).stdin(Stdio::null()).output() {
            Ok(output) if output.status.success() => {}
            Ok(output) => fail(&format!(
                "the archiver `{}` failed ({}):\n{}\ncommand: {}",
                archiver.program,
                output.status,
                first_lines(&messages(&output, "")),
                shown(&line)
            )),
            Err(e) => fail(&format!(
                "cannot run the archiver `{}` ({e}); name one in AR (or AR_{}, HOST_AR)",
                archiver.program, env.target.triple
            )),
        }
    }

    /// Ends the build after a unit failed: says whether the compiler cannot
    /// compile anything with these flags, or cannot compile C++20, or failed
    /// on the engine, with its first lines and the command.
    fn compile_failed(&self, out_dir: &Path, line: &str, messages: &str, log: &Path) -> ! {
        const TRIVIAL: &str = "int main() { return 0; }\n";
        const CXX20: &str = "#include <concepts>\n#include <span>\n#include <string_view>\n\
            #if !(__cplusplus >= 202002L || (defined(_MSVC_LANG) && _MSVC_LANG >= 202002L))\n\
            #error not C++20\n#endif\n\
            template <std::integral T> consteval T twice(T v) { return v * 2; }\n\
            struct P { int a; int b; };\n\
            int main() { P p{.a = 1, .b = twice(1)}; std::span<int> s(&p.a, 1);\n\
            return std::string_view(\"ab\").starts_with('a') ? int(s.size()) - p.a : 1; }\n";
        let (problem, advice) = if !self.compiles(out_dir, "trivial", TRIVIAL) {
            (
                "it cannot compile even a trivial program with these flags",
                "check the flags above (from CXXFLAGS and its variants, or the compiler variable)",
            )
        } else if !self.compiles(out_dir, "cxx20", CXX20) {
            ("it runs but does not compile C++20", NEEDS)
        } else {
            (
                "it failed to compile the engine",
                "unless the flags above cause it, please report it to tivora with this output",
            )
        };
        fail(&format!(
            "the C++ compiler `{}`{}: {problem}. Its first lines:\n{}\n\
             command: {}\n(all its output: {})\n{advice}",
            self.compiler.program,
            version_suffix(&self.compiler),
            first_lines(messages),
            line,
            log.display()
        ))
    }

    /// Whether the compiler checks `program` without an error, with the flags
    /// of the build but without a wrapper. True when the check itself cannot
    /// run, so that the compiler's own messages are what the user reads.
    fn compiles(&self, out_dir: &Path, name: &str, program: &str) -> bool {
        let source = out_dir.join(format!("probe_{name}.cpp"));
        if fs::write(&source, program).is_err() {
            return true;
        }
        let mut bare = self.compiler.clone();
        bare.wrapper = None;
        let line = plan::syntax_check(&bare, self.family, &self.flags, &text(&source));
        let mut probe = self.command(&line);
        probe
            .stdin(Stdio::null())
            .stdout(Stdio::null())
            .stderr(Stdio::null());
        match probe.status() {
            Ok(status) => status.success(),
            Err(_) => true,
        }
    }
}

/// A variable that cargo sets for every build script.
fn cargo_var(key: &str) -> String {
    env::var(key).unwrap_or_else(|_| fail(&format!("{key} is not set: run this through cargo")))
}

/// The first line the compiler prints for `--version` (run without its
/// wrapper), or None when it cannot run or for `cl.exe`, which has no such
/// option and is told by its name.
fn version_line(tool: &Tool) -> Option<String> {
    if plan::stem(&tool.program) == "cl" {
        return None;
    }
    let output = ask(tool, "--version")?;
    let stdout = String::from_utf8_lossy(&output.stdout);
    let first = stdout.lines().next()?;
    Some(first.to_string())
}

/// The folder in which the compiler finds library `file` (`-print-file-name`),
/// when it names one rather than answering the bare name back.
fn library_dir(tool: &Tool, file: &str) -> Option<String> {
    let output = ask(tool, &format!("-print-file-name={file}"))?;
    let path = String::from_utf8(output.stdout).ok()?;
    let dir = Path::new(path.trim()).parent()?;
    if output.status.success() && dir.is_absolute() {
        Some(text(dir))
    } else {
        None
    }
}

/// What the compiler (without its wrapper) answers to one question, its
/// errors discarded; None when it cannot run.
fn ask(tool: &Tool, question: &str) -> Option<Output> {
    Command::new(&tool.program)
        .args(&tool.args)
        .arg(question)
        .stdin(Stdio::null())
        .stderr(Stdio::null())
        .output()
        .ok()
}

/// The environment the Visual C++ tools need (`PATH`, `INCLUDE`, `LIB`) when
/// the build does not run in a developer prompt: found in the Visual Studio
/// installation, as Rust's other C++ dependencies find it. Replaces a bare
/// `cl.exe` by the one found there.
#[cfg(all(windows, target_env = "msvc"))]
fn visual_studio_env(env: &Env, compiler: &mut Tool, family: Family) -> Vec<(OsString, OsString)> {
    if !env.target.is_msvc() || !family.is_msvc_like() || env.var("INCLUDE").is_some() {
        return Vec::new();
    }
    let Some(found) = find_msvc_tools::find_tool(env.target.triple, "cl.exe") else {
        return Vec::new();
    };
    if compiler.program.eq_ignore_ascii_case("cl.exe") {
        compiler.program = text(found.path());
    }
    let mut vars = Vec::new();
    for (key, value) in found.env() {
        vars.push((key.clone(), value.clone()));
    }
    vars
}

#[cfg(not(all(windows, target_env = "msvc")))]
fn visual_studio_env(_: &Env, _: &mut Tool, _: Family) -> Vec<(OsString, OsString)> {
    Vec::new()
}

/// A bare `lib.exe` replaced by the one of the Visual Studio installation.
#[cfg(all(windows, target_env = "msvc"))]
fn locate_archiver(env: &Env, archiver: &mut Tool) {
    if env.target.is_msvc() && archiver.program.eq_ignore_ascii_case("lib.exe") {
        if let Some(found) = find_msvc_tools::find_tool(env.target.triple, "lib.exe") {
            archiver.program = text(found.path());
        }
    }
}

#[cfg(not(all(windows, target_env = "msvc")))]
fn locate_archiver(_: &Env, _: &mut Tool) {}

/// What a compiler printed, standard output first (where `cl.exe` writes its
/// diagnostics), without the line on which `cl.exe` names the file it compiles.
fn messages(output: &Output, unit_name: &str) -> String {
    let mut text = String::new();
    for stream in [&output.stdout, &output.stderr] {
        for line in String::from_utf8_lossy(stream).lines() {
            if !unit_name.is_empty() && line.trim() == unit_name {
                continue;
            }
            text.push_str(line);
            text.push('\n');
        }
    }
    text
}

/// Whether an object file names libc++'s standard library (`std::__1`, which
/// mangles as `NSt3__1`), so that its runtime is what must be linked.
fn mentions_libcxx(object: &Path) -> bool {
    match fs::read(object) {
        Ok(bytes) => plan::contains_bytes(&bytes, b"NSt3__1"),
        Err(_) => false,
    }
}

/// Ends the build when the compiler cannot be started.
fn no_compiler(compiler: &Tool, e: &io::Error) -> ! {
    let problem = if e.kind() == io::ErrorKind::NotFound {
        "not found".to_string()
    } else {
        e.to_string()
    };
    let program = compiler.wrapper.as_ref().unwrap_or(&compiler.program);
    fail(&format!(
        "the C++ compiler `{program}`{}: {problem}.\n{NEEDS}",
        version_suffix(compiler)
    ))
}

/// ` (first line of --version)`, or nothing.
fn version_suffix(compiler: &Tool) -> String {
    match version_line(compiler) {
        Some(line) if !line.is_empty() => format!(" ({line})"),
        _ => String::new(),
    }
}

fn first_lines(messages: &str) -> String {
    let mut shown = String::new();
    let mut count = 0;
    for line in messages.lines() {
        count += 1;
        if count > QUOTED_LINES {
            shown.push_str("  ...\n");
            break;
        }
        shown.push_str("  ");
        shown.push_str(line);
        shown.push('\n');
    }
    shown.trim_end().to_string()
}

/// A command line as a shell would take it back.
fn shown(line: &[String]) -> String {
    let mut text = String::new();
    for word in line {
        if !text.is_empty() {
            text.push(' ');
        }
        if word.is_empty() || plan::contains(word, " ") || plan::contains(word, "'") {
            text.push('\'');
            text.push_str(word);
            text.push('\'');
        } else {
            text.push_str(word);
        }
    }
    text
}

/// What a source costs to compile besides its size, in bytes of source: the
/// headers and template instantiations it adds to its unit. By size alone, the
/// first of two units took 11% more compile instructions than the second;
/// with this weight the two are within 3%.
const FILE_WEIGHT: u64 = 4096;

/// What each code template (`quote<"...">`, `quote_into<"...">`) adds, in bytes
/// of source: the compiler lexes its text and instantiates its splicing where
/// it is written, and the emitting code around it is heavier than the rest. By
/// size alone, the unit holding the derive families took 57% more compile
/// instructions than the other.
const TEMPLATE_WEIGHT: u64 = 2400;

/// The weight of one source: its size, `FILE_WEIGHT` and its templates.
fn source_weight(text: &[u8]) -> u64 {
    let mut templates = 0;
    for at in 0..text.len() {
        let rest = &text[at..];
        if rest.starts_with(b"quote<\"") || rest.starts_with(b"quote_into<\"") {
            templates += 1;
        }
    }
    text.len() as u64 + FILE_WEIGHT + TEMPLATE_WEIGHT * templates
}

/// Writes `units` translation units that include the sources in order, each
/// cut where the running weight (`source_weight`) passes its share of
/// the total. A source under `src` is included by its path from there (the
/// include root), others by their absolute path, with `/` in either case, so
/// that the lines are the same on every machine and every compiler takes them.
/// A unit is rewritten only when its text changes.
fn write_units(
    out_dir: &Path,
    name: &str,
    src: &Path,
    sources: &[PathBuf],
    units: usize,
) -> Vec<PathBuf> {
    let mut weights = Vec::with_capacity(sources.len());
    let mut total = 0;
    for file in sources {
        let weight = source_weight(&ok(fs::read(file), file));
        weights.push(weight);
        total += weight;
    }
    let units = units.min(sources.len()).max(1) as u64;
    let mut texts = Vec::with_capacity(units as usize);
    for _ in 0..units {
        texts.push(String::new());
    }
    let mut done = 0;
    for at in 0..sources.len() {
        let (file, weight) = (&sources[at], weights[at]);
        // The unit in which the middle of this file falls.
        let unit = (((done + weight / 2) * units) / total.max(1)).min(units - 1);
        done += weight;
        let path = match file.strip_prefix(src) {
            Ok(inside) => text(inside),
            Err(_) => text(&absolute(file)),
        };
        let text = &mut texts[unit as usize];
        text.push_str("#include \"");
        for c in path.chars() {
            text.push(if c == '\\' { '/' } else { c });
        }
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
        } else if path.extension() == Some(std::ffi::OsStr::new("cpp")) {
            let mut at = out.len();
            while at > 0 && out[at - 1] > path {
                at -= 1;
            }
            out.insert(at, path);
        }
    }
}

/// The path from the root, without resolving links: unlike
/// `fs::canonicalize`, never a `\\?\` path, which Visual C++ does not take.
fn absolute(path: &Path) -> PathBuf {
    ok(std::path::absolute(path), path)
}

/// A path as the command lines carry it; the build stops on one that is not
/// Unicode.
fn text(path: &Path) -> String {
    match path.to_str() {
        Some(text) => text.to_string(),
        None => fail(&format!("{}: the path is not Unicode", path.display())),
    }
}

/// The value of an I/O step, or the end of the build naming what it was on.
fn ok<T>(result: io::Result<T>, on: &Path) -> T {
    match result {
        Ok(value) => value,
        Err(e) => io_failed(&e, on),
    }
}

fn io_failed(e: &io::Error, on: &Path) -> ! {
    fail(&format!("{}: {e}", on.display()))
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1)
}
