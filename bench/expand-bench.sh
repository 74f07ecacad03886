#!/usr/bin/env bash
# Builds the engine's micro-benchmark (optimised) and runs it over N generated
# items (default 1000) for each derive given (default AsRef).
#
#   bench/expand-bench.sh [N] [DERIVE...]
#   bench/expand-bench.sh --errors [N]
#   bench/expand-bench.sh --scale
#
# With --errors it runs Display and Error over the N error types (default 500)
# of the rustc benchmark's crate (bench/gen-errors.py), the same items rustc
# hands the derives there.
# With --scale it times single items of 1k to 32k placeholders, fields and
# variants instead, and prints the growth per doubling of each.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/bench-engine
if [ "${1:-}" = --scale ]; then
  cmake -S tivora-impl/engine -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$dir" tivora-bench >/dev/null
  exec "$dir/tivora-bench" --scale
fi
if [ "${1:-}" = --errors ]; then
  cmake -S tivora-impl/engine -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$dir" tivora-bench >/dev/null
  python3 bench/gen-errors.py "${2:-500}" tivora >"$dir/errors.rs"
  for derive in Display Error; do
    "$dir/tivora-bench" --derive "$derive" "$dir/errors.rs"
  done
  exit
fi
n=${1:-1000}
shift || true
derives=("$@")
[ ${#derives[@]} -gt 0 ] || derives=(AsRef)

cmake -S tivora-impl/engine -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$dir" tivora-bench >/dev/null
for derive in "${derives[@]}"; do
  bench/gen-items.sh "$n" "$derive" >"$dir/items-$derive.rs"
  "$dir/tivora-bench" --derive "$derive" "$dir/items-$derive.rs"
done
