#!/usr/bin/env bash
# A fuzzing campaign over every libFuzzer target of the engine (not part of CI).
#
#   scripts/fuzz-campaign.sh [SECONDS] [PARALLEL]
#
# Builds the targets with clang under the address and undefined-behaviour
# sanitizers (assertions on), then runs each one for SECONDS (default 3600) with
# the seed corpus and the Rust dictionary, PARALLEL targets at a time (default
# 2). Each target's corpus grows in build/fuzz/corpus/<target> and is kept from
# one campaign to the next; crashes, leaks, timeouts and out-of-memory inputs go
# to build/fuzz/findings/<target>/, the logs to build/fuzz/logs/. Prints one row
# per target: executions, coverage (edges and features), corpus size, whether
# per-input leak detection stayed on, and findings. Exits 1 when any target
# found something.
#
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
parallel=${2:-2}
targets=(lexer parser fmt from as deref error)
dir=build/fuzz
engine=tivora-impl/engine

step() { printf '\n==> %s\n' "$*"; }

# --- tools -------------------------------------------------------------------
bash scripts/ensure-packages.sh cmake ninja-build clang libclang-rt-dev libgtest-dev

# --- build -------------------------------------------------------------------
step "building the fuzz targets"
# Optimised, but without -DNDEBUG: the fuzzers exercise the engine's assertions.
cmake -S "$engine" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTIVORA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
ninja -C "$dir" "${targets[@]/#/fuzz_}"

# --- run ---------------------------------------------------------------------
run_target() {
  local target=$1
  local corpus=$dir/corpus/$target findings=$dir/findings/$target
  mkdir -p "$corpus" "$findings" "$dir/logs"
  cp -n "$engine"/fuzz/seeds/* "$corpus"/
  # -detect_leaks stays at its default (on); a target whose inputs keep memory
  # alive makes libFuzzer turn it off, which the table reports.
  "$dir/fuzz/fuzz_$target" "$corpus" -dict="$engine/fuzz/rust.dict" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$dir/logs/$target.log" 2>&1 || true
}

step "running ${#targets[@]} targets for ${seconds}s each, $parallel at a time"
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

# --- report ------------------------------------------------------------------
step "results"
status=0
printf '%-8s %14s %8s %9s %7s %11s %9s\n' target executions edges features corpus leak-check findings
for target in "${targets[@]}"; do
  log=$dir/logs/$target.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # The last status line: "#N  REDUCE cov: E ft: F corp: C/..."
  last=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -1 || true)
  edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(find "$dir/corpus/$target" -type f | wc -l)
  leaks=on
  grep -q 'disabled leak detection' "$log" && leaks=off
  found=$(find "$dir/findings/$target" -type f | wc -l)
  # A run that stopped without its final statistics ended abnormally.
  [ -n "$execs" ] || found="$found+abort"
  [ "$found" = 0 ] || status=1
  printf '%-8s %14s %8s %9s %7s %11s %9s\n' "$target" "${execs:--}" "${edges:--}" \
    "${features:--}" "$corpus" "$leaks" "$found"
done
exit $status
