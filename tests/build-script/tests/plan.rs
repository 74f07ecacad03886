//! The build script's decisions for each toolchain and environment: which
//! compiler runs with which flags, how the archive is made, and what cargo is
//! told to link. Every decision is a function of the target, the compiler's
//! identity and the environment, so each row states them and the exact result.

use tivora_build_script::plan::{self, Env, Family, Tool, Unit};

const LINUX: &str = "x86_64-unknown-linux-gnu";
const MSVC: &str = "x86_64-pc-windows-msvc";
const MINGW: &str = "x86_64-pc-windows-gnu";
const MAC: &str = "aarch64-apple-darwin";

/// g++'s `-O1` passes the build turns off, after the common flags.
const GCC_ONLY: &str = "-fno-tree-pta -fno-tree-dse -fno-dse -fno-if-conversion \
    -fno-if-conversion2 -fno-ipa-modref -fno-tree-bit-ccp -Wno-maybe-uninitialized";
const GNU: &str = "-std=c++20 -O1 -pipe -Wall -Wextra";
const ELF: &str = "-fPIC -fvisibility=hidden -fno-plt";
const CL: &str = "/nologo /std:c++20 /permissive- /Zc:__cplusplus /EHsc /O1 /W4 /utf-8 /bigobj";

/// One build: the target (also the host), the environment, the first line of
/// the compiler's `--version`, the files that exist, and whether the engine's
/// objects name libc++.
struct Setup {
    target: &'static str,
    host: &'static str,
    vars: &'static [(&'static str, &'static str)],
    version: Option<&'static str>,
    files: &'static [&'static str],
    libcxx: bool,
    crt_static: bool,
}

const fn host(target: &'static str, vars: &'static [(&'static str, &'static str)]) -> Setup {
    Setup {
        target,
        host: target,
        vars,
        version: Some("g++ (Debian 12.2.0-14) 12.2.0"),
        files: &[],
        libcxx: false,
        crt_static: false,
    }
}

/// What the build script does for a setup, each command as one line.
struct Decided {
    compiler: Tool,
    compile: String,
    archive: String,
    link: Vec<String>,
    read: Vec<String>,
}

fn decide(setup: &Setup) -> Decided {
    let get = |key: &str| {
        let found = setup.vars.iter().find(|(name, _)| *name == key);
        found.map(|(_, value)| value.to_string())
    };
    let is_file = |path: &str| setup.files.contains(&path);
    let env = Env::new(setup.target, setup.host, &get);
    let compiler = plan::compiler(&env, &is_file);
    let family = Family::identify(&compiler, setup.version);
    let flags = env.flags("CXXFLAGS");
    let object = format!("u.{}", plan::object_extension(family));
    let unit = Unit {
        source: "u.cpp",
        object: &object,
    };
    let compile = plan::compile(
        &compiler,
        family,
        &env.target,
        setup.crt_static,
        &flags,
        "/inc",
        &unit,
    );
    let archiver = plan::archiver(&env, &compiler, family, &is_file);
    let name = format!("/out/{}", plan::archive_name(&env.target, "tivora_engine"));
    let archive = plan::archive(&archiver, &name, &[object]);
    Decided {
        compiler,
        compile: compile.join(" "),
        archive: archive.join(" "),
        link: plan::link(&env, "/out", "tivora_engine", setup.libcxx, None),
        read: env.read(),
    }
}

fn link(runtime: Option<&str>) -> Vec<String> {
    let mut lines = vec![
        "cargo:rustc-link-search=native=/out".to_string(),
        "cargo:rustc-link-lib=static=tivora_engine".to_string(),
    ];
    if let Some(runtime) = runtime {
        lines.push(format!("cargo:rustc-link-lib={runtime}"));
    }
    lines
}

/// The exact command lines and link directives of each toolchain.
#[test]
fn each_toolchain_gets_its_own_command_lines() {
    struct Row {
        what: &'static str,
        setup: Setup,
        compile: String,
        archive: &'static str,
        runtime: Option<&'static str>,
    }
    let rows = [
        Row {
            what: "g++ on Linux, nothing set",
            setup: host(LINUX, &[]),
            compile: format!("c++ {GNU} {ELF} {GCC_ONLY} -I /inc -c u.cpp -o u.o"),
            archive: "ar crs /out/libtivora_engine.a u.o",
            runtime: Some("stdc++"),
        },
        Row {
            what: "clang++ with libc++ on Linux",
            setup: Setup {
                version: Some("Debian clang version 14.0.6"),
                libcxx: true,
                ..host(
                    LINUX,
                    &[("CXX", "clang++-14"), ("CXXFLAGS", "-stdlib=libc++")],
                )
            },
            compile: format!("clang++-14 {GNU} {ELF} -I /inc -stdlib=libc++ -c u.cpp -o u.o"),
            archive: "ar crs /out/libtivora_engine.a u.o",
            runtime: Some("c++"),
        },
        Row {
            what: "Apple clang on macOS: no ELF-only flags, libc++",
            setup: Setup {
                version: Some("Apple clang version 14.0.3 (clang-1403.0.22.14.1)"),
                ..host(MAC, &[])
            },
            compile: format!("c++ {GNU} -fvisibility=hidden -I /inc -c u.cpp -o u.o"),
            archive: "ar crs /out/libtivora_engine.a u.o",
            runtime: Some("c++"),
        },
        Row {
            what: "mingw-w64 g++ on Windows: no ELF-only flags, the static libstdc++",
            setup: Setup {
                version: Some("g++.exe (Rev2, Built by MSYS2 project) 13.2.0"),
                ..host(MINGW, &[])
            },
            compile: format!("g++ {GNU} {GCC_ONLY} -I /inc -c u.cpp -o u.o"),
            archive: "ar crs /out/libtivora_engine.a u.o",
            runtime: Some("static:-bundle=stdc++"),
        },
        Row {
            what: "cl.exe on Windows: its own dialect, lib.exe, no runtime named",
            setup: Setup {
                version: None,
                ..host(MSVC, &[])
            },
            compile: format!("cl.exe {CL} /MD /I/inc /c /Fou.obj u.cpp"),
            archive: "lib.exe /NOLOGO /OUT:/out/tivora_engine.lib u.obj",
            runtime: None,
        },
        Row {
            what: "clang-cl with a static C runtime, llvm-lib beside it",
            setup: Setup {
                version: Some("clang version 17.0.3"),
                files: &["C:\\LLVM\\bin\\llvm-lib.exe"],
                crt_static: true,
                ..host(MSVC, &[("CXX", "C:\\LLVM\\bin\\clang-cl.exe")])
            },
            compile: format!("C:\\LLVM\\bin\\clang-cl.exe {CL} /MT /I/inc /c /Fou.obj -- u.cpp"),
            archive: "C:\\LLVM\\bin\\llvm-lib.exe /NOLOGO /OUT:/out/tivora_engine.lib u.obj",
            runtime: None,
        },
        Row {
            what: "clang-cl without llvm-lib beside it: lib.exe",
            setup: Setup {
                version: Some("clang version 14.0.6"),
                ..host(MSVC, &[("CXX", "clang-cl")])
            },
            compile: format!("clang-cl {CL} /MD /I/inc /c /Fou.obj -- u.cpp"),
            archive: "lib.exe /NOLOGO /OUT:/out/tivora_engine.lib u.obj",
            runtime: None,
        },
    ];
    for row in rows {
        let decided = decide(&row.setup);
        assert_eq!(decided.compile, row.compile, "{}", row.what);
        assert_eq!(decided.archive, row.archive, "{}", row.what);
        assert_eq!(decided.link, link(row.runtime), "{}", row.what);
    }
}

/// Which variable names the compiler, archiver and runtime, and how their
/// values are read: the most specific name wins, a wrapper or flags may come
/// with the compiler, and the target's own variables never reach a host build.
#[test]
fn the_environment_picks_the_tools_as_cc_does() {
    struct Row {
        what: &'static str,
        setup: Setup,
        compiler: Tool,
        archive: &'static str,
        runtime: Option<&'static str>,
    }
    fn tool(wrapper: Option<&str>, program: &str, args: &[&str]) -> Tool {
        Tool {
            wrapper: wrapper.map(str::to_string),
            program: program.to_string(),
            args: args.iter().map(|a| a.to_string()).collect(),
        }
    }
    const AR: &str = "ar crs /out/libtivora_engine.a u.o";
    let rows = [
        Row {
            what: "HOST_CXX wins over CXX, which may name the target's compiler",
            setup: host(LINUX, &[("CXX", "/bin/false"), ("HOST_CXX", "g++")]),
            compiler: tool(None, "g++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "CXX_<triple> wins over its underscored spelling and HOST_CXX",
            setup: host(
                LINUX,
                &[
                    ("CXX_x86_64-unknown-linux-gnu", "clang++"),
                    ("CXX_x86_64_unknown_linux_gnu", "g++-12"),
                    ("HOST_CXX", "g++-11"),
                ],
            ),
            compiler: tool(None, "clang++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "the underscored spelling wins over HOST_CXX",
            setup: host(
                LINUX,
                &[
                    ("CXX_x86_64_unknown_linux_gnu", "g++-12"),
                    ("HOST_CXX", "g++-11"),
                ],
            ),
            compiler: tool(None, "g++-12", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "variables for a cross build's target are not read by a host build",
            setup: host(
                LINUX,
                &[
                    ("TARGET_CXX", "/bin/false"),
                    ("CXX_aarch64-unknown-linux-gnu", "/bin/false"),
                    ("TARGET_AR", "/bin/false"),
                    ("TARGET_CXXSTDLIB", "c++"),
                ],
            ),
            compiler: tool(None, "c++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "a cross build reads TARGET_ and never HOST_",
            setup: Setup {
                host: LINUX,
                ..host(
                    MINGW,
                    &[
                        ("HOST_CXX", "g++"),
                        ("TARGET_CXX", "x86_64-w64-mingw32-g++-posix"),
                        ("TARGET_AR", "x86_64-w64-mingw32-ar"),
                    ],
                )
            },
            compiler: tool(None, "x86_64-w64-mingw32-g++-posix", &[]),
            archive: "x86_64-w64-mingw32-ar crs /out/libtivora_engine.a u.o",
            runtime: Some("static:-bundle=stdc++"),
        },
        Row {
            what: "an empty variable counts as unset for tools",
            setup: host(
                LINUX,
                &[
                    ("CXX_x86_64-unknown-linux-gnu", " "),
                    ("CXX", "g++-12"),
                    ("AR", ""),
                ],
            ),
            compiler: tool(None, "c++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "a known wrapper before the compiler, with flags after it",
            setup: host(LINUX, &[("CXX", "sccache clang++ -m64")]),
            compiler: tool(Some("sccache"), "clang++", &["-m64"]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "a wrapper named by its path",
            setup: host(LINUX, &[("HOST_CXX", "/usr/bin/ccache g++")]),
            compiler: tool(Some("/usr/bin/ccache"), "g++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "flags in the compiler variable, no wrapper",
            setup: host(LINUX, &[("CXX", "gcc -m64 -x c++")]),
            compiler: tool(None, "gcc", &["-m64", "-x", "c++"]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "a path with spaces that names a file is taken whole",
            setup: Setup {
                files: &["/opt/my tools/g++"],
                ..host(LINUX, &[("CXX", "/opt/my tools/g++")])
            },
            compiler: tool(None, "/opt/my tools/g++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "sccache in RUSTC_WRAPPER wraps the C++ compiles too",
            setup: host(
                LINUX,
                &[
                    ("RUSTC_WRAPPER", "/home/u/.cargo/bin/sccache"),
                    ("CXX", "g++"),
                ],
            ),
            compiler: tool(Some("/home/u/.cargo/bin/sccache"), "g++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "sccache.exe in RUSTC_WRAPPER wraps the default cl.exe",
            setup: Setup {
                version: None,
                ..host(MSVC, &[("RUSTC_WRAPPER", "C:\\tools\\SCCACHE.EXE")])
            },
            compiler: tool(Some("C:\\tools\\SCCACHE.EXE"), "cl.exe", &[]),
            archive: "lib.exe /NOLOGO /OUT:/out/tivora_engine.lib u.obj",
            runtime: None,
        },
        Row {
            what: "a wrapper in CXX wins over RUSTC_WRAPPER; other rustc wrappers do not wrap C++",
            setup: host(
                LINUX,
                &[("RUSTC_WRAPPER", "sccache"), ("CXX", "ccache g++")],
            ),
            compiler: tool(Some("ccache"), "g++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "a rustc wrapper that is not a compiler cache is not used",
            setup: host(LINUX, &[("RUSTC_WRAPPER", "/usr/bin/clippy-driver")]),
            compiler: tool(None, "c++", &[]),
            archive: AR,
            runtime: Some("stdc++"),
        },
        Row {
            what: "HOST_AR with flags; HOST_CXXSTDLIB wins over CXXSTDLIB",
            setup: host(
                LINUX,
                &[
                    ("HOST_AR", "llvm-ar-14 --format=gnu"),
                    ("CXXSTDLIB", "c++"),
                    ("HOST_CXXSTDLIB", "stdc++fs"),
                ],
            ),
            compiler: tool(None, "c++", &[]),
            archive: "llvm-ar-14 --format=gnu crs /out/libtivora_engine.a u.o",
            runtime: Some("stdc++fs"),
        },
        Row {
            what: "an empty CXXSTDLIB links no runtime; a value may name its kind",
            setup: host(
                LINUX,
                &[
                    ("CXXSTDLIB_x86_64-unknown-linux-gnu", ""),
                    ("CXXSTDLIB", "c++"),
                ],
            ),
            compiler: tool(None, "c++", &[]),
            archive: AR,
            runtime: None,
        },
        Row {
            what: "a runtime with its link kind is passed on as written",
            setup: host(LINUX, &[("CXXSTDLIB", "static:-bundle=stdc++")]),
            compiler: tool(None, "c++", &[]),
            archive: AR,
            runtime: Some("static:-bundle=stdc++"),
        },
        Row {
            what: "llvm-lib in AR takes lib.exe's command line",
            setup: Setup {
                version: None,
                ..host(MSVC, &[("AR", "llvm-lib")])
            },
            compiler: tool(None, "cl.exe", &[]),
            archive: "llvm-lib /NOLOGO /OUT:/out/tivora_engine.lib u.obj",
            runtime: None,
        },
    ];
    for row in rows {
        let decided = decide(&row.setup);
        assert_eq!(decided.compiler, row.compiler, "{}", row.what);
        assert_eq!(decided.archive, row.archive, "{}", row.what);
        assert_eq!(decided.link, link(row.runtime), "{}", row.what);
    }
}

/// Flags come from every variant of `CXXFLAGS`, the most general first, after
/// the build's own (so that they can override them) and before the unit.
#[test]
fn flags_of_every_variant_apply_the_most_specific_last() {
    let setup = host(
        LINUX,
        &[
            ("CXXFLAGS_x86_64-unknown-linux-gnu", "-D4"),
            ("CXXFLAGS", "-D1  -O2"),
            ("TARGET_CXXFLAGS", "-Dtarget"),
            ("HOST_CXXFLAGS", "-D2"),
            ("CXXFLAGS_x86_64_unknown_linux_gnu", "-D3"),
        ],
    );
    let compile = decide(&setup).compile;
    assert!(
        compile.ends_with("-I /inc -D1 -O2 -D2 -D3 -D4 -c u.cpp -o u.o"),
        "{compile}"
    );
    assert!(!compile.contains("-Dtarget"), "{compile}");

    let setup = Setup {
        version: None,
        ..host(MSVC, &[("CXXFLAGS", "/DWIN /W3")])
    };
    let compile = decide(&setup).compile;
    assert!(
        compile.ends_with("/MD /I/inc /DWIN /W3 /c /Fou.obj u.cpp"),
        "{compile}"
    );
}

/// The family decides the dialect: by name for the `cl.exe` command lines,
/// else by what `--version` says.
#[test]
fn compilers_are_told_apart() {
    let rows: [(&str, Option<&str>, Family); 10] = [
        ("cl.exe", None, Family::Msvc),
        ("C:\\VS\\bin\\Hostx64\\x64\\CL.EXE", None, Family::Msvc),
        ("clang-cl", Some("clang version 17.0.3"), Family::ClangCl),
        (
            "/usr/bin/clang-cl-14",
            Some("Debian clang version 14.0.6"),
            Family::ClangCl,
        ),
        ("c++", Some("c++ (Debian 12.2.0-14) 12.2.0"), Family::Gcc),
        ("c++", Some("Debian clang version 14.0.6"), Family::Clang),
        (
            "c++",
            Some("Apple clang version 15.0.0 (clang-1500.1.0.2.5)"),
            Family::AppleClang,
        ),
        (
            "x86_64-w64-mingw32-g++",
            Some("x86_64-w64-mingw32-g++ (GCC) 12-posix"),
            Family::Gcc,
        ),
        (
            "clang++-16",
            Some("Ubuntu clang version 16.0.6 (15)"),
            Family::Clang,
        ),
        // A compiler whose --version cannot run gets the GNU dialect; its own
        // error then tells what is wrong.
        ("/opt/unknown/c++", None, Family::Gcc),
    ];
    for (program, version, family) in rows {
        let tool = Tool {
            wrapper: None,
            program: program.to_string(),
            args: Vec::new(),
        };
        assert_eq!(
            Family::identify(&tool, version),
            family,
            "{program} {version:?}"
        );
    }
}

/// The C++20 check speaks each dialect, so that a failure is told apart from a
/// compiler that lacks C++20.
#[test]
fn the_cxx20_check_speaks_each_dialect() {
    let tool = |program: &str| Tool {
        wrapper: None,
        program: program.to_string(),
        args: vec!["-m64".to_string()],
    };
    let flags = ["-stdlib=libc++".to_string()];
    assert_eq!(
        plan::syntax_check(&tool("clang++"), Family::Clang, &flags, "p.cpp").join(" "),
        "clang++ -m64 -std=c++20 -fsyntax-only -stdlib=libc++ p.cpp"
    );
    assert_eq!(
        plan::syntax_check(&tool("cl.exe"), Family::Msvc, &[], "p.cpp").join(" "),
        "cl.exe -m64 /nologo /std:c++20 /permissive- /Zc:__cplusplus /EHsc /Zs p.cpp"
    );
    assert_eq!(
        plan::syntax_check(&tool("clang-cl"), Family::ClangCl, &flags, "/tmp/p.cpp").join(" "),
        "clang-cl -m64 /nologo /std:c++20 /permissive- /Zc:__cplusplus /EHsc -stdlib=libc++ /Zs -- /tmp/p.cpp"
    );
}

/// Cargo is told to rerun the build when any variable it read changes, and
/// only those: the target's own variables of a cross build are not among them.
#[test]
fn every_variable_read_is_watched() {
    let decided = decide(&host(LINUX, &[("RUSTC_WRAPPER", "sccache")]));
    for name in [
        "CXX_x86_64-unknown-linux-gnu",
        "CXX_x86_64_unknown_linux_gnu",
        "HOST_CXX",
        "CXX",
        "RUSTC_WRAPPER",
        "CXXFLAGS_x86_64-unknown-linux-gnu",
        "HOST_CXXFLAGS",
        "CXXFLAGS",
        "HOST_AR",
        "AR",
        "HOST_CXXSTDLIB",
        "CXXSTDLIB",
    ] {
        assert!(
            decided.read.iter().any(|read| read == name),
            "{name} in {:?}",
            decided.read
        );
    }
    assert!(
        !decided.read.iter().any(|read| read.starts_with("TARGET_")),
        "{:?}",
        decided.read
    );
}

#[test]
fn stems_drop_directories_exe_and_versions() {
    for (program, stem) in [
        ("/usr/bin/clang-cl-14", "clang-cl"),
        ("C:\\LLVM\\bin\\Clang-Cl.exe", "clang-cl"),
        ("g++-12", "g++"),
        ("x86_64-w64-mingw32-g++", "x86_64-w64-mingw32-g++"),
        ("sccache", "sccache"),
        ("llvm-lib-14", "llvm-lib"),
        ("c++", "c++"),
    ] {
        assert_eq!(plan::stem(program), stem, "{program}");
    }
}

/// The compiler's own static libstdc++ is searched first where that library is
/// what gets linked (Windows with the GNU toolchain), and nowhere else.
#[test]
fn the_static_libstdcxx_comes_from_the_compilers_folder() {
    type Vars = &'static [(&'static str, &'static str)];
    let rows: [(&str, Vars, bool, Option<&str>); 4] = [
        (MINGW, &[], true, Some("static:-bundle=stdc++")),
        // A user who links the DLL on purpose gets no search path of ours.
        (MINGW, &[("CXXSTDLIB", "stdc++")], false, Some("stdc++")),
        (LINUX, &[], false, Some("stdc++")),
        (MSVC, &[], false, None),
    ];
    for (target, vars, searched, runtime) in rows {
        let get = |key: &str| {
            vars.iter()
                .find(|(name, _)| *name == key)
                .map(|(_, v)| v.to_string())
        };
        let env = Env::new(target, target, &get);
        let family = if target == MSVC {
            Family::Msvc
        } else {
            Family::Gcc
        };
        assert_eq!(
            plan::links_static_libstdcxx(&env, family),
            searched,
            "{target} {vars:?}"
        );
        let mut expected = link(None);
        if searched {
            expected.push("cargo:rustc-link-search=native=C:/mingw64/lib/gcc/12".to_string());
        }
        if let Some(runtime) = runtime {
            expected.push(format!("cargo:rustc-link-lib={runtime}"));
        }
        let lines = plan::link(
            &env,
            "/out",
            "tivora_engine",
            false,
            Some("C:/mingw64/lib/gcc/12"),
        );
        assert_eq!(lines, expected, "{target} {vars:?}");
    }
}
