#!/usr/bin/env bash
# What rustc spends expanding a crate of N error types because of their derives:
# `expand_crate` of `-Z time-passes`, measured in one interleaved run for
#
#   none       #[derive(Debug)] only
#   hand       the same with Display and Error written by hand
#   tivora     #[derive(Debug, tivora::Display, tivora::Error)]
#   thiserror  #[derive(Debug, thiserror::Error)] (thiserror 2 from crates.io)
#   floor      two derives that walk their input and emit nothing (floor-derive/)
#
# and, with --split, two builds of tivora that stop early: after encoding the
# input (tivora-encode) and after the engine's call (tivora-engine), both
# returning nothing, and tivora's expansion pasted in as source (tivora-source,
# made by tivora-expand): what the generated code costs the compiler without
# the trip through the proc-macro bridge. It then prints the cost split (whose
# last part needs --cpu or --instructions: a source file is parsed before
# expand_crate). With --base DIR, tivora-base is tivora built from another
# checkout of the repository (an earlier commit), measured in the same run. The
# derives are built as in a user's debug build (proc macros unoptimised). Prints
# the minimum and median of REPS runs per variant, the per-type cost over `hand`
# (over `none` for the derives that emit nothing) and the ratios. With --cpu,
# measures the CPU time of the whole rustc run (perf stat task-clock) instead;
# with --instructions, the instructions the whole rustc run executes (valgrind's
# cachegrind, about 40 times slower): the same from run to run however loaded the
# machine is, where both times are not. A benchmark, not a test.
#
#   bench/rustc-bench.sh [--split] [--cpu | --instructions] [--base DIR] [--reps R] [N...]
#                                                     (defaults: 5 reps, N = 500 2000)
#
# Works under build/rustc-bench/ in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
split=0
cpu=0
base=""
reps=5
sizes=()
while [ $# -gt 0 ]; do
  case $1 in
    --split) split=1 ;;
    --cpu) cpu=1 ;;
    --instructions) cpu=2 ;;
    --base)
      base=$(cd "$2" && pwd)
      shift
      ;;
    --reps)
      reps=$2
      shift
      ;;
    *) sizes+=("$1") ;;
  esac
  shift
done
[ ${#sizes[@]} -gt 0 ] || sizes=(500 2000)
work=$repo/build/rustc-bench
mkdir -p "$work/harness/src"
export RUSTC_BOOTSTRAP=1

# One harness crate pulls in every derive; its dependency builds are reused.
cat >"$work/harness/Cargo.toml" <<TOML
[package]
name = "harness"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
tivora = { path = "$repo/tivora" }
thiserror = "2"
floor-derive = { path = "$repo/bench/floor-derive" }

[workspace]
TOML
echo >"$work/harness/src/lib.rs"

# build TARGET_DIR [STOP [HARNESS]]: the harness's dependencies, with tivora
# stopping early when STOP is given (the cfg `tivora_bench_stop`, which
# tivora-impl reads when it is compiled).
build() {
  local target=$1 stop=${2:-} harness=${3:-$work/harness}
  local flags=${RUSTFLAGS:-}
  [ -z "$stop" ] || flags="$flags --cfg tivora_bench_stop=\"$stop\""
  (cd "$harness" && CARGO_TARGET_DIR=$target RUSTFLAGS=$flags cargo build --quiet)
}
lib_of() {
  local found
  found=$(ls "$1/debug/deps/$2"-*."$3")
  [ "$(echo "$found" | wc -l)" = 1 ] || {
    echo "rustc-bench.sh: not one $2 in $1" >&2
    exit 1
  }
  echo "$found"
}

declare -A deps_of
build "$work/target"
deps_of[main]=$work/target
variants=(none hand tivora thiserror floor)
if [ $split = 1 ]; then
  build "$work/target-encode" encode
  build "$work/target-engine" engine
  deps_of[encode]=$work/target-encode
  deps_of[engine]=$work/target-engine
  variants+=(tivora-encode tivora-engine tivora-source)
  cargo build --quiet --release -p tivora-expand --target-dir "$work/expand-target"
  expand_tool=$work/expand-target/release/tivora-expand
fi
if [ -n "$base" ]; then
  mkdir -p "$work/harness-base/src"
  sed "s|path = \"$repo/tivora\"|path = \"$base/tivora\"|" "$work/harness/Cargo.toml" \
    >"$work/harness-base/Cargo.toml"
  echo >"$work/harness-base/src/lib.rs"
  build "$work/target-base" "" "$work/harness-base"
  deps_of[base]=$work/target-base
  variants+=(tivora-base)
fi

# expand_crate seconds of one rustc run over the crate of variant $1.
measure() {
  local variant=$1 src=$2 target=${deps_of[main]} deps=()
  case $variant in
    tivora-encode) target=${deps_of[encode]} ;;
    tivora-engine) target=${deps_of[engine]} ;;
    tivora-base) target=${deps_of[base]} ;;
  esac
  deps=(-L "dependency=$target/debug/deps"
    --extern "tivora=$(lib_of "$target" libtivora rlib)"
    --extern "thiserror=$(lib_of "$target" libthiserror rlib)"
    --extern "floor_derive=$(lib_of "$target" libfloor_derive so)")
  local run=(rustc --edition 2021 --crate-type lib --crate-name items "$src" --emit=metadata
    -o "$work/out.rmeta" "${deps[@]}" -Z no-analysis)
  if [ $cpu = 2 ]; then
    # Instructions in millions, reported as the other modes' seconds are.
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
      "$(rustup which rustc)" "${run[@]:1}" 2>&1 |
      awk '/I *refs:/ { gsub(",", "", $NF); printf "%.3f\n", $NF / 1e6 }'
  elif [ $cpu = 1 ]; then
    perf stat -x, -e task-clock -o "$work/stat.txt" "${run[@]}" >/dev/null 2>&1
    awk -F, '$3 == "task-clock" { printf "%.4f\n", $1 / 1000 }' "$work/stat.txt"
  else
    "${run[@]}" -Z time-passes 2>&1 | awk '$NF == "expand_crate" { sub(";", "", $2); print $2 }'
  fi
}

for n in "${sizes[@]}"; do
  for variant in "${variants[@]}"; do
    gen=${variant%%-*}
    if [ "$variant" = tivora-source ]; then
      # The types without derives of their own, then what tivora's derive on them
      # expands to (its section headers are comments).
      {
        python3 "$repo/bench/gen-errors.py" "$n" none
        python3 "$repo/bench/gen-errors.py" "$n" tivora | "$expand_tool" -
      } >"$work/$variant-$n.rs"
    else
      python3 "$repo/bench/gen-errors.py" "$n" "$gen" >"$work/$variant-$n.rs"
    fi
    # A variant that does not compile would measure nothing useful.
    if [ "$(measure "$variant" "$work/$variant-$n.rs")" = "" ]; then
      echo "rustc-bench.sh: variant $variant does not expand" >&2
      exit 1
    fi
  done
  declare -A runs=()
  for ((r = 0; r < reps; r++)); do
    for variant in "${variants[@]}"; do
      runs[$variant]+="$(measure "$variant" "$work/$variant-$n.rs") "
    done
  done
  what="expand_crate seconds"
  [ $cpu != 1 ] || what="seconds of CPU for the whole rustc run"
  [ $cpu != 2 ] || what="instructions of the whole rustc run"
  echo "N = $n types, $reps interleaved runs, $what"
  {
    for variant in "${variants[@]}"; do echo "$variant ${runs[$variant]}"; done
  } | python3 "$repo/bench/report.py" "$n" "$([ $cpu = 2 ] && echo instructions)"
  echo
done
