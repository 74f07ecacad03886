//! The installed binary end to end: the engine's expander fixture, and the
//! messages for inputs it cannot expand.

use std::fs;
use std::io::Write;
use std::path::Path;
use std::process::{Command, Output, Stdio};

const EXPAND: &str = env!("CARGO_BIN_EXE_tivora-expand");

fn run(dir: &Path, args: &[&str], stdin: &[u8]) -> Output {
    let mut child = Command::new(EXPAND)
        .args(args)
        .current_dir(dir)
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .expect("running tivora-expand");
    child.stdin.take().unwrap().write_all(stdin).unwrap();
    child.wait_with_output().unwrap()
}

/// The fixture the engine's CMake test also runs: expansions on standard
/// output, errors drawn against the source on standard error, exit status 1.
#[test]
fn expands_the_fixture_as_expected() {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("../tivora-impl/engine/tests/expand");
    let out = run(&dir, &["items.rs"], b"");
    let want = |name: &str| fs::read_to_string(dir.join(name)).unwrap();
    assert_eq!(String::from_utf8(out.stdout).unwrap(), want("items.stdout"));
    assert_eq!(String::from_utf8(out.stderr).unwrap(), want("items.stderr"));
    assert_eq!(out.status.code(), Some(1));
}

/// Inputs that expand to nothing say why, with the exit status of each.
#[test]
fn explains_what_it_cannot_expand() {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("cli");
    fs::create_dir_all(&dir).unwrap();
    fs::write(
        dir.join("latin1.rs"),
        b"// caf\xe9\n#[derive(tivora::Display)]\nstruct A;\n",
    )
    .unwrap();
    let item = b"#[derive(Debug, tivora::Dispaly)]\nstruct A(u8);\n";
    let cases: &[(&[&str], &[u8], i32, &str)] = &[
        (
            &["nope.rs"],
            b"",
            1,
            "error: cannot read `nope.rs`: No such file or directory\n",
        ),
        (
            &["--derive", "Dispaly", "-"],
            b"",
            2,
            "error: unknown derive `Dispaly`; did you mean `Display`?\n",
        ),
        (
            &["--derive", "lowerhex"],
            b"",
            2,
            "error: unknown derive `lowerhex`; did you mean `LowerHex`?\n",
        ),
        (
            &["--derive", "Debug"],
            b"",
            2,
            "error: unknown derive `Debug`\n",
        ),
        (
            &["latin1.rs"],
            b"",
            1,
            "error: `latin1.rs` is not valid UTF-8 (byte 7, line 1)\n",
        ),
        (
            &[],
            b"\xed\xa0\x80",
            1,
            "error: `<stdin>` is not valid UTF-8 (byte 1, line 1)\n",
        ),
        (
            &[],
            b"#[derive(Debug)]\nstruct A;\nfn f() {}\n",
            0,
            "note: no struct, enum or union in `<stdin>` derives one of tivora's derives\n",
        ),
        (
            &["--derive", "Display"],
            b"fn f() {}\n",
            0,
            "note: no struct, enum or union in `<stdin>` to expand\n",
        ),
        (
            &[],
            item,
            1,
            "error: unknown derive `Dispaly`; did you mean `Display`?\n \
             --> <stdin>:1:25\n  |\n1 | #[derive(Debug, tivora::Dispaly)]\n  \
             |                         ^^^^^^^\n\n",
        ),
    ];
    for (args, stdin, status, stderr) in cases {
        let out = run(&dir, args, stdin);
        let got = String::from_utf8_lossy(&out.stderr);
        // Usage errors end with the usage line.
        let got = got
            .strip_suffix("usage: tivora-expand [--derive NAME]... [FILE|-]\n")
            .unwrap_or(&got);
        assert_eq!(got, *stderr, "{args:?}");
        assert_eq!(out.status.code(), Some(*status), "{args:?}");
        assert!(out.stdout.is_empty(), "{args:?}");
    }
}

/// Standard input and a file give the same expansion.
#[test]
fn reads_standard_input() {
    let source = b"#[derive(tivora::From)]\nstruct Meters(f64);\n";
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR"));
    fs::write(dir.join("meters.rs"), source).unwrap();
    let from_file = run(dir, &["meters.rs"], b"");
    let from_stdin = run(dir, &["-"], source);
    assert!(from_file.status.success());
    let text = String::from_utf8(from_file.stdout.clone()).unwrap();
    assert!(
        text.starts_with("// ---- #[derive(From)] on Meters\n"),
        "{text}"
    );
    assert!(
        text.contains("impl tivora::core::convert::From<(f64)> for Meters"),
        "{text}"
    );
    assert_eq!(from_file.stdout, from_stdin.stdout);
}
