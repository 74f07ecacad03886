#!/usr/bin/env bash
# Instructions the C++ compiler executes on the engine's translation units, as
# `tivora-impl`'s build script writes and compiles them: `cargo build -p
# tivora-impl` from an empty target directory at each job count (1 and 2
# unless given; cargo's job count decides the number of units), with `CXX`
# naming a wrapper that measures each unit compile (`-c`) and runs every other
# question of the build script (`--version` and the like) unmeasured. The
# count covers every process of a compile: the driver, cc1plus and the
# assembler.
#
#   bench/engine-compile.sh [JOBS]        ("1 2" unless given)
#
# TOOL=cachegrind (the default) counts with valgrind's cachegrind
# (`--cache-sim=no --trace-children=yes`: the same count on every run, some 15
# times slower than the compile: about 5 minutes for both job counts);
# TOOL=perf with `perf stat -e instructions:u` (the hardware counter, children
# included: as fast as the compile, within 0.01% from run to run, but 1.3%
# below cachegrind's count with g++ 12, so compare figures of one tool only).
# REAL_CXX names the compiler (`c++` unless set). With
# BASELINE set to another checkout of this repository, its engine is measured
# the same way, each job count after this one's. Works under
# build/engine-compile/ in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
job_counts=${1:-1 2}
tool=${TOOL:-cachegrind}
work=$repo/build/engine-compile
unset CARGO_TARGET_DIR CARGO_BUILD_JOBS CXX HOST_CXX CXXFLAGS HOST_CXXFLAGS RUSTC_WRAPPER
host=$(rustc -vV | sed -n 's/^host: //p')
unset "CXX_$host" "CXX_${host//-/_}" "CXXFLAGS_$host" "CXXFLAGS_${host//-/_}"

case $tool in
  cachegrind | perf) ;;
  *)
    echo "engine-compile: TOOL is cachegrind or perf, not $tool" >&2
    exit 2
    ;;
esac

mkdir -p "$work"
# The wrapper: a unit compile is the one command with `-c`; its results go to
# a folder named after the unit.
cat >"$work/cxx" <<'SH'
#!/usr/bin/env bash
real=${REAL_CXX:-c++}
unit=
compile=0
for arg in "$@"; do
  case $arg in
    -c) compile=1 ;;
    *.cpp) unit=$arg ;;
  esac
done
if [ $compile = 0 ] || [ -z "$unit" ]; then
  exec "$real" "$@"
fi
out=$ENGINE_COMPILE_OUT/$(basename "$unit" .cpp)
rm -rf "$out"
mkdir -p "$out"
case $ENGINE_COMPILE_TOOL in
  cachegrind)
    exec valgrind --tool=cachegrind --cache-sim=no --trace-children=yes \
      --cachegrind-out-file="$out/cg.%p" --log-file="$out/valgrind.%p.log" "$real" "$@"
    ;;
  perf)
    exec perf stat -x, -e instructions:u -o "$out/perf.txt" "$real" "$@"
    ;;
esac
SH
chmod +x "$work/cxx"

# Builds `tivora-impl` of checkout $2 cold at $3 jobs into $work/$1-j$3/.
measure() {
  local label=$1 checkout=$2 jobs=$3
  local dir=$work/$label-j$jobs
  rm -rf "$dir"
  mkdir -p "$dir/units"
  if ! ENGINE_COMPILE_OUT=$dir/units ENGINE_COMPILE_TOOL=$tool CXX=$work/cxx \
    cargo build --quiet -p tivora-impl --manifest-path "$checkout/Cargo.toml" \
    --target-dir "$dir/target" -j "$jobs" >"$dir/cargo.log" 2>&1; then
    echo "engine-compile: the build of $label at -j$jobs failed; see $dir/cargo.log" >&2
    exit 1
  fi
}

labels=this
if [ -n "${BASELINE:-}" ]; then
  labels="this baseline"
  baseline=$(cd "$BASELINE" && pwd)
fi
for jobs in $job_counts; do
  measure this "$repo" "$jobs"
  [ -z "${BASELINE:-}" ] || measure baseline "$baseline" "$jobs"
done

python3 - "$work" "$tool" "$labels" $job_counts <<'PY'
import glob, os, re, sys

work, tool, labels, jobs = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4:]


def count(unit):
    """Instructions of one unit's compile and, with cachegrind, of its cc1plus."""
    if tool == "perf":
        for line in open(os.path.join(unit, "perf.txt")):
            fields = line.split(",")
            if len(fields) > 2 and fields[2].startswith("instructions"):
                return int(fields[0]), None
        sys.exit(f"engine-compile: no count in {unit}/perf.txt")
    total = proper = 0
    files = glob.glob(os.path.join(unit, "cg.*"))
    if not files:
        sys.exit(f"engine-compile: no cachegrind output in {unit}")
    for path in files:
        text = open(path).read()
        ir = int(re.search(r"^summary:\s+(\d+)", text, re.M).group(1))
        total += ir
        if re.search(r"^cmd:\s+\S*cc1plus", text, re.M):
            proper += ir
    return total, proper


def g(n):
    return f"{n / 1e9:.3f}"


print(f"\nengine compile, {tool}: instructions in billions (G), all processes of a unit's compile")
print("| checkout | jobs | units | per unit | of which cc1plus | total |")
print("|---|---|---|---|---|---|")
totals = {}
for j in jobs:
    for label in labels:
        units = sorted(glob.glob(os.path.join(work, f"{label}-j{j}", "units", "*")))
        if not units:
            sys.exit(f"engine-compile: no unit was compiled for {label} at -j{j}")
        counts = [count(u) for u in units]
        total = sum(c for c, _ in counts)
        totals[(label, j)] = total
        per = " / ".join(g(c) for c, _ in counts)
        proper = "-" if tool == "perf" else " / ".join(g(p) for _, p in counts)
        print(f"| {label} | -j{j} | {len(units)} | {per} | {proper} | {g(total)} |")
if "baseline" in labels:
    print()
    for j in jobs:
        before, after = totals[("baseline", j)], totals[("this", j)]
        print(f"-j{j}: this checkout {100 * (after - before) / before:+.1f}% against the baseline")
PY
