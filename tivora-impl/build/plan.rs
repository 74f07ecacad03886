//! What the build runs, decided from the target, the compiler's identity and
//! the environment alone: no process is started and no file is touched here,
//! so every decision can be checked by a table (`tests/build_plan.rs`).
//!
//! The environment follows the conventions of the `cc` crate, which Rust users
//! set once for all their C and C++ dependencies. A variable `V` is looked up
//! as `V_<target>`, `V_<target with underscores>`, `HOST_V` (`TARGET_V` when
//! cross compiling), then `V`; the first that is set wins, except for flags,
//! which are all applied, the most general first. A proc macro is built for the
//! host, so variables meant only for the target of a cross build never reach it.

use std::cell::RefCell;

/// Wrappers that a compiler variable may put before the compiler
/// (`CXX="sccache clang++"`).
const WRAPPERS: [&str; 7] = [
    "ccache",
    "distcc",
    "sccache",
    "icecc",
    "cachepot",
    "buildcache",
    "kache",
];

/// Wrappers named in `RUSTC_WRAPPER` that also cache C++ compiles.
const RUSTC_WRAPPERS: [&str; 4] = ["sccache", "cachepot", "buildcache", "kache"];

/// The environment of one build: the target, the host and a view of the
/// variables that remembers every name it was asked for, so that cargo can be
/// told to rerun the build when one of them changes.
pub struct Env<'a> {
    pub target: Target<'a>,
    cross: bool,
    get: &'a dyn Fn(&str) -> Option<String>,
    read: RefCell<Vec<String>>,
}

impl<'a> Env<'a> {
    pub fn new(target: &'a str, host: &'a str, get: &'a dyn Fn(&str) -> Option<String>) -> Env<'a> {
        Env {
            target: Target::new(target),
            cross: target != host,
            get,
            read: RefCell::new(Vec::new()),
        }
    }

    /// The variable's value (possibly empty), remembered as read.
    pub fn var(&self, name: &str) -> Option<String> {
        let mut read = self.read.borrow_mut();
        if !contains_string(&read, name) {
            read.push(name.to_string());
        }
        (self.get)(name)
    }

    /// The names `name` is looked up under, the most specific first.
    fn names(&self, name: &str) -> Vec<String> {
        let triple = self.target.triple;
        let mut underscored = String::with_capacity(triple.len());
        for c in triple.chars() {
            underscored.push(if c == '-' || c == '.' { '_' } else { c });
        }
        let kind = if self.cross { "TARGET" } else { "HOST" };
        vec![
            format!("{name}_{triple}"),
            format!("{name}_{underscored}"),
            format!("{kind}_{name}"),
            name.to_string(),
        ]
    }

    /// The first of the names of `name` that is set.
    pub fn lookup(&self, name: &str) -> Option<String> {
        for key in &self.names(name) {
            if let Some(value) = self.var(key) {
                return Some(value);
            }
        }
        None
    }

    /// The flags of every name of `name`, the most general first, so that a
    /// flag for this target comes last and wins over a general one.
    pub fn flags(&self, name: &str) -> Vec<String> {
        let mut flags = Vec::new();
        let names = self.names(name);
        for at in (0..names.len()).rev() {
            if let Some(value) = self.var(&names[at]) {
                for flag in value.split_whitespace() {
                    flags.push(flag.to_string());
                }
            }
        }
        flags
    }

    /// Every variable read so far, in the order first read.
    pub fn read(&self) -> Vec<String> {
        self.read.borrow().clone()
    }
}

/// The parts of a target triple the build depends on.
#[derive(Clone, Copy)]
pub struct Target<'a> {
    pub triple: &'a str,
    arch: &'a str,
    vendor: &'a str,
    rest: &'a str,
}

impl<'a> Target<'a> {
    pub fn new(triple: &'a str) -> Target<'a> {
        let mut parts = triple.splitn(3, '-');
        Target {
            triple,
            arch: parts.next().unwrap_or(""),
            vendor: parts.next().unwrap_or(""),
            rest: parts.next().unwrap_or(""),
        }
    }

    /// `*-windows-msvc`: the Visual C++ toolchain and its object format.
    pub fn is_msvc(&self) -> bool {
        self.rest.ends_with("msvc")
    }

    pub fn is_windows(&self) -> bool {
        self.rest.starts_with("windows")
    }

    pub fn is_apple(&self) -> bool {
        self.vendor == "apple"
    }

    /// Systems whose own C++ runtime is libc++.
    fn uses_libcxx(&self) -> bool {
        self.is_apple() || self.rest.starts_with("freebsd") || self.rest.starts_with("openbsd")
    }

    fn is_android(&self) -> bool {
        contains(self.rest, "android")
    }

    /// ELF targets, where position-independent code, symbol visibility and the
    /// PLT are a compiler's concern.
    fn is_elf(&self) -> bool {
        !self.is_windows() && !self.is_apple() && !self.arch.starts_with("wasm")
    }
}

/// A program to run, as an environment variable names it: an optional
/// wrapper (`sccache`), the program, and arguments that come with it
/// (`CXX="gcc -m64"`).
#[derive(Clone, Debug, PartialEq)]
pub struct Tool {
    pub wrapper: Option<String>,
    pub program: String,
    pub args: Vec<String>,
}

impl Tool {
    fn plain(program: &str) -> Tool {
        Tool {
            wrapper: None,
            program: program.to_string(),
            args: Vec::new(),
        }
    }

    /// Reads a variable's value: the whole value when it names an existing
    /// file (a path with spaces), else words split at whitespace, the first
    /// being a known wrapper or the program.
    fn parse(value: &str, is_file: &dyn Fn(&str) -> bool) -> Option<Tool> {
        let value = value.trim();
        if value.is_empty() {
            return None;
        }
        if is_file(value) {
            return Some(Tool::plain(value));
        }
        let mut words = value.split_whitespace();
        let mut tool = Tool::plain(words.next()?);
        if is_one_of(&tool.program, &WRAPPERS) {
            if let Some(program) = words.next() {
                tool.wrapper = Some(tool.program);
                tool.program = program.to_string();
            }
        }
        for word in words {
            tool.args.push(word.to_string());
        }
        Some(tool)
    }

    /// The command line: wrapper, program, then the tool's own arguments.
    fn command(&self) -> Vec<String> {
        let mut command = Vec::with_capacity(self.args.len() + 16);
        if let Some(wrapper) = &self.wrapper {
            command.push(wrapper.clone());
        }
        command.push(self.program.clone());
        push_strings(&mut command, &self.args);
        command
    }
}

/// The file name of a program without directories, `.exe` and a version
/// suffix, in lower case: `/usr/bin/clang-cl-14` is `clang-cl`.
pub fn stem(program: &str) -> String {
    let start = match last_separator(program) {
        Some(at) => at + 1,
        None => 0,
    };
    let mut name = program[start..].to_ascii_lowercase();
    if name.ends_with(".exe") {
        name.truncate(name.len() - 4);
    }
    // Drop `-14`, `.1` and the like while what follows the last `-` or `.`
    // is a number.
    loop {
        let bytes = name.as_bytes();
        let mut at = bytes.len();
        while at > 0 && bytes[at - 1].is_ascii_digit() {
            at -= 1;
        }
        if at == bytes.len() || at < 2 || (bytes[at - 1] != b'-' && bytes[at - 1] != b'.') {
            return name;
        }
        name.truncate(at - 1);
    }
}

/// Where the directories of a path end: its last `/` or `\`.
fn last_separator(path: &str) -> Option<usize> {
    let bytes = path.as_bytes();
    let mut at = bytes.len();
    while at > 0 {
        at -= 1;
        if bytes[at] == b'/' || bytes[at] == b'\\' {
            return Some(at);
        }
    }
    None
}

/// Whether `text` has `word` among its whitespace-separated words.
fn has_word(text: &str, word: &str) -> bool {
    for each in text.split_whitespace() {
        if each == word {
            return true;
        }
    }
    false
}

fn is_one_of(program: &str, names: &[&str]) -> bool {
    let stem = stem(program);
    for name in names {
        if *name == stem {
            return true;
        }
    }
    false
}

/// Whether `text` holds `part` (a plain loop: this code is compiled before
/// every clean build's C++, and the standard search is costly to compile).
pub fn contains(text: &str, part: &str) -> bool {
    contains_bytes(text.as_bytes(), part.as_bytes())
}

/// Whether `bytes` hold `part` anywhere.
pub fn contains_bytes(bytes: &[u8], part: &[u8]) -> bool {
    let mut at = 0;
    while at + part.len() <= bytes.len() {
        if &bytes[at..at + part.len()] == part {
            return true;
        }
        at += 1;
    }
    false
}

fn contains_string(list: &[String], item: &str) -> bool {
    for entry in list {
        if entry == item {
            return true;
        }
    }
    false
}

fn push_strings(command: &mut Vec<String>, words: &[String]) {
    for word in words {
        command.push(word.clone());
    }
}

/// The C++ compiler: from the environment, else the platform's own.
/// `is_file` tells whether a path names an existing file.
pub fn compiler(env: &Env, is_file: &dyn Fn(&str) -> bool) -> Tool {
    let mut tool = match env
        .lookup("CXX")
        .and_then(|value| Tool::parse(&value, is_file))
    {
        Some(tool) => tool,
        None => Tool::plain(default_compiler(env)),
    };
    if tool.wrapper.is_none() {
        if let Some(wrapper) = env.var("RUSTC_WRAPPER") {
            if is_one_of(&wrapper, &RUSTC_WRAPPERS) {
                tool.wrapper = Some(wrapper);
            }
        }
    }
    tool
}

fn default_compiler(env: &Env) -> &'static str {
    let target = &env.target;
    if target.is_msvc() {
        "cl.exe"
    } else if target.is_windows() && target.arch == "x86_64" && env.cross {
        "x86_64-w64-mingw32-g++"
    } else if target.is_windows() {
        "g++"
    } else {
        "c++"
    }
}

/// The kinds of compiler driver the build knows the flags of.
#[derive(Clone, Copy, Debug, PartialEq)]
pub enum Family {
    Gcc,
    Clang,
    AppleClang,
    /// Microsoft's `cl.exe`.
    Msvc,
    /// Clang with `cl.exe`'s command line.
    ClangCl,
}

impl Family {
    /// Whether the driver takes `cl.exe`'s command line.
    pub fn is_msvc_like(self) -> bool {
        matches!(self, Family::Msvc | Family::ClangCl)
    }

    /// The family of `tool`: by name for the `cl.exe` command lines (whose
    /// `--version` is not a reliable question), else by the first line that
    /// `--version` printed (None when it could not run).
    pub fn identify(tool: &Tool, version: Option<&str>) -> Family {
        match stem(&tool.program).as_str() {
            "cl" => return Family::Msvc,
            "clang-cl" => return Family::ClangCl,
            _ => {}
        }
        let version = version.unwrap_or("");
        if version.starts_with("Apple clang") {
            Family::AppleClang
        } else if has_word(version, "clang") {
            Family::Clang
        } else {
            Family::Gcc
        }
    }
}

/// The optimisation level. The engine is optimised in every profile, since it
/// runs inside rustc on every build of a user crate. With g++ 12, `-O1` costs
/// 10-20% more to compile than `-O0` and expands seven times faster, within 3%
/// of `-O2` (which costs 40% more); `-Og` compiles faster than both but
/// expands a third slower.
const GNU_FLAGS: [&str; 5] = ["-std=c++20", "-O1", "-pipe", "-Wall", "-Wextra"];

/// On ELF targets: position-independent code for the shared library rustc
/// links the proc macro into; hidden visibility, so that calls inside the
/// engine go direct (nothing outside the library links to it but its own Rust
/// side); calls into the C++ runtime through the GOT (rustc links with `-z
/// now`, which resolves them at load anyway).
const ELF_FLAGS: [&str; 3] = ["-fPIC", "-fvisibility=hidden", "-fno-plt"];

/// Passes of g++'s `-O1` that cost compile time but gain the engine nothing
/// measurable at run time (together about 8% of the compile's instructions;
/// the last two, 1.6% of a two-unit build, leave the expansion's instruction
/// count within 0.2%). Without points-to analysis, `-Wmaybe-uninitialized`
/// reports variables it can no longer follow; the engine's own tests build with
/// the whole of `-O1` and that warning as an error. Clang knows none of these
/// flags by these names; g++ knows them from version 11.
const GCC_FLAGS: [&str; 8] = [
    "-fno-tree-pta",
    "-fno-tree-dse",
    "-fno-dse",
    "-fno-if-conversion",
    "-fno-if-conversion2",
    "-fno-ipa-modref",
    "-fno-tree-bit-ccp",
    "-Wno-maybe-uninitialized",
];

/// `cl.exe`'s dialect: C++20 in its conforming mode, exceptions that
/// `extern "C"` functions do not throw (the engine's entry point catches
/// everything), sources read as UTF-8, `__cplusplus` telling the truth,
/// warnings at the level of g++'s `-Wall -Wextra`, and the object format
/// without the 65,279-section limit (a unit at `/Od` has some 16,000 sections;
/// `cl.exe` stops at the limit, clang-cl switches format by itself). `/O1`, as
/// `-O1` for g++: with clang-cl it expands 12 times faster than `/Od` for 2.9
/// times its compile time, and `/O2` costs a third more compile time again.
const MSVC_FLAGS: [&str; 9] = [
    "/nologo",
    "/std:c++20",
    "/permissive-",
    "/Zc:__cplusplus",
    "/EHsc",
    "/O1",
    "/W4",
    "/utf-8",
    "/bigobj",
];

/// How one translation unit is compiled.
pub struct Unit<'a> {
    pub source: &'a str,
    pub object: &'a str,
}

/// The compiler's command line for `unit`: the tool's own words, our flags,
/// the include root, the flags of the environment (which may override ours),
/// then the unit.
pub fn compile(
    tool: &Tool,
    family: Family,
    target: &Target,
    crt_static: bool,
    flags: &[String],
    include: &str,
    unit: &Unit,
) -> Vec<String> {
    let mut command = tool.command();
    if family.is_msvc_like() {
        push_all(&mut command, &MSVC_FLAGS);
        // The C runtime must be the one rustc links: the DLL unless the
        // target asks for `crt-static`.
        command.push(if crt_static { "/MT" } else { "/MD" }.to_string());
        command.push(format!("/I{include}"));
        push_strings(&mut command, flags);
        command.push("/c".to_string());
        command.push(format!("/Fo{}", unit.object));
        push_source(&mut command, family, unit.source);
    } else {
        push_all(&mut command, &GNU_FLAGS);
        if target.is_elf() {
            push_all(&mut command, &ELF_FLAGS);
        } else if target.is_apple() {
            command.push("-fvisibility=hidden".to_string());
        }
        if family == Family::Gcc {
            push_all(&mut command, &GCC_FLAGS);
        }
        command.push("-I".to_string());
        command.push(include.to_string());
        push_strings(&mut command, flags);
        command.push("-c".to_string());
        command.push(unit.source.to_string());
        command.push("-o".to_string());
        command.push(unit.object.to_string());
    }
    command
}

/// The command that checks whether the compiler takes C++20 at all (a syntax
/// check of `source`), with the same tool and flags as the engine's units.
pub fn syntax_check(tool: &Tool, family: Family, flags: &[String], source: &str) -> Vec<String> {
    let mut command = tool.command();
    if family.is_msvc_like() {
        push_all(&mut command, &MSVC_FLAGS[..5]);
        push_strings(&mut command, flags);
        command.push("/Zs".to_string());
        push_source(&mut command, family, source);
    } else {
        push_all(&mut command, &["-std=c++20", "-fsyntax-only"]);
        push_strings(&mut command, flags);
        command.push(source.to_string());
    }
    command
}

/// The source file last: after `--` for clang-cl, which would otherwise read a
/// Unix path (`/usr/...`) as an option.
fn push_source(command: &mut Vec<String>, family: Family, source: &str) {
    if family == Family::ClangCl {
        command.push("--".to_string());
    }
    command.push(source.to_string());
}

fn push_all(command: &mut Vec<String>, flags: &[&str]) {
    for flag in flags {
        command.push(flag.to_string());
    }
}

/// The object file's extension for the compiler's family.
pub fn object_extension(family: Family) -> &'static str {
    if family.is_msvc_like() {
        "obj"
    } else {
        "o"
    }
}

/// The archive's file name for library `name`, as rustc looks for it.
pub fn archive_name(target: &Target, name: &str) -> String {
    if target.is_msvc() {
        format!("{name}.lib")
    } else {
        format!("lib{name}.a")
    }
}

/// The archiver: from `AR` and its variants, else the compiler's own
/// (`lib.exe` with `cl.exe`, `llvm-lib` beside `clang-cl`), else `ar`.
/// `is_file` tells whether a path names an existing file.
pub fn archiver(
    env: &Env,
    compiler: &Tool,
    family: Family,
    is_file: &dyn Fn(&str) -> bool,
) -> Tool {
    if let Some(tool) = env
        .lookup("AR")
        .and_then(|value| Tool::parse(&value, is_file))
    {
        return tool;
    }
    if family == Family::ClangCl {
        let program = &compiler.program;
        if let Some(at) = last_separator(program) {
            let exe = if program.to_ascii_lowercase().ends_with(".exe") {
                ".exe"
            } else {
                ""
            };
            let beside = format!("{}llvm-lib{exe}", &program[..=at]);
            if is_file(&beside) {
                return Tool::plain(&beside);
            }
        }
    }
    if env.target.is_msvc() {
        Tool::plain("lib.exe")
    } else {
        Tool::plain("ar")
    }
}

/// The archiver's command line, `lib.exe`'s dialect for archivers named like it
/// (`lib`, `llvm-lib`), else `ar`'s (which adds to an existing archive: the
/// caller removes it first).
pub fn archive(archiver: &Tool, archive: &str, objects: &[String]) -> Vec<String> {
    let mut command = archiver.command();
    if stem(&archiver.program).ends_with("lib") {
        command.push("/NOLOGO".to_string());
        command.push(format!("/OUT:{archive}"));
    } else {
        command.push("crs".to_string());
        command.push(archive.to_string());
    }
    push_strings(&mut command, objects);
    command
}

/// What cargo is told to link: the engine's archive from `out_dir`, and the C++
/// runtime. `engine_uses_libcxx` says whether the engine's objects were
/// compiled against libc++ (whose names live in `std::__1`); `runtime_dir` is
/// where the compiler keeps its static libstdc++, searched when that is what is
/// linked, so that the library matches the headers the engine was compiled with.
pub fn link(
    env: &Env,
    out_dir: &str,
    name: &str,
    engine_uses_libcxx: bool,
    runtime_dir: Option<&str>,
) -> Vec<String> {
    let mut lines = vec![
        format!("cargo:rustc-link-search=native={out_dir}"),
        format!("cargo:rustc-link-lib=static={name}"),
    ];
    if let Some(runtime) = runtime(env, engine_uses_libcxx) {
        if runtime == STATIC_LIBSTDCXX {
            if let Some(dir) = runtime_dir {
                lines.push(format!("cargo:rustc-link-search=native={dir}"));
            }
        }
        lines.push(format!("cargo:rustc-link-lib={runtime}"));
    }
    lines
}

/// Whether the build links the static libstdc++ unless told otherwise, so that
/// the caller can ask the compiler where it is.
pub fn links_static_libstdcxx(env: &Env, family: Family) -> bool {
    env.target.is_windows()
        && !family.is_msvc_like()
        && runtime(env, false).as_deref() == Some(STATIC_LIBSTDCXX)
}

/// The static libstdc++, which rustc takes from the linker's search path when
/// it links the final library rather than bundling it into an rlib.
const STATIC_LIBSTDCXX: &str = "static:-bundle=stdc++";

/// The C++ runtime to link, as `rustc-link-lib` takes it: `CXXSTDLIB` and its
/// variants (empty: none; a value may name its kind, `static=stdc++`), else
/// none with Visual C++ (its objects name their runtime themselves), the
/// static libstdc++ on Windows with the GNU toolchain (a proc macro loaded by
/// rustc cannot count on finding the compiler's DLLs), libc++ where the
/// system or the engine's objects use it, else libstdc++.
fn runtime(env: &Env, engine_uses_libcxx: bool) -> Option<String> {
    let target = &env.target;
    if let Some(value) = env.lookup("CXXSTDLIB") {
        let value = value.trim();
        return if value.is_empty() {
            None
        } else {
            Some(value.to_string())
        };
    }
    let runtime = if target.is_msvc() {
        return None;
    } else if target.is_android() {
        "c++_shared"
    } else if engine_uses_libcxx || target.uses_libcxx() {
        "c++"
    } else if target.is_windows() {
        STATIC_LIBSTDCXX
    } else {
        "stdc++"
    };
    Some(runtime.to_string())
}
