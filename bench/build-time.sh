#!/usr/bin/env bash
# Times `cargo build` of a crate of N items deriving the given derives (default
# AsRef), against the same items without them (`gen-items.sh --plain`, which
# keeps only the derives the items need to compile, such as `Debug` and
# `Display` for `Error`); the difference is what the given derives cost the
# compiler.
#
#   bench/build-time.sh [N] [DERIVE...]      (N defaults to 1000)
#
# Works under build/bench/ in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
n=${1:-1000}
shift || true
work=$repo/build/bench
export CARGO_TARGET_DIR=$work/target

make_crate() {
  local dir=$1
  shift
  mkdir -p "$dir/src"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "$(basename "$dir")"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
tivora = { path = "$repo/tivora" }

[workspace]
TOML
  "$repo/bench/gen-items.sh" "$@" >"$dir/src/lib.rs"
}

# Seconds of a rebuild of the crate alone (its dependencies are built first).
time_build() {
  local dir=$1
  cargo build --quiet --manifest-path "$dir/Cargo.toml"
  touch "$dir/src/lib.rs"
  local start end
  start=$(date +%s.%N)
  cargo build --quiet --manifest-path "$dir/Cargo.toml"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

make_crate "$work/derived" "$n" "$@"
make_crate "$work/plain" --plain "$n" "$@"
derived=$(time_build "$work/derived")
plain=$(time_build "$work/plain")
awk -v n="$n" -v what="${*:-AsRef}" -v d="$derived" -v p="$plain" 'BEGIN {
  printf "%d items (%s): %.2f s with derives, %.2f s without, %.3f ms per item for the derives\n",
    n, what, d, p, (d - p) * 1000 / n
}'
