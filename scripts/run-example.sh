#!/usr/bin/env bash
# Builds the derives and runs the showcase example. Cargo's progress shows while
# it compiles (the first build compiles the C++ engine, which takes a while);
# then the example prints one section per derive family (AsRef, AsMut, From,
# Deref / DerefMut, Display, Error), each a few lines of values that the
# derived impls return for small example types.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v cargo >/dev/null 2>&1 && [ -f "$HOME/.cargo/env" ]; then
  . "$HOME/.cargo/env"
fi
if ! command -v c++ >/dev/null 2>&1; then
  echo "run-example: installing a C++ compiler (g++)" >&2
  if [ "$(id -u)" = 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq g++ </dev/null
fi

cargo run --locked -p tivora --example showcase
