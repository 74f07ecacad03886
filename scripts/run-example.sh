#!/usr/bin/env bash
# Builds the derives (the C++ engine is compiled by cargo) and runs the showcase
# example, which prints what each derive generates at run time.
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

cargo run --quiet --locked -p tivora --example showcase
