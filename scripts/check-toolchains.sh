#!/usr/bin/env bash
# Builds a scratch crate that uses tivora the way users set up their C++
# toolchains, and checks from the engine's archive which compiler built it:
#
#   1. a cross build (--target x86_64-pc-windows-gnu) with CXX and the target's
#      own variables naming a compiler that fails, and HOST_CXX a working one:
#      the proc macro is built for the host, with HOST_CXX;
#   2. CXX_<host triple> naming clang++ over HOST_CXX and CXX: the archive's
#      .comment section names clang;
#   3. a wrapper with an argument in CXX: every unit is compiled through it;
#   4. RUSTC_WRAPPER=sccache: the second clean build takes every unit of the
#      engine from sccache's cache;
#   5. compilers that cannot build the engine: the build stops with a message
#      that says why (not found, no C++20, no trivial program with these flags,
#      or the engine's own error with the compiler's lines and command).
#
# Needs g++, clang++, sccache and rustup's x86_64-pc-windows-gnu standard
# library (the scratch crate is a library, so no linker for it is needed).
# Works under build/toolchains/.
#
#   scripts/check-toolchains.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
work=$repo/build/toolchains
host=$(rustc -vV | sed -n 's/^host: //p')
rm -rf "$work"
mkdir -p "$work/scratch/src" "$work/bin"
unset CXX CXXFLAGS AR CXXSTDLIB HOST_CXX RUSTC_WRAPPER CARGO_BUILD_TARGET

cat >"$work/scratch/Cargo.toml" <<EOF
[package]
name = "scratch"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
tivora = { path = "$repo/tivora" }

[workspace]
EOF
cat >"$work/scratch/src/lib.rs" <<'EOF'
#[derive(Debug, tivora::Display, tivora::Error)]
#[display("scratch")]
pub struct Scratch;
EOF

# `build VAR=VALUE... -- CARGO-ARGS...` builds the scratch crate in a clean
# target directory with those variables (`env` takes names such as
# CXX_x86_64-unknown-linux-gnu, which the shell does not); the engine's archive
# is then the file `engine`.
build() {
  local vars=() target_dir=$work/target
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  rm -rf "$target_dir"
  (cd "$work/scratch" && env "${vars[@]}" cargo build --quiet --offline --target-dir "$target_dir" "$@") || return 1
  engine=$(find "$target_dir" -name 'libtivora_engine.a' | head -n 1)
}
# The compilers the archive's objects say built them.
built_by() { readelf -p .comment "$engine" | sed -n 's/^ *\[ *[0-9a-f]*\] *//p' | sort -u; }
expect() {
  local what=$1 pattern=$2 comment
  [ -n "$engine" ] || { echo "check-toolchains: $what: no engine archive was built" >&2; exit 1; }
  comment=$(built_by)
  if ! grep -q "$pattern" <<<"$comment"; then
    printf 'check-toolchains: %s: expected a compiler matching "%s", the archive says:\n%s\n' \
      "$what" "$pattern" "$comment" >&2
    exit 1
  fi
  printf 'ok: %s (%s)\n' "$what" "$(head -n 1 <<<"$comment")"
}

(cd "$work/scratch" && cargo fetch --quiet)

echo "1. a cross build: the target's compiler variables fail, HOST_CXX works"
build CXX=/bin/false TARGET_CXX=/bin/false CXX_x86_64-pc-windows-gnu=/bin/false \
  TARGET_AR=/bin/false TARGET_CXXFLAGS=--no-such-flag HOST_CXX=g++ -- --target x86_64-pc-windows-gnu
expect "HOST_CXX built the host's engine" "GCC"

echo "2. CXX_<host triple> wins over HOST_CXX and CXX"
build "CXX_$host=clang++" HOST_CXX=g++ CXX=/bin/false --
expect "CXX_$host built the engine" "clang version"

echo "3. a wrapper with an argument in CXX"
cat >"$work/bin/ccache" <<EOF
#!/bin/sh
echo "\$*" >>"$work/wrapped.log"
exec "\$@"
EOF
chmod +x "$work/bin/ccache"
rm -f "$work/wrapped.log"
build CXX="$work/bin/ccache g++ -DTIVORA_WRAPPED" --
units=$(find "$work/target" -name 'tivora_engine_*.cpp' | wc -l)
wrapped=$(grep -c '^g++ -DTIVORA_WRAPPED -std=c++20 .* -c .*tivora_engine_[0-9]*\.cpp' "$work/wrapped.log" || true)
if [ "$wrapped" -ne "$units" ] || [ "$units" -eq 0 ]; then
  printf 'check-toolchains: %s of %s units went through the wrapper:\n' "$wrapped" "$units" >&2
  cat "$work/wrapped.log" >&2
  exit 1
fi
expect "all $units units compiled through the wrapper" "GCC"

echo "4. RUSTC_WRAPPER=sccache caches the engine's compiles"
export SCCACHE_DIR=$work/sccache SCCACHE_CACHE_SIZE=2G
sccache --stop-server >/dev/null 2>&1 || true
SCCACHE_IDLE_TIMEOUT=0 sccache --start-server >/dev/null
build RUSTC_WRAPPER=sccache --
sccache --zero-stats >/dev/null
build RUSTC_WRAPPER=sccache --
stats=$(sccache --show-stats)
sccache --stop-server >/dev/null 2>&1 || true
hits=$(sed -n 's/^Cache hits (C\/C++) *//p' <<<"$stats")
units=$(find "$work/target" -name 'tivora_engine_*.cpp' | wc -l)
if [ "${hits:-0}" -lt "$units" ] || [ "$units" -eq 0 ]; then
  printf 'check-toolchains: sccache had %s C++ hits for %s units:\n%s\n' "${hits:-0}" "$units" "$stats" >&2
  exit 1
fi
printf 'ok: the second build took %s of %s units from sccache\n' "$hits" "$units"

echo "5. the messages of a compiler that cannot build the engine"
# `fails VAR=VALUE... -- TEXT...`: the build fails and its output holds every TEXT.
fails() {
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  if build "${vars[@]}" -- >"$work/failed.log" 2>&1; then
    echo "check-toolchains: the build with ${vars[*]} did not fail" >&2
    exit 1
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" "$work/failed.log"; then
      printf 'check-toolchains: with %s, the output lacks "%s":\n' "${vars[*]}" "$text" >&2
      cat "$work/failed.log" >&2
      exit 1
    fi
  done
  printf 'ok: %s\n' "${vars[*]}"
}
fails CXX=no-such-c++ -- "the C++ compiler \`no-such-c++\`: not found"
fails CXX=g++ CXXFLAGS=-std=c++17 -- "it runs but does not compile C++20" "command: g++ -std=c++20"
fails CXX=clang++ CXXFLAGS=--no-such-flag -- \
  "cannot compile even a trivial program with these flags" "no-such-flag"
# A macro that breaks the engine's namespace, but neither check program.
fails CXX=g++ CXXFLAGS=-Dtv=1 -- "it failed to compile the engine. Its first lines:" \
  "error: expected" "-Dtv=1 -c" "all its output: "
