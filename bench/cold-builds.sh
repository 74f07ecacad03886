# Interleaved cold builds, shared by cold-build.sh and app-build.sh (sourced,
# not run). Expects `work` (the folder holding one crate folder per name),
# `names`, `reps`, `job_counts` and `bench` (the calling script's name, for
# messages).

# One cold build; appends "wall cpu" (seconds) to $work/<name>-j<jobs>.times.
cold_build() {
  local name=$1 jobs=$2
  local dir=$work/$name
  rm -rf "$dir/target"
  if ! (cd "$dir" && /usr/bin/time -o "$work/time" -f '%e %U %S' cargo build --quiet --offline -j "$jobs"); then
    echo "$bench: the build of $name failed" >&2
    exit 1
  fi
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time" >>"$work/$name-j$jobs.times"
}

# Every crate `reps` times at each job count, the crates interleaved.
run_cold_builds() {
  local jobs i name
  for jobs in $job_counts; do
    rm -f "$work"/*-j"$jobs".times
    for ((i = 1; i <= reps; i++)); do
      for name in $names; do
        cold_build "$name" "$jobs"
      done
    done
  done
}

# The median of column FIELD (1 wall, 2 CPU) of NAME's builds at -jJOBS.
median_of() {
  local name=$1 jobs=$2 field=$3
  cut -d' ' -f"$field" "$work/$name-j$jobs.times" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
