#!/usr/bin/env bash
# Cold builds of an application that already builds syn, as most do: a command
# line tool with serde (derive), clap (derive) and tokio (macros, multi-thread
# runtime), and 20 error types (bench/gen-errors.py) whose Display and Error
# come from
#
#   tivora     tivora's derives (this repository, as a path dependency)
#   hand       impls written by hand: the application without tivora
#   thiserror  thiserror 2 from crates.io
#   baseline   tivora from another checkout, when BASELINE names one
#
# Each from an empty target directory (debug profile, as `cargo build`), the
# crates interleaved, REPETITIONS times at each job count. Prints the median
# wall time and CPU time (user + system of cargo and everything it ran) of
# each, and the marginal cost of each derive crate: its median less the
# hand-written application's.
#
#   bench/app-build.sh [REPETITIONS [JOBS]]   (3 and "2" unless given; also REPS=)
#
# Registry downloads happen before the timed builds (`cargo fetch`), and the
# builds run `--offline`. Works under build/app-build/ in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
reps=${1:-${REPS:-3}}
job_counts=${2:-2}
names="tivora hand thiserror"
work=$repo/build/app-build
unset CARGO_TARGET_DIR CARGO_BUILD_JOBS

# make_crate NAME VARIANT DEPENDENCY: the application with the error types of
# gen-errors.py's VARIANT, depending on DEPENDENCY besides serde, clap and tokio.
make_crate() {
  local name=$1 variant=$2 dependency=$3
  local dir=$work/$name
  mkdir -p "$dir/src"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "app-$name"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
serde = { version = "1", features = ["derive"] }
clap = { version = "4", features = ["derive"] }
tokio = { version = "1", features = ["macros", "rt-multi-thread"] }
$dependency

[workspace]
TOML
  {
    python3 "$repo/bench/gen-errors.py" 20 "$variant"
    printf '\npub fn failed(id: u64, source: std::io::Error) -> Error0 {\n    Error0 { id, source }\n}\n'
  } >"$dir/src/errors.rs"
  cat >"$dir/src/main.rs" <<'RUST'
mod errors;

use clap::{Parser, Subcommand};
use serde::{Deserialize, Serialize};
use std::path::PathBuf;

/// Runs the jobs of a configuration.
#[derive(Parser, Debug)]
#[command(version, about)]
struct Args {
    /// Port to report on.
    #[arg(long, default_value_t = 8080)]
    port: u16,
    /// Worker threads.
    #[arg(short, long, default_value_t = 4)]
    workers: usize,
    /// The configuration file.
    #[arg(long)]
    config: Option<PathBuf>,
    #[command(subcommand)]
    command: Option<Command>,
}

#[derive(Subcommand, Debug)]
enum Command {
    /// Runs one job.
    Run { name: String },
    /// Lists the jobs.
    List {
        #[arg(long)]
        all: bool,
    },
}

#[derive(Serialize, Deserialize, Debug, Clone)]
#[serde(rename_all = "snake_case")]
enum Schedule {
    Hourly,
    Daily { hour: u8 },
    Cron(String),
}

#[derive(Serialize, Deserialize, Debug, Clone)]
struct Job {
    name: String,
    #[serde(default)]
    retries: u32,
    tags: Vec<String>,
    schedule: Option<Schedule>,
}

#[derive(Serialize, Deserialize, Debug)]
struct Config {
    listen: String,
    #[serde(default)]
    jobs: Vec<Job>,
}

async fn run(job: Job) -> Result<u32, errors::Error0> {
    if job.tags.is_empty() {
        let source = std::io::Error::other("no tags");
        return Err(errors::failed(7, source));
    }
    Ok(job.retries)
}

#[tokio::main]
async fn main() -> Result<(), Box<dyn std::error::Error>> {
    let args = Args::parse();
    let config = Config {
        listen: format!("127.0.0.1:{}", args.port),
        jobs: vec![Job {
            name: "nightly".into(),
            retries: 3,
            tags: vec!["db".into()],
            schedule: Some(Schedule::Daily { hour: 2 }),
        }],
    };
    let mut handles = Vec::new();
    for job in config.jobs.iter().cloned() {
        handles.push(tokio::spawn(run(job)));
    }
    for handle in handles {
        println!("{}: {:?}", config.listen, handle.await?);
    }
    println!("{:?} with {} workers", args.command, args.workers);
    Ok(())
}
RUST
  (cd "$dir" && cargo fetch --quiet)
}

make_crate tivora tivora "tivora = { path = \"$repo/tivora\" }"
make_crate hand hand ""
make_crate thiserror thiserror 'thiserror = "2"'
if [ -n "${BASELINE:-}" ]; then
  names="tivora baseline hand thiserror"
  baseline=$(cd "$BASELINE" && pwd)
  make_crate baseline tivora "tivora = { path = \"$baseline/tivora\" }"
fi

bench=app-build
# shellcheck source=bench/cold-builds.sh
. "$repo/bench/cold-builds.sh"
run_cold_builds

printf '\n%d repetitions, medians in seconds; "over hand": the median less the hand-written application'"'"'s\n' "$reps"
printf '| jobs | errors by | wall | over hand | CPU | over hand |\n'
printf '|---|---|---|---|---|---|\n'
for jobs in $job_counts; do
  hw=$(median_of hand "$jobs" 1)
  hc=$(median_of hand "$jobs" 2)
  for name in $names; do
    w=$(median_of "$name" "$jobs" 1)
    c=$(median_of "$name" "$jobs" 2)
    awk -v j="$jobs" -v n="$name" -v w="$w" -v c="$c" -v hw="$hw" -v hc="$hc" 'BEGIN {
      printf "| -j%s | %s | %.2f | %+.2f | %.2f | %+.2f |\n", j, n, w, w - hw, c, c - hc
    }'
  done
done
printf '\nEach build (wall CPU), in the order run:\n'
for jobs in $job_counts; do
  for name in $names; do
    printf '  -j%s %s: %s\n' "$jobs" "$name" "$(tr '\n' ',' <"$work/$name-j$jobs.times" | sed 's/,$//; s/,/; /g')"
  done
done
