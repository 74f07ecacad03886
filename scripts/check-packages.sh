#!/usr/bin/env bash
# Packages `tivora-impl` and `tivora` as `cargo publish` would, and checks that
# the two `.crate` files work on their own: unpacked into build/package/, a
# scratch crate that depends on them builds and passes its test, and `tivora`'s
# documentation examples (its README's included) pass from the unpacked files.
# The scratch crate's test then runs again with the oldest Rust the manifests
# declare (`rust-version`, installed with rustup when missing), its dependency
# versions picked for that version, as cargo picks them for a crate declaring it.
# Also fails if `tivora-impl`'s package ships engine tests, fuzz targets, tools
# or CMake files. Prints cargo's output and the files it checks.
set -euo pipefail
cd "$(dirname "$0")/.."

# The package list of tivora-impl: only what its build reads.
unwanted=$(cargo package --list --locked --allow-dirty -p tivora-impl |
  grep -E '^engine/|CMakeLists' | grep -v '^engine/src/' || true)
if [ -n "$unwanted" ]; then
  printf 'tivora-impl packages files its build does not need:\n%s\n' "$unwanted" >&2
  exit 1
fi

# Both at once, so that tivora's unpublished dependency resolves to the other
# package. The checks below build them from the archives.
cargo package --locked --allow-dirty --no-verify -p tivora-impl -p tivora
workspace_key() { sed -n "s/^$1 = \"\(.*\)\"/\1/p" Cargo.toml | head -n 1; }
version=$(workspace_key version)
msrv=$(workspace_key rust-version)

dir=build/package
rm -rf "$dir"
mkdir -p "$dir/scratch/src"
for crate in tivora-impl tivora; do
  tar -xzf "target/package/$crate-$version.crate" -C "$dir"
done
# The same dependency versions as the repository's own builds.
cp Cargo.lock "$dir/Cargo.lock"

# A workspace of its own, so that nothing resolves to the repository's sources:
# tivora's dependency on tivora-impl (by version) goes to the unpacked archive.
cat >"$dir/Cargo.toml" <<EOF
[workspace]
members = ["scratch", "tivora-$version", "tivora-impl-$version"]
resolver = "2"

[patch.crates-io]
tivora-impl = { path = "tivora-impl-$version" }
EOF

cat >"$dir/scratch/Cargo.toml" <<EOF
[package]
name = "scratch"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
tivora = { path = "../tivora-$version" }
EOF

cat >"$dir/scratch/src/lib.rs" <<'EOF'
//! A user crate of the packaged derives.

use tivora::{AsRef, Deref, Display, Error, From};

#[derive(Debug, Display, Error, From)]
pub enum LoadError {
    #[display("cannot parse {_0}")]
    Parse(core::num::ParseIntError),
    #[display("empty input")]
    Empty,
}

#[derive(AsRef, Deref, Display)]
pub struct Name(String);

#[test]
fn the_packaged_derives_expand() {
    use core::error::Error as _;

    let err = LoadError::from("x".parse::<u8>().unwrap_err());
    assert_eq!(err.to_string(), "cannot parse invalid digit found in string");
    assert!(err.source().is_some());
    assert!(LoadError::Empty.source().is_none());

    let name = Name("ann".into());
    let text: &String = name.as_ref();
    assert_eq!((text.as_str(), name.len(), name.to_string()), ("ann", 3, "ann".into()));
}
EOF

printf 'scratch crate and unpacked packages in %s\n' "$dir"
cargo test --manifest-path "$dir/Cargo.toml" -p scratch
cargo test --manifest-path "$dir/Cargo.toml" -p tivora --doc

# The oldest supported Rust, in a workspace of its own: the packages'
# dev-dependencies (trybuild) need a newer cargo, and users never build them.
msrv_dir=build/package-msrv
rm -rf "$msrv_dir"
mkdir -p "$msrv_dir"
cat >"$msrv_dir/Cargo.toml" <<EOF
[package]
name = "scratch-msrv"
version = "0.0.0"
edition = "2021"
rust-version = "$msrv"
publish = false

[lib]
path = "../package/scratch/src/lib.rs"

[dependencies]
tivora = { path = "../package/tivora-$version" }

[patch.crates-io]
tivora-impl = { path = "../package/tivora-impl-$version" }

[workspace]
EOF
if ! rustup run "$msrv" rustc --version >/dev/null 2>&1; then
  rustup toolchain install "$msrv" --profile minimal
fi
printf 'scratch crate with Rust %s in %s\n' "$msrv" "$msrv_dir"
CARGO_RESOLVER_INCOMPATIBLE_RUST_VERSIONS=fallback cargo generate-lockfile \
  --manifest-path "$msrv_dir/Cargo.toml"
cargo "+$msrv" test --locked --manifest-path "$msrv_dir/Cargo.toml"
