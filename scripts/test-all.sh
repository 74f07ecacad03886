#!/usr/bin/env bash
# Every check and test of the repository, in the order CI runs them: formatting
# of the C++ and Rust sources, the engine's own tests (plain with warnings as
# errors, then under address and undefined-behaviour sanitizers), clippy, and
# the Rust tests (behaviour, compile-fail cases and documentation examples),
# the links of the generated documentation, and the two packages built from
# their .crate files.
#
# Installs the Debian packages it needs when they are missing. Build output goes
# to build/ and target/ inside the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '\n==> %s\n' "$*"; }

# --- tools -------------------------------------------------------------------
bash scripts/ensure-packages.sh cmake ninja-build g++ libgtest-dev clang-format
if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
for component in fmt clippy; do
  if ! cargo "$component" --version >/dev/null 2>&1; then
    rustup component add "$([ "$component" = fmt ] && echo rustfmt || echo clippy)"
  fi
done

# --- formatting --------------------------------------------------------------
step "clang-format"
find tivora-impl/engine bench -name '*.cpp' -o -name '*.h' | sort |
  xargs clang-format --dry-run --Werror
step "cargo fmt"
cargo fmt --all --check

# --- engine ------------------------------------------------------------------
engine_tests() {
  local dir=$1
  shift
  cmake -S tivora-impl/engine -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
step "engine (warnings as errors)"
engine_tests build/engine -DTIVORA_WERROR=ON
step "engine (sanitizers)"
# Unoptimised with assertions: quicker to build, and the tests are small.
engine_tests build/engine-sanitize -DTIVORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# --- Rust --------------------------------------------------------------------
step "cargo clippy"
cargo clippy --locked --workspace --all-targets -- -D warnings
step "cargo test"
cargo test --locked --workspace

# --- nightly-only features ---------------------------------------------------
# Crates that need unstable features are built with RUSTC_BOOTSTRAP=1 here, in
# their own target directory so that stable builds above stay untouched.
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
