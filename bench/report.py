#!/usr/bin/env python3
"""Summarises rustc-bench.sh runs read from stdin, one line per variant:
`variant t1 t2 ...` (seconds). Costs per type are taken from the
minimum of each variant: over `hand` for the derives that emit impls, over
`none` for those that emit nothing (floor, tivora-encode, tivora-engine).

  report.py N [instructions]

With `instructions`, the values are millions of instructions and the costs per
type are printed in thousands of instructions.
"""
import statistics
import sys

n = int(sys.argv[1])
instructions = len(sys.argv) > 2 and sys.argv[2] == "instructions"
unit = "k instr" if instructions else "us"
scale = 1e3 if instructions else 1e6  # per-type cost from the values' unit
runs = {}
for line in sys.stdin:
    name, *times = line.split()
    runs[name] = [float(t) for t in times]
best = {name: min(times) for name, times in runs.items()}
EMPTY = ("floor", "tivora-encode", "tivora-engine")


def per_type(name):
    base = "none" if name in EMPTY else "hand"
    return (best[name] - best[base]) / n * scale, base


value = "M instr" if instructions else "s"
print("%-14s %9s %9s %17s" % ("variant", "min " + value, "median", unit + "/type over"))
for name, times in runs.items():
    cost = ""
    if name not in ("none", "hand"):
        us, base = per_type(name)
        cost = "%7.1f %-5s" % (us, base)
    print("%-14s %9.3f %9.3f %17s" % (name, best[name], statistics.median(times), cost))
tivora = per_type("tivora")[0]
print("tivora / thiserror per type: %.2fx" % (tivora / per_type("thiserror")[0]))
print("tivora / floor per type:     %.2fx" % (tivora / per_type("floor")[0]))
if "tivora-engine" in best:
    # What tivora's cost over hand-written impls is made of: the floor's walk of
    # the input, then encoding it, the engine, and decoding the answer with what
    # the compiler does with it beyond what the hand-written impls cost.
    floor = per_type("floor")[0]
    encode = per_type("tivora-encode")[0]
    engine = per_type("tivora-engine")[0]
    print("split per type (%s): floor %.1f, encode %.1f, engine %.1f, decode and the rest %.1f"
          % (unit, floor, encode - floor, engine - encode, tivora - engine))
    if "tivora-source" in best:
        shape = per_type("tivora-source")[0]
        print("  the rest: the generated code as source over hand-written %.1f, the bridge %.1f"
              % (shape, tivora - engine - shape))
if "tivora-base" in best:
    print("tivora / tivora-base per type: %.2fx" % (tivora / per_type("tivora-base")[0]))
