//! The build script's parallel runner (`build/jobs.rs`) against real
//! jobservers: a FIFO holding tokens, and cargo's own at `-j2` and `-j3`.
//! The commands are shell scripts that mark themselves running in a folder
//! and log how many were running when they started.

#![cfg(unix)]

use tivora_build_script::jobs as build_jobs;

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// An empty folder for one test under cargo's scratch directory.
fn scratch(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR"))
        .join("build-jobs")
        .join(name);
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).unwrap();
    dir
}

/// What the probe commands record: a folder of the running ones and a log
/// of how many ran at each start.
struct Probe {
    running: PathBuf,
    log: PathBuf,
}

impl Probe {
    fn new(dir: &Path) -> Probe {
        let running = dir.join("running");
        fs::create_dir_all(&running).unwrap();
        Probe {
            running,
            log: dir.join("log"),
        }
    }

    /// A command that is running for `seconds`, then prints `out <id>` and
    /// `err <id>` on its two streams.
    fn command(&self, id: &str, seconds: &str) -> Command {
        let mut cmd = Command::new("sh");
        cmd.arg("-c")
            .arg(
                r#"touch "$1/$2"; ls "$1" | wc -l >>"$3"; sleep "$4"; rm "$1/$2"
                echo "out $2"; echo "err $2" >&2"#,
            )
            .arg("sh")
            .arg(&self.running)
            .arg(id)
            .arg(&self.log)
            .arg(seconds);
        cmd
    }

    /// The most commands seen running at once, and how many started.
    fn peak(&self) -> (usize, usize) {
        let log = fs::read_to_string(&self.log).unwrap_or_default();
        let mut peak = 0;
        let mut starts = 0;
        for line in log.lines() {
            peak = peak.max(line.trim().parse::<usize>().unwrap());
            starts += 1;
        }
        (peak, starts)
    }
}

#[test]
fn reads_the_jobserver_address_make_and_cargo_pass() {
    // Make reads the last address; `--jobserver-auth` supersedes the older
    // `--jobserver-fds`, which cargo passes too.
    let cases = [
        ("-j --jobserver-fds=6,7 --jobserver-auth=6,7", Some("6,7")),
        ("-j4 --jobserver-fds=3,4", Some("3,4")),
        ("--jobserver-auth=8,9 --jobserver-fds=3,4", Some("8,9")),
        (
            "-j3 --jobserver-auth=fifo:/a b --jobserver-auth=fifo:/c",
            Some("fifo:/c"),
        ),
        ("-j2", None),
        ("", None),
    ];
    for (flags, auth) in cases {
        assert_eq!(build_jobs::jobserver_auth(flags), auth, "{flags}");
    }
}

#[cfg(target_os = "linux")]
mod fifo {
    use super::*;
    use std::io::{ErrorKind, Read, Write};
    use std::os::unix::fs::OpenOptionsExt;
    use std::os::unix::io::AsRawFd;
    use std::sync::mpsc;
    use std::thread;
    use std::time::{Duration, Instant};

    const O_NONBLOCK: i32 = 0o4000;

    /// A jobserver as make 4.4 makes one: a named FIFO holding the tokens.
    /// `pool` is the test's own end, through which it gives and counts them.
    struct Fifo {
        path: PathBuf,
        pool: fs::File,
    }

    impl Fifo {
        fn new(dir: &Path, tokens: &[u8]) -> Fifo {
            let path = dir.join("jobserver");
            let made = Command::new("mkfifo").arg(&path).status().unwrap();
            assert!(made.success(), "mkfifo failed");
            let pool = fs::OpenOptions::new()
                .read(true)
                .write(true)
                .custom_flags(O_NONBLOCK)
                .open(&path)
                .unwrap();
            (&pool).write_all(tokens).unwrap();
            Fifo { path, pool }
        }

        fn jobserver(&self) -> build_jobs::Jobserver {
            let flags = format!("-j --jobserver-auth=fifo:{}", self.path.display());
            build_jobs::Jobserver::from_flags(&flags).expect("a usable jobserver")
        }

        /// Takes every token out of the FIFO, sorted.
        fn drain(&self) -> Vec<u8> {
            let mut tokens = Vec::new();
            let mut buf = [0; 64];
            loop {
                match (&self.pool).read(&mut buf) {
                    Ok(n) if n > 0 => tokens.extend_from_slice(&buf[..n]),
                    Err(e) if e.kind() == ErrorKind::WouldBlock => break,
                    other => panic!("reading the jobserver: {other:?}"),
                }
            }
            tokens.sort_unstable();
            tokens
        }
    }

    /// A run of the runner on a thread of its own.
    struct Run(mpsc::Receiver<Vec<std::io::Result<std::process::Output>>>);

    impl Run {
        fn start(commands: Vec<Command>, limit: usize, jobserver: build_jobs::Jobserver) -> Run {
            let (done, outputs) = mpsc::channel();
            thread::spawn(move || {
                let _ = done.send(build_jobs::run_all_with(commands, limit, Some(jobserver)));
            });
            Run(outputs)
        }

        /// The outputs, failing the test instead of hanging.
        fn wait(self) -> Vec<std::io::Result<std::process::Output>> {
            self.0
                .recv_timeout(Duration::from_secs(60))
                .expect("the runner did not finish within a minute")
        }
    }

    /// Waits (at most 30 s) until `ready` holds.
    fn wait_until(mut ready: impl FnMut() -> bool) {
        let start = Instant::now();
        while !ready() && start.elapsed() < Duration::from_secs(30) {
            thread::sleep(Duration::from_millis(10));
        }
    }

    #[test]
    fn runs_within_the_tokens_and_gives_them_all_back() {
        struct Case {
            /// In the FIFO at the start.
            tokens: &'static [u8],
            /// Given once the first command runs.
            late: &'static [u8],
            limit: usize,
            count: usize,
            /// Tokens + 1, or the limit.
            peak: usize,
        }
        #[rustfmt::skip]
        let cases = [
            Case { tokens: b"ab", late: b"", limit: 4, count: 8, peak: 3 },
            Case { tokens: b"abcde", late: b"", limit: 3, count: 7, peak: 3 },
            Case { tokens: b"", late: b"", limit: 4, count: 3, peak: 1 },
            // Given while a command waits for a slot: taken and used.
            Case { tokens: b"", late: b"z", limit: 4, count: 6, peak: 2 },
            Case { tokens: b"+", late: b"+", limit: 8, count: 9, peak: 3 },
        ];
        for (case, c) in cases.iter().enumerate() {
            let Case {
                tokens,
                late,
                limit,
                count,
                peak,
            } = *c;
            let dir = scratch(&format!("fifo-{case}"));
            let probe = Probe::new(&dir);
            let fifo = Fifo::new(&dir, tokens);
            let mut commands = Vec::new();
            for i in 0..count {
                commands.push(probe.command(&i.to_string(), "0.3"));
            }
            let run = Run::start(commands, limit, fifo.jobserver());
            if !late.is_empty() {
                wait_until(|| probe.peak().1 > 0);
                (&fifo.pool).write_all(late).unwrap();
            }
            let outputs = run.wait();
            assert_eq!(outputs.len(), count, "case {case}");
            for (i, output) in outputs.iter().enumerate() {
                let output = output.as_ref().unwrap();
                assert!(output.status.success(), "case {case}: {output:?}");
                assert_eq!(
                    output.stdout,
                    format!("out {i}\n").as_bytes(),
                    "case {case}"
                );
                assert_eq!(
                    output.stderr,
                    format!("err {i}\n").as_bytes(),
                    "case {case}"
                );
            }
            assert_eq!(probe.peak(), (peak, count), "case {case}: (peak, starts)");
            let mut all = [tokens, late].concat();
            all.sort_unstable();
            assert_eq!(fifo.drain(), all, "case {case}: the tokens afterwards");
        }
    }

    #[test]
    fn no_reader_stays_behind_when_the_work_runs_out() {
        // The second command waits for a token that does not come; it runs
        // once the first ends, and a token given after the run must stay in
        // the FIFO (nothing of the run may still be reading it).
        let dir = scratch("fifo-after");
        let probe = Probe::new(&dir);
        let fifo = Fifo::new(&dir, b"");
        let commands = vec![probe.command("0", "0.2"), probe.command("1", "0.2")];
        let outputs = Run::start(commands, 2, fifo.jobserver()).wait();
        assert!(outputs.iter().all(|o| o.as_ref().unwrap().status.success()));
        assert_eq!(probe.peak(), (1, 2));
        (&fifo.pool).write_all(b"t").unwrap();
        thread::sleep(Duration::from_millis(300));
        assert_eq!(fifo.drain(), b"t");
    }

    #[test]
    fn gives_tokens_back_as_commands_end() {
        // Once the short commands are done, the long one alone needs no
        // token: both are back in the FIFO while it still runs.
        let dir = scratch("fifo-early");
        let probe = Probe::new(&dir);
        let fifo = Fifo::new(&dir, b"ab");
        let commands = vec![
            probe.command("0", "1.5"),
            probe.command("1", "0.1"),
            probe.command("2", "0.1"),
        ];
        let run = Run::start(commands, 3, fifo.jobserver());
        // All three started (on both tokens): only then may the test take them.
        wait_until(|| probe.peak().1 == 3);
        let mut back = Vec::new();
        wait_until(|| {
            back.extend(fifo.drain());
            back.len() == 2
        });
        assert!(
            fs::read_dir(&probe.running).unwrap().next().is_some(),
            "the long command ended before the check"
        );
        back.sort_unstable();
        assert_eq!(back, b"ab");
        (&fifo.pool).write_all(&back).unwrap();
        let outputs = run.wait();
        assert!(outputs.iter().all(|o| o.as_ref().unwrap().status.success()));
        assert_eq!(probe.peak(), (3, 3));
        assert_eq!(fifo.drain(), b"ab");
    }

    #[test]
    fn a_token_that_comes_when_nothing_waits_is_left_to_others() {
        // The second command waits for a token while the first runs; the
        // token comes once it runs on the implicit token, the last one.
        let dir = scratch("fifo-late");
        let probe = Probe::new(&dir);
        let fifo = Fifo::new(&dir, b"");
        let commands = vec![probe.command("0", "0.1"), probe.command("1", "1.5")];
        let run = Run::start(commands, 2, fifo.jobserver());
        wait_until(|| probe.peak().1 == 2);
        (&fifo.pool).write_all(b"q").unwrap();
        // Time for the runner to take it, before the test can.
        thread::sleep(Duration::from_millis(200));
        let mut back = Vec::new();
        wait_until(|| {
            back.extend(fifo.drain());
            !back.is_empty()
        });
        assert!(
            fs::read_dir(&probe.running).unwrap().next().is_some(),
            "the long command ended before the check"
        );
        assert_eq!(back, b"q");
        (&fifo.pool).write_all(&back).unwrap();
        assert!(run
            .wait()
            .iter()
            .all(|o| o.as_ref().unwrap().status.success()));
        assert_eq!(probe.peak(), (1, 2));
        assert_eq!(fifo.drain(), b"q");
    }

    #[test]
    fn failures_keep_their_place_and_give_their_tokens_back() {
        let dir = scratch("fifo-errors");
        let probe = Probe::new(&dir);
        let fifo = Fifo::new(&dir, b"xy");
        let mut fails = Command::new("sh");
        fails.arg("-c").arg("echo oops >&2; exit 3");
        let commands = vec![
            probe.command("0", "0.2"),
            Command::new(dir.join("no-such-program")),
            fails,
            probe.command("3", "0.2"),
        ];
        let outputs = Run::start(commands, 4, fifo.jobserver()).wait();
        assert_eq!(outputs[0].as_ref().unwrap().stdout, b"out 0\n");
        assert_eq!(outputs[1].as_ref().unwrap_err().kind(), ErrorKind::NotFound);
        let failed = outputs[2].as_ref().unwrap();
        assert_eq!(
            (failed.status.code(), &failed.stderr[..]),
            (Some(3), &b"oops\n"[..])
        );
        assert_eq!(outputs[3].as_ref().unwrap().stdout, b"out 3\n");
        assert_eq!(fifo.drain(), b"xy");
    }

    #[test]
    fn only_fifos_of_one_pipe_are_taken_for_a_jobserver() {
        let dir = scratch("fifo-kinds");
        let a = Fifo::new(&dir, b"");
        let file = dir.join("plain");
        fs::write(&file, "").unwrap();
        let plain = fs::File::open(&file).unwrap();
        let b = fs::File::open(&dir).unwrap();
        let other = scratch("fifo-kinds-other");
        let c = Fifo::new(&other, b"");
        let (fa, fc, fp) = (a.pool.as_raw_fd(), c.pool.as_raw_fd(), plain.as_raw_fd());
        let cases = [
            (format!("--jobserver-auth={fa},{fa}"), true),
            (format!("--jobserver-fds={fa},{fa}"), true),
            (format!("--jobserver-auth=fifo:{}", a.path.display()), true),
            (format!("--jobserver-auth={fa},{fc}"), false),
            (format!("--jobserver-auth={fp},{fp}"), false),
            (format!("--jobserver-auth=fifo:{}", file.display()), false),
            (
                format!("--jobserver-auth=fifo:{}", dir.join("none").display()),
                false,
            ),
            ("--jobserver-auth=-2,-2".to_string(), false),
            ("--jobserver-auth=987654,987654".to_string(), false),
            (format!("--jobserver-auth={fa}"), false),
        ];
        for (flags, usable) in cases {
            assert_eq!(
                build_jobs::Jobserver::from_flags(&flags).is_some(),
                usable,
                "{flags}"
            );
        }
        drop(b);
    }
}

/// Cargo's own jobserver: a build script runs ten commands with the runner
/// (limit 4) while another package's build script holds a job slot until the
/// first command has started and for half a second after. At `-jN` no more
/// than N of them may run at once, and the runner must take up the slot the
/// holder gives back once it ends.
#[test]
fn keeps_within_cargo_jobs() {
    let dir = scratch("cargo");
    let runner = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../tivora-impl/build/jobs.rs");
    let package = |name: &str, build: &str| {
        let root = dir.join(name);
        fs::create_dir_all(root.join("src")).unwrap();
        fs::write(
            root.join("Cargo.toml"),
            format!("[package]\nname = \"{name}\"\nversion = \"0.0.0\"\nedition = \"2021\"\n"),
        )
        .unwrap();
        fs::write(root.join("src/lib.rs"), "").unwrap();
        fs::write(root.join("build.rs"), build).unwrap();
    };
    fs::write(
        dir.join("Cargo.toml"),
        "[workspace]\nmembers = [\"runs\", \"holds\"]\nresolver = \"2\"\n",
    )
    .unwrap();
    // Each command logs how many marks (its own, its siblings', the
    // holder's) and how many of its siblings' were there when it started.
    package(
        "runs",
        &format!(
            r##"#[path = {runner:?}]
mod build_jobs;
fn main() {{
    let probe = std::env::var("PROBE").unwrap();
    let mut commands = Vec::new();
    for i in 0..10 {{
        let mut cmd = std::process::Command::new("sh");
        cmd.arg("-c")
            .arg(r#"touch "$1/running/run$2"
                echo "$(ls "$1/running" | wc -l) $(ls "$1/running" | grep -c '^run')" >>"$1/log"
                sleep 0.4; rm "$1/running/run$2""#)
            .arg("sh").arg(&probe).arg(i.to_string());
        commands.push(cmd);
    }}
    for output in build_jobs::run_all(commands, 4) {{
        assert!(output.unwrap().status.success());
    }}
}}
"##
        ),
    );
    package(
        "holds",
        r#"use std::{fs, path::Path, thread, time::{Duration, Instant}};
fn main() {
    let probe = std::env::var("PROBE").unwrap();
    let mark = format!("{probe}/running/holds");
    fs::write(&mark, "").unwrap();
    let start = Instant::now();
    while !Path::new(&format!("{probe}/log")).exists() && start.elapsed().as_secs() < 60 {
        thread::sleep(Duration::from_millis(10));
    }
    thread::sleep(Duration::from_millis(500));
    fs::remove_file(&mark).unwrap();
}
"#,
    );
    for jobs in [2, 3] {
        let probe = dir.join(format!("probe-j{jobs}"));
        let _ = fs::remove_dir_all(&probe);
        fs::create_dir_all(probe.join("running")).unwrap();
        let status = Command::new(env!("CARGO"))
            .args(["build", "--quiet", "--offline", "-j", &jobs.to_string()])
            .current_dir(&dir)
            .env("CARGO_TARGET_DIR", dir.join(format!("target-j{jobs}")))
            .env("PROBE", &probe)
            .env_remove("CARGO_MAKEFLAGS")
            .env_remove("MAKEFLAGS")
            .env_remove("MFLAGS")
            .env_remove("CARGO_BUILD_JOBS")
            .status()
            .unwrap();
        assert!(status.success(), "-j{jobs}: the scratch build failed");
        let log = fs::read_to_string(probe.join("log")).unwrap();
        let (mut all, mut runs, mut starts) = (0, 0, 0);
        for line in log.lines() {
            let (a, r) = line.trim().split_once(' ').unwrap();
            all = all.max(a.trim().parse::<usize>().unwrap());
            runs = runs.max(r.trim().parse::<usize>().unwrap());
            starts += 1;
        }
        assert_eq!(starts, 10, "-j{jobs}");
        assert!(all <= jobs, "-j{jobs}: {all} ran at once: {log:?}");
        assert_eq!(runs, jobs, "-j{jobs}: the runner's peak: {log:?}");
        assert!(
            fs::read_dir(probe.join("running"))
                .unwrap()
                .next()
                .is_none(),
            "-j{jobs}: a mark was left behind"
        );
    }
}
