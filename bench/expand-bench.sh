#!/usr/bin/env bash
# Builds the engine's micro-benchmark (optimised) and runs it over N generated
# items (default 1000) for each derive given (default AsRef).
#
#   bench/expand-bench.sh [N] [DERIVE...]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-1000}
shift || true
derives=("$@")
[ ${#derives[@]} -gt 0 ] || derives=(AsRef)
dir=build/bench-engine

cmake -S tivora-impl/engine -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$dir" tivora-bench >/dev/null
for derive in "${derives[@]}"; do
  bench/gen-items.sh "$n" "$derive" >"$dir/items-$derive.rs"
  "$dir/tivora-bench" --derive "$derive" "$dir/items-$derive.rs"
done
