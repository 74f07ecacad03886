#!/usr/bin/env bash
# Cold builds of one tiny crate, once depending on tivora (this repository, as a
# path dependency) and once on thiserror (current 2.x from crates.io): each from
# an empty target directory, the two interleaved, at each job count (-j2 and
# -j1 unless given). Prints the median wall time and CPU time (user + system of
# cargo and everything it ran) of each, and its ratio to thiserror's of the same
# run. Then one `cargo build --timings` per crate at the first job count names
# the units that took longest, with when they started.
#
#   bench/cold-build.sh [REPETITIONS [JOBS]]   (3 and "2 1" unless given; also REPS=)
#
# With BASELINE set to another checkout of this repository, a third crate
# depends on that checkout's tivora and is built interleaved with the two, as
# the "before" of a change.
#
# Registry downloads happen before the timed builds (`cargo fetch`), and the
# builds run `--offline`. Works under build/cold-build/ in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
reps=${1:-${REPS:-3}}
job_counts=${2:-2 1}
names="tivora thiserror"
work=$repo/build/cold-build
unset CARGO_TARGET_DIR CARGO_BUILD_JOBS

# The same error type for both crates, in each crate's attribute language.
make_crate() {
  local name=$1 dependency=$2
  local dir=$work/$name
  mkdir -p "$dir/src"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "cold-$name"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
$dependency

[workspace]
TOML
  cat >"$dir/src/lib.rs"
  (cd "$dir" && cargo fetch --quiet)
}

make_crate tivora "tivora = { path = \"$repo/tivora\" }" <<'RUST'
use std::io;

#[derive(Debug, tivora::Display, tivora::Error, tivora::From)]
pub enum AppError {
    #[from]
    #[display("i/o failed")]
    Io(io::Error),
    #[display("bad line {line}: {text}")]
    Parse { line: usize, text: String },
    #[display("exit {code}")]
    Exit { code: i32 },
}
RUST

if [ -n "${BASELINE:-}" ]; then
  names="tivora baseline thiserror"
  baseline=$(cd "$BASELINE" && pwd)
  make_crate baseline "tivora = { path = \"$baseline/tivora\" }" <"$work/tivora/src/lib.rs"
fi

make_crate thiserror 'thiserror = "2"' <<'RUST'
use std::io;

#[derive(Debug, thiserror::Error)]
pub enum AppError {
    #[error("i/o failed")]
    Io(#[from] io::Error),
    #[error("bad line {line}: {text}")]
    Parse { line: usize, text: String },
    #[error("exit {code}")]
    Exit { code: i32 },
}
RUST

bench=cold-build
# shellcheck source=bench/cold-builds.sh
. "$repo/bench/cold-builds.sh"
run_cold_builds

printf '\n%d repetitions, medians (wall and CPU in seconds; ratios to thiserror)\n' "$reps"
printf '| jobs | crate | wall | ratio | CPU | ratio |\n'
printf '|---|---|---|---|---|---|\n'
for jobs in $job_counts; do
  hw=$(median_of thiserror "$jobs" 1)
  hc=$(median_of thiserror "$jobs" 2)
  for name in $names; do
    w=$(median_of "$name" "$jobs" 1)
    c=$(median_of "$name" "$jobs" 2)
    awk -v j="$jobs" -v n="$name" -v w="$w" -v c="$c" -v hw="$hw" -v hc="$hc" 'BEGIN {
      printf "| -j%s | %s | %.2f | %.2f | %.2f | %.2f |\n", j, n, w, w / hw, c, c / hc
    }'
  done
done

# The longest units of one build with timings: where the time goes.
first_jobs=${job_counts%% *}
for name in $names; do
  dir=$work/$name
  rm -rf "$dir/target"
  (cd "$dir" && cargo build --quiet --offline -j "$first_jobs" --timings >/dev/null 2>&1)
  printf '\n%s, -j%s --timings: longest units (start and duration in seconds)\n' "$name" "$first_jobs"
  python3 - "$dir/target/cargo-timings/cargo-timing.html" <<'PY'
import json, re, sys
html = open(sys.argv[1]).read()
units = json.loads(re.search(r"const UNIT_DATA = (\[.*?\]);", html, re.S).group(1))
end = max(u["start"] + u["duration"] for u in units)
for u in sorted(units, key=lambda u: -u["duration"])[:5]:
    target = u["target"].strip() or "lib"
    print(f'  {u["name"]} {target}: start {u["start"]:.2f}, {u["duration"]:.2f}')
for u in units:
    if "build-script" in u["target"] and u["name"].startswith("tivora"):
        print(f'  ({u["name"]} {u["target"].strip()}: start {u["start"]:.2f}, {u["duration"]:.2f})')
print(f"  total {end:.2f}")
PY
done
