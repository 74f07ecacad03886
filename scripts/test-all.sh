#!/usr/bin/env bash
# Every check and test of the repository, in the order CI runs them: formatting
# of the C++ and Rust sources, the engine's own tests (plain with warnings as
# errors, then under address and undefined-behaviour sanitizers), the engine's
# sources compiled for Windows with mingw-w64, clippy, and the Rust tests
# (behaviour, compile-fail cases and documentation examples; then again with
# the engine built by clang 14 against libc++ 14), the toolchain conventions of
# the build (cross builds, CXX_<triple>, wrappers, sccache, failure messages),
# the Windows GNU build checked for mingw DLLs, the links of the generated
# documentation, and the two packages built from their .crate files.
#
# Installs the Debian packages and rustup targets it needs when they are missing. Build output goes
# to build/ and target/ inside the repository.
#
#   scripts/test-all.sh [-j N]      (or JOBS=N; all cores unless given)
#
# Nothing here reads debug info, so the builds make none, except line tables
# for the sanitizers' reports.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
while [ $# -gt 0 ]; do
  case $1 in
  -j) jobs=${2:?-j needs a number}; shift 2 ;;
  -j*) jobs=${1#-j}; shift ;;
  *) echo "usage: scripts/test-all.sh [-j N]" >&2; exit 2 ;;
  esac
done
export CARGO_BUILD_JOBS=$jobs CARGO_PROFILE_DEV_DEBUG=false

step() { printf '\n==> %s\n' "$*"; }

# --- tools -------------------------------------------------------------------
bash scripts/ensure-packages.sh cmake ninja-build g++ libgtest-dev clang-format clang sccache \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix clang-14 libc++-14-dev libc++abi-14-dev
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
for component in fmt clippy; do
  if ! cargo "$component" --version >/dev/null 2>&1; then
    rustup component add "$([ "$component" = fmt ] && echo rustfmt || echo clippy)"
  fi
done
# Standard libraries of two Windows targets: the build script's Windows code is
# checked for one, and a cross build for the other shows which compiler the
# host's engine gets.
installed_targets=$(rustup target list --installed)
for target in x86_64-pc-windows-msvc x86_64-pc-windows-gnu; do
  grep -qx "$target" <<<"$installed_targets" || rustup target add "$target"
done

# --- formatting --------------------------------------------------------------
step "clang-format"
git ls-files -- 'tivora-impl/engine/*.cpp' 'tivora-impl/engine/*.h' 'bench/*.cpp' 'bench/*.h' |
  xargs clang-format --dry-run --Werror
step "cargo fmt"
cargo fmt --all --check

# --- engine ------------------------------------------------------------------
engine_tests() {
  local dir=$1
  shift
  cmake -S tivora-impl/engine -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
step "engine (warnings as errors)"
# Optimised (some warnings need the optimiser's analysis), with assertions.
engine_tests build/engine -DTIVORA_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1
step "engine (sanitizers)"
# Unoptimised with assertions: quicker to build, and the tests are small.
engine_tests build/engine-sanitize -DTIVORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1

step "engine sources as one translation unit"
# The build script pastes the sources into as many units as it has jobs; every
# grouping compiles when all of them compile together.
git ls-files -- 'tivora-impl/engine/src/*.cpp' tivora-impl/engine/text/lexer.cpp | sed 's/.*/#include "&"/' |
  "${CXX:-c++}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I . -I tivora-impl/engine/src -x c++ -

step "engine tests against the library as the build script builds it (one unit, four units)"
# The tests above link one library per folder, each file compiled alone. The
# proc macro links the archive its build script makes: the sources pasted into
# one unit per cargo job (at most four), with that build's flags and without
# TIVORA_ABORT_ON_INVARIANT. Here the tests link that archive, from builds at -j1
# (every source in one unit) and -j4; between the two only the links are redone.
for units in 1 4; do
  shipped=$(cargo build --locked --quiet -p tivora-impl -j "$units" --target-dir "build/shipped-j$units" \
    --message-format=json | python3 -c '
import json, sys
for line in sys.stdin:
    m = json.loads(line)
    if m.get("reason") == "build-script-executed" and "tivora-impl" in m["package_id"]:
        print(m["out_dir"] + "/libtivora_engine.a")')
  [ -f "$shipped" ] || { echo "test-all: no engine archive from the build script at -j$units" >&2; exit 1; }
  engine_tests build/engine-shipped -DTIVORA_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DTIVORA_SHIPPED_LIBRARY="$shipped"
done

step "engine sources for x86_64-pc-windows-gnu (mingw-w64 g++, warnings as errors)"
# LLP64 (`long` has 32 bits) and no POSIX headers: each source alone, then all
# of them in one unit, with the sources tivora-expand's build script adds. The
# g++ of the posix thread model, which a Windows-GNU Rust toolchain pairs with.
# Syntax only: compiling to
# objects takes twice as long, and the warnings that need the optimiser come
# from the same g++ 12 in the Linux build above.
windows_sources() {
  git ls-files -- 'tivora-impl/engine/src/*.cpp' tivora-impl/engine/text/lexer.cpp \
    tivora-impl/engine/tools/expand.cpp \
    tivora-impl/engine/tools/migrate.cpp
}
mingw=(x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Werror
  -I . -I tivora-impl/engine/src)
windows_sources | xargs -P "$jobs" -n 1 "${mingw[@]}"
windows_sources | sed 's/.*/#include "&"/' | "${mingw[@]}" -x c++ -

# --- Rust --------------------------------------------------------------------
step "cargo clippy"
cargo clippy --locked --workspace --all-targets -- -D warnings
step "cargo clippy of the build script's Windows code"
cargo clippy --locked -p tivora-build-script --target x86_64-pc-windows-msvc -- -D warnings
step "cargo test"
cargo test --locked --workspace
step "Rust tests with clang 14 and libc++ 14"
# The engine built by clang against libc++, whose version 14 (Debian 12's)
# accepts less than libstdc++: it makes a std::span only from `data()` and
# `size()`. The build script links libc++ for `-stdlib=libc++`. CARGO_TARGET_DIR
# rather than --target-dir: trybuild takes its target directory from cargo
# metadata, which follows only the variable, so the compile-fail cases also
# build apart from the step above's.
CXX=clang++-14 CXXFLAGS=-stdlib=libc++ CARGO_TARGET_DIR="$PWD/target/libcxx" \
  cargo test --locked --workspace
step "toolchain conventions: HOST_CXX in a cross build, CXX_<host>, a wrapper in CXX, sccache"
bash scripts/check-toolchains.sh
step "Windows with the GNU toolchain: tivora-expand cross-built, no mingw DLL needed (run under wine when present)"
bash scripts/check-windows-gnu.sh

# --- nightly-only features ---------------------------------------------------
# Crates that need unstable features are built with RUSTC_BOOTSTRAP=1 here, in
# their own target directory so that stable builds above stay untouched. (Cargo
# tells path packages apart by their path from the workspace root, so this
# workspace could not reuse the derives built above anyway.)
step "nightly: Error provide()"
RUSTC_BOOTSTRAP=1 cargo test --locked --tests --manifest-path tests/nightly-provide/Cargo.toml \
  --target-dir target/nightly

# --- documentation and packages ----------------------------------------------
step "cargo doc (warnings as errors, then every link of the generated pages)"
RUSTDOCFLAGS="-D warnings" cargo doc --locked --no-deps -p tivora -p tivora-impl
bash scripts/check-doc-links.sh target/doc/tivora target/doc/tivora_impl
step "packages: a scratch crate and the documentation examples from the .crate files"
bash scripts/check-packages.sh

step "all checks passed"
