//! `tivora-expand --migrate` end to end: the differential test's fixtures
//! migrate to the files that test builds, in place over a directory as to
//! standard output, a second run changes nothing, and the exit status says
//! whether anything was left.
//!
//! After a change to the migration, `TIVORA_BLESS=1 cargo test -p tivora-expand
//! --test migrate` writes the new output into `tests/migrate-diff/migrated/`,
//! whose differential test then says whether it still behaves as thiserror.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

const EXPAND: &str = env!("CARGO_BIN_EXE_tivora-expand");
const FIXTURES: [&str; 4] = ["store", "layers", "paths", "modules"];

fn diff_crate() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../tests/migrate-diff")
}

fn run(dir: &Path, args: &[&str]) -> Output {
    Command::new(EXPAND)
        .arg("--migrate")
        .args(args)
        .current_dir(dir)
        .output()
        .expect("running tivora-expand")
}

fn text(bytes: &[u8]) -> String {
    String::from_utf8(bytes.to_vec()).unwrap()
}

/// What each fixture leaves, as the command reports it from the crate's folder.
fn left(name: &str) -> &'static str {
    match name {
        "layers" => {
            "fixtures/layers.rs:32: a field of type `Location`, an alias of a path type, shown \
             with `Display`\n"
        }
        _ => "",
    }
}

#[test]
fn fixtures_migrate_to_what_the_differential_test_builds() {
    let dir = diff_crate();
    let bless = std::env::var_os("TIVORA_BLESS").is_some();
    for name in FIXTURES {
        let input = format!("fixtures/{name}.rs");
        let out = run(&dir, &["--stdout", &input]);
        assert_eq!(text(&out.stderr), left(name), "{name}");
        let status = if left(name).is_empty() { 0 } else { 1 };
        assert_eq!(out.status.code(), Some(status), "{name}");
        let migrated = dir.join(format!("migrated/{name}.rs"));
        if bless {
            fs::write(&migrated, &out.stdout).unwrap();
        }
        assert_eq!(
            text(&out.stdout),
            fs::read_to_string(&migrated).unwrap(),
            "{name}: the migration changed; rerun with TIVORA_BLESS=1"
        );
        assert_ne!(
            out.stdout,
            fs::read(dir.join(&input)).unwrap(),
            "{name}: nothing was rewritten"
        );
    }
}

/// A directory in place: its `.rs` files at any depth, not those under
/// `target` or hidden folders, and a file without thiserror keeps its bytes.
#[test]
fn migrates_a_directory_in_place_once() {
    let root = Path::new(env!("CARGO_TARGET_TMPDIR")).join("migrate-dir");
    let _ = fs::remove_dir_all(&root);
    for sub in ["src/nested", "target", ".git"] {
        fs::create_dir_all(root.join(sub)).unwrap();
    }
    let fixtures = diff_crate().join("fixtures");
    let store = fs::read(fixtures.join("store.rs")).unwrap();
    let layers = fs::read(fixtures.join("layers.rs")).unwrap();
    let plain = b"// thiserror-free\r\nfn main() {}\r\n".to_vec();
    let files: [(&str, &[u8]); 6] = [
        ("src/store.rs", &store),
        ("src/nested/layers.rs", &layers),
        ("src/plain.rs", &plain),
        ("src/notes.txt", &store),
        ("target/store.rs", &store),
        (".git/store.rs", &store),
    ];
    for (path, bytes) in files {
        fs::write(root.join(path), bytes).unwrap();
    }

    let first = run(&root, &["src"]);
    let layers_left = left("layers").replace("fixtures/", "src/nested/");
    assert_eq!(
        text(&first.stderr),
        format!("{layers_left}migrated src/nested/layers.rs\nmigrated src/store.rs\n")
    );
    assert_eq!(first.status.code(), Some(1));
    assert!(first.stdout.is_empty());
    let migrated = diff_crate().join("migrated");
    assert_eq!(
        fs::read(root.join("src/store.rs")).unwrap(),
        fs::read(migrated.join("store.rs")).unwrap()
    );
    assert_eq!(
        fs::read(root.join("src/nested/layers.rs")).unwrap(),
        fs::read(migrated.join("layers.rs")).unwrap()
    );
    for (path, bytes) in &files[2..] {
        assert_eq!(fs::read(root.join(path)).unwrap(), *bytes, "{path}");
    }

    // A second run rewrites nothing and reports the same item again.
    let before: Vec<Vec<u8>> = files
        .iter()
        .map(|(p, _)| fs::read(root.join(p)).unwrap())
        .collect();
    let second = run(&root, &["src"]);
    // The item left is a line lower now: a `#[from]` above it has a line of its own.
    assert_eq!(text(&second.stderr), layers_left.replace(":32:", ":33:"));
    assert_eq!(second.status.code(), Some(1));
    let after: Vec<Vec<u8>> = files
        .iter()
        .map(|(p, _)| fs::read(root.join(p)).unwrap())
        .collect();
    assert_eq!(before, after);

    // A file that is fully translated exits 0, and so does one without thiserror.
    for path in ["src/store.rs", "src/plain.rs"] {
        let out = run(&root, &[path]);
        assert_eq!(
            (text(&out.stderr), out.status.code()),
            (String::new(), Some(0)),
            "{path}"
        );
    }
}

#[test]
fn usage_and_unreadable_inputs() {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR"));
    let usage = "usage: tivora-expand --migrate [--stdout] FILE|DIR...\n";
    let cases: &[(&[&str], i32, &str)] = &[
        (&[], 2, "error: `--migrate` needs a file or directory\n"),
        (
            &["--stdout"],
            2,
            "error: `--migrate` needs a file or directory\n",
        ),
        (
            &["--in-place", "a.rs"],
            2,
            "error: unknown option `--in-place` with `--migrate`\n",
        ),
        (
            &["missing.rs"],
            1,
            "error: cannot read `missing.rs`: No such file or directory\n",
        ),
    ];
    for (args, status, stderr) in cases {
        let out = run(dir, args);
        let got = text(&out.stderr);
        let got = got.strip_suffix(usage).unwrap_or(&got);
        assert_eq!(got, *stderr, "{args:?}");
        assert_eq!(out.status.code(), Some(*status), "{args:?}");
    }
}
