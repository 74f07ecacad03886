//! Runs a build script's commands in parallel within the jobserver of cargo
//! (or make), with the standard library alone: a jobserver crate and its
//! dependencies would be compiled before the build script, on the critical
//! path of every clean build.
//!
//! A build script holds one implicit token, so one command may always run;
//! each further command running at the same time needs a token taken from the
//! jobserver, and gives it back when it ends. One loop on the calling thread
//! waits for whichever comes first: a command ending, or, while a command
//! waits for a slot, a token. When a command ends, the next one starts on its
//! slot at once, and tokens beyond what the running commands need go back as
//! soon as commands end, not at the end of the run.
//!
//! No thread is started, for the build script's own compile (a helper thread
//! and the state it shares took a sixth more of the compile's instructions
//! than this loop) and so that no thread can be left waiting for a token when
//! the work runs out, to take one after the run has ended: a token is
//! only ever read when the jobserver is ready and a command waits for it, and
//! from then on it is held by the loop until given back. On Unix the loop
//! `poll`s the commands' output pipes (a command has ended when both reach
//! their end) and the jobserver's reading end, which is non-blocking where it
//! is an end of our own (a fifo, or on Linux a pipe reopened through
//! `/dev/fd`); elsewhere another process may take the token `poll` announced,
//! and the read waits for the next one. On Windows it waits for the commands'
//! processes and cargo's semaphore together; their output goes to temporary
//! files, since pipes cannot be waited for there.

use std::io;
use std::process::{Command, Output};

pub use sys::Jobserver;

/// Runs `commands`, at most `limit` at once and within the jobserver named
/// by the environment (at most `limit` at once without one); returns their
/// outputs (stdout and stderr captured) in the order of the commands.
pub fn run_all(commands: Vec<Command>, limit: usize) -> Vec<io::Result<Output>> {
    run_all_with(commands, limit, Jobserver::from_env())
}

/// [`run_all`] with the given jobserver, or with none.
pub fn run_all_with(
    commands: Vec<Command>,
    limit: usize,
    jobserver: Option<Jobserver>,
) -> Vec<io::Result<Output>> {
    let limit = limit.clamp(1, sys::MAX_RUNNING);
    let mut results = Vec::with_capacity(commands.len());
    for _ in 0..commands.len() {
        results.push(Err(io::ErrorKind::Other.into()));
    }
    let mut tokens = Tokens {
        jobserver,
        held: Vec::new(),
        failed: false,
    };
    let mut jobs: Vec<sys::Job> = Vec::with_capacity(limit);
    let count = commands.len();
    let mut queue = commands.into_iter();
    let mut started = 0;
    loop {
        while jobs.len() < limit && (tokens.jobserver.is_none() || jobs.len() <= tokens.held.len())
        {
            let Some(command) = queue.next() else {
                break;
            };
            match sys::Job::start(started, command) {
                Ok(job) => jobs.push(job),
                Err(e) => results[started] = Err(e),
            }
            started += 1;
        }
        // Keep only the tokens the running commands need.
        while tokens.held.len() >= jobs.len().max(1) {
            let token = tokens.held.pop();
            tokens.release(token);
        }
        if jobs.is_empty() {
            break;
        }
        let mut jobserver = None;
        if started < count && jobs.len() < limit && !tokens.failed {
            jobserver = tokens.jobserver.as_ref();
        }
        match sys::wait(&mut jobs, jobserver) {
            sys::Event::Ended(at) => {
                let job = jobs.swap_remove(at);
                let index = job.index;
                results[index] = job.finish();
            }
            sys::Event::Token(token) => tokens.held.push(token),
            sys::Event::Failed => tokens.failed = true,
        }
    }
    drop(tokens);
    results
}

/// The tokens a run holds; dropping it gives them back, on every path.
struct Tokens {
    jobserver: Option<Jobserver>,
    held: Vec<u8>,
    /// Whether reading the jobserver failed: no more tokens then.
    failed: bool,
}

impl Tokens {
    fn release(&self, token: Option<u8>) {
        if let (Some(jobserver), Some(token)) = (&self.jobserver, token) {
            jobserver.release(token);
        }
    }
}

impl Drop for Tokens {
    fn drop(&mut self) {
        while let Some(token) = self.held.pop() {
            self.release(Some(token));
        }
    }
}

/// The jobserver's address in make's flags: the value of the last
/// `--jobserver-auth=`, or of the last `--jobserver-fds=` without one.
pub fn jobserver_auth(flags: &str) -> Option<&str> {
    let mut auth = None;
    let mut fds = None;
    for word in flags.split_whitespace() {
        if let Some(value) = word.strip_prefix("--jobserver-auth=") {
            auth = Some(value);
        } else if let Some(value) = word.strip_prefix("--jobserver-fds=") {
            fds = Some(value);
        }
    }
    auth.or(fds)
}

/// Make's flags as cargo passes them to build scripts, or as make passes them.
fn make_flags() -> Option<String> {
    for key in ["CARGO_MAKEFLAGS", "MAKEFLAGS", "MFLAGS"] {
        match std::env::var(key) {
            Ok(flags) => return Some(flags),
            Err(std::env::VarError::NotUnicode(_)) => return None,
            Err(std::env::VarError::NotPresent) => {}
        }
    }
    None
}

#[cfg(all(
    unix,
    any(
        target_os = "linux",
        target_os = "android",
        target_os = "illumos",
        target_os = "solaris",
        target_vendor = "apple",
        target_os = "freebsd",
        target_os = "netbsd",
        target_os = "openbsd",
        target_os = "dragonfly",
    )
))]
mod sys {
    use std::fs::{File, OpenOptions};
    use std::io::{self, Read, Write};
    use std::os::fd::OwnedFd;
    use std::os::raw::{c_int, c_short};
    use std::os::unix::fs::{FileTypeExt, MetadataExt, OpenOptionsExt};
    use std::os::unix::io::AsRawFd;
    use std::process::{Child, Command, Output, Stdio};

    pub const MAX_RUNNING: usize = usize::MAX;

    /// A jobserver of make's pipe or fifo kind, through ends of our own.
    pub struct Jobserver {
        read: File,
        write: File,
    }

    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        not(any(target_arch = "mips", target_arch = "mips64", target_arch = "sparc64"))
    ))]
    const NONBLOCK: c_int = 0o4000;
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        any(target_arch = "mips", target_arch = "mips64")
    ))]
    const NONBLOCK: c_int = 0o200;
    #[cfg(all(target_os = "linux", target_arch = "sparc64"))]
    const NONBLOCK: c_int = 0x4000;
    #[cfg(any(target_os = "illumos", target_os = "solaris"))]
    const NONBLOCK: c_int = 0x80;
    #[cfg(not(any(
        target_os = "linux",
        target_os = "android",
        target_os = "illumos",
        target_os = "solaris"
    )))]
    const NONBLOCK: c_int = 4;

    /// Whether opening `/dev/fd/N` opens the pipe afresh, with flags of its
    /// own, rather than duplicating the descriptor cargo's processes share.
    const REOPENS: bool = cfg!(any(target_os = "linux", target_os = "android"));

    #[cfg(any(
        target_os = "linux",
        target_os = "android",
        target_os = "illumos",
        target_os = "solaris"
    ))]
    type Nfds = std::os::raw::c_ulong;
    #[cfg(not(any(
        target_os = "linux",
        target_os = "android",
        target_os = "illumos",
        target_os = "solaris"
    )))]
    type Nfds = std::os::raw::c_uint;

    const POLLIN: c_short = 1;

    #[repr(C)]
    struct PollFd {
        fd: c_int,
        events: c_short,
        revents: c_short,
    }

    extern "C" {
        fn poll(fds: *mut PollFd, nfds: Nfds, timeout: c_int) -> c_int;
    }

    impl Jobserver {
        /// The jobserver named by the environment, if its ends are usable.
        pub fn from_env() -> Option<Jobserver> {
            Jobserver::from_flags(&super::make_flags()?)
        }

        /// The jobserver named in make's flags: `--jobserver-auth=R,W` (or
        /// `--jobserver-fds=R,W`), descriptors this process inherited, or
        /// `--jobserver-auth=fifo:PATH`. None unless both ends are FIFOs, of
        /// the same pipe for descriptors.
        pub fn from_flags(flags: &str) -> Option<Jobserver> {
            let auth = super::jobserver_auth(flags)?;
            if let Some(path) = auth.strip_prefix("fifo:") {
                let read = open(path, true, true, NONBLOCK)?;
                return Some(Jobserver {
                    write: read.try_clone().ok()?,
                    read,
                });
            }
            let (read, write) = auth.split_once(',')?;
            let flags = if REOPENS { NONBLOCK } else { 0 };
            let read = open(&fd_path(read)?, true, false, flags)?;
            let write = open(&fd_path(write)?, false, true, flags)?;
            let (r, w) = (read.metadata().ok()?, write.metadata().ok()?);
            if r.dev() != w.dev() || r.ino() != w.ino() {
                return None;
            }
            Some(Jobserver { read, write })
        }

        /// Writes `token` back.
        pub fn release(&self, token: u8) {
            loop {
                match (&self.write).write(&[token]) {
                    Ok(1) => return,
                    Err(e) if e.kind() == io::ErrorKind::Interrupted => {}
                    // Only a full pipe, which tokens never fill, holds it back.
                    Err(e) if e.kind() == io::ErrorKind::WouldBlock => std::thread::yield_now(),
                    _ => return,
                }
            }
        }
    }

    /// `/dev/fd/N` for a descriptor number N.
    fn fd_path(fd: &str) -> Option<String> {
        if fd.is_empty() || fd.len() > 9 {
            return None;
        }
        for digit in fd.bytes() {
            if !digit.is_ascii_digit() {
                return None;
            }
        }
        let mut path = String::from("/dev/fd/");
        path.push_str(fd);
        Some(path)
    }

    /// Opens `path` if it is a FIFO (a named one, or a pipe's end).
    fn open(path: &str, read: bool, write: bool, flags: c_int) -> Option<File> {
        let file = OpenOptions::new()
            .read(read)
            .write(write)
            .custom_flags(flags)
            .open(path)
            .ok()?;
        if file.metadata().ok()?.file_type().is_fifo() {
            Some(file)
        } else {
            None
        }
    }

    /// A running command, and what it wrote so far.
    pub struct Job {
        pub index: usize,
        child: Child,
        // The pipes as files, so that one reader serves both.
        stdout: Option<File>,
        stderr: Option<File>,
        out: Vec<u8>,
        err: Vec<u8>,
    }

    impl Job {
        pub fn start(index: usize, mut command: Command) -> io::Result<Job> {
            command
                .stdin(Stdio::null())
                .stdout(Stdio::piped())
                .stderr(Stdio::piped());
            let mut child = command.spawn()?;
            Ok(Job {
                index,
                stdout: child
                    .stdout
                    .take()
                    .map(|pipe| File::from(OwnedFd::from(pipe))),
                stderr: child
                    .stderr
                    .take()
                    .map(|pipe| File::from(OwnedFd::from(pipe))),
                child,
                out: Vec::new(),
                err: Vec::new(),
            })
        }

        /// Waits for the process, whose output pipes have both ended.
        pub fn finish(mut self) -> io::Result<Output> {
            Ok(Output {
                status: self.child.wait()?,
                stdout: self.out,
                stderr: self.err,
            })
        }
    }

    pub enum Event {
        /// The job at this place has closed its output.
        Ended(usize),
        Token(u8),
        /// The jobserver cannot be read.
        Failed,
    }

    /// Reads the jobs' output until one of them has ended or, with a
    /// jobserver, a token comes.
    pub fn wait(jobs: &mut [Job], jobserver: Option<&Jobserver>) -> Event {
        let mut fds = Vec::with_capacity(2 * jobs.len() + 1);
        loop {
            fds.clear();
            for (at, job) in jobs.iter().enumerate() {
                if job.stdout.is_none() && job.stderr.is_none() {
                    return Event::Ended(at);
                }
                // Negative descriptors (pipes that ended) are skipped.
                let mut fd = -1;
                if let Some(stdout) = &job.stdout {
                    fd = stdout.as_raw_fd();
                }
                fds.push(PollFd {
                    fd,
                    events: POLLIN,
                    revents: 0,
                });
                fd = -1;
                if let Some(stderr) = &job.stderr {
                    fd = stderr.as_raw_fd();
                }
                fds.push(PollFd {
                    fd,
                    events: POLLIN,
                    revents: 0,
                });
            }
            if let Some(jobserver) = jobserver {
                fds.push(PollFd {
                    fd: jobserver.read.as_raw_fd(),
                    events: POLLIN,
                    revents: 0,
                });
            }
            // SAFETY: `fds` holds `fds.len()` `struct pollfd`s.
            let ready = unsafe { poll(fds.as_mut_ptr(), fds.len() as Nfds, -1) };
            if ready < 0 {
                if io::Error::last_os_error().kind() == io::ErrorKind::Interrupted {
                    continue;
                }
                // Not expected: read the first job to its end instead.
                let job = &mut jobs[0];
                drain(&mut job.stdout, &mut job.out);
                drain(&mut job.stderr, &mut job.err);
                return Event::Ended(0);
            }
            let mut buffer = [0; 4096];
            for (at, job) in jobs.iter_mut().enumerate() {
                if fds[2 * at].revents != 0 {
                    read_some(&mut job.stdout, &mut job.out, &mut buffer);
                }
                if fds[2 * at + 1].revents != 0 {
                    read_some(&mut job.stderr, &mut job.err, &mut buffer);
                }
            }
            if let Some(jobserver) = jobserver {
                if fds[2 * jobs.len()].revents != 0 {
                    let mut byte = [0];
                    match (&jobserver.read).read(&mut byte) {
                        Ok(1) => return Event::Token(byte[0]),
                        // Another process took the token first.
                        Err(e)
                            if e.kind() == io::ErrorKind::WouldBlock
                                || e.kind() == io::ErrorKind::Interrupted => {}
                        // End of file (no writer left) or a failing end.
                        _ => return Event::Failed,
                    }
                }
            }
        }
    }

    /// Reads what the pipe holds into `out`; closes the pipe at its end.
    fn read_some(pipe: &mut Option<File>, out: &mut Vec<u8>, buffer: &mut [u8]) {
        if let Some(reader) = pipe {
            match reader.read(buffer) {
                Ok(0) => *pipe = None,
                Ok(n) => out.extend_from_slice(&buffer[..n]),
                Err(e) if e.kind() == io::ErrorKind::Interrupted => {}
                Err(_) => *pipe = None,
            }
        }
    }

    /// Reads the pipe to its end, waiting.
    fn drain(pipe: &mut Option<File>, out: &mut Vec<u8>) {
        if let Some(mut reader) = pipe.take() {
            let _ = reader.read_to_end(out);
        }
    }
}

#[cfg(windows)]
mod sys {
    use std::fs::{self, File};
    use std::io;
    use std::os::windows::io::AsRawHandle;
    use std::path::PathBuf;
    use std::process::{Child, Command, Output, Stdio};
    use std::sync::atomic::{AtomicUsize, Ordering};

    /// The most handles one wait takes, less the semaphore's.
    pub const MAX_RUNNING: usize = 63;

    const SYNCHRONIZE: u32 = 0x0010_0000;
    const SEMAPHORE_MODIFY_STATE: u32 = 0x0002;
    const INFINITE: u32 = 0xFFFF_FFFF;

    #[link(name = "kernel32")]
    extern "system" {
        fn OpenSemaphoreA(access: u32, inherit: i32, name: *const u8) -> isize;
        fn WaitForMultipleObjects(
            count: u32,
            handles: *const isize,
            all: i32,
            milliseconds: u32,
        ) -> u32;
        fn ReleaseSemaphore(handle: isize, count: i32, previous: *mut i32) -> i32;
        fn CloseHandle(handle: isize) -> i32;
    }

    /// Cargo's (or make's) jobserver: a named semaphore counting the tokens.
    pub struct Jobserver {
        semaphore: isize,
    }

    impl Jobserver {
        /// The jobserver named by the environment, if its semaphore opens.
        pub fn from_env() -> Option<Jobserver> {
            Jobserver::from_flags(&super::make_flags()?)
        }

        /// The semaphore named by `--jobserver-auth=NAME` in make's flags.
        pub fn from_flags(flags: &str) -> Option<Jobserver> {
            let auth = super::jobserver_auth(flags)?;
            if auth.is_empty() || auth.contains('\0') {
                return None;
            }
            let mut name = auth.as_bytes().to_vec();
            name.push(0);
            // SAFETY: `name` ends with a NUL.
            let semaphore =
                unsafe { OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, 0, name.as_ptr()) };
            if semaphore == 0 {
                None
            } else {
                Some(Jobserver { semaphore })
            }
        }

        /// Gives a token back to the semaphore.
        pub fn release(&self, _token: u8) {
            // SAFETY: the handle stays open while `self` lives.
            unsafe {
                ReleaseSemaphore(self.semaphore, 1, std::ptr::null_mut());
            }
        }
    }

    impl Drop for Jobserver {
        fn drop(&mut self) {
            // SAFETY: the handle was opened by `from_flags` and is closed once.
            unsafe {
                CloseHandle(self.semaphore);
            }
        }
    }

    /// A running command, its output going to two temporary files.
    pub struct Job {
        pub index: usize,
        child: Child,
        out: PathBuf,
        err: PathBuf,
    }

    impl Job {
        pub fn start(index: usize, mut command: Command) -> io::Result<Job> {
            static RUNS: AtomicUsize = AtomicUsize::new(0);
            let run = RUNS.fetch_add(1, Ordering::Relaxed);
            let stem = format!("build-jobs-{}-{run}", std::process::id());
            let temp = std::env::temp_dir();
            let (out, err) = (temp.join(stem.clone() + ".out"), temp.join(stem + ".err"));
            command
                .stdin(Stdio::null())
                .stdout(File::create(&out)?)
                .stderr(File::create(&err)?);
            let spawned = command.spawn();
            drop(command);
            match spawned {
                Ok(child) => Ok(Job {
                    index,
                    child,
                    out,
                    err,
                }),
                Err(e) => {
                    let _ = fs::remove_file(&out);
                    let _ = fs::remove_file(&err);
                    Err(e)
                }
            }
        }

        pub fn finish(mut self) -> io::Result<Output> {
            let status = self.child.wait();
            let stdout = fs::read(&self.out);
            let stderr = fs::read(&self.err);
            let _ = fs::remove_file(&self.out);
            let _ = fs::remove_file(&self.err);
            Ok(Output {
                status: status?,
                stdout: stdout?,
                stderr: stderr?,
            })
        }
    }

    pub enum Event {
        /// The job at this place has ended.
        Ended(usize),
        Token(u8),
        /// The semaphore cannot be waited for.
        Failed,
    }

    /// Waits until one of the jobs has ended or, with a jobserver, a token
    /// is taken (a wait for several handles takes the semaphore's count only
    /// when it returns for it).
    pub fn wait(jobs: &mut [Job], jobserver: Option<&Jobserver>) -> Event {
        let mut handles = Vec::with_capacity(jobs.len() + 1);
        for job in jobs.iter() {
            handles.push(job.child.as_raw_handle() as isize);
        }
        if let Some(jobserver) = jobserver {
            handles.push(jobserver.semaphore);
        }
        // SAFETY: `handles` holds `handles.len()` (at most 64) open handles.
        let woke =
            unsafe { WaitForMultipleObjects(handles.len() as u32, handles.as_ptr(), 0, INFINITE) };
        match woke as usize {
            at if at < jobs.len() => Event::Ended(at),
            at if at == jobs.len() && jobserver.is_some() => Event::Token(b'+'),
            // Not expected: without the semaphore, the first job's end.
            _ if jobserver.is_some() => Event::Failed,
            _ => Event::Ended(0),
        }
    }
}

/// Elsewhere no jobserver is used: commands run `limit` at once.
#[cfg(not(any(
    windows,
    all(
        unix,
        any(
            target_os = "linux",
            target_os = "android",
            target_os = "illumos",
            target_os = "solaris",
            target_vendor = "apple",
            target_os = "freebsd",
            target_os = "netbsd",
            target_os = "openbsd",
            target_os = "dragonfly",
        )
    )
)))]
mod sys {
    use std::io;
    use std::process::{Child, Command, Output, Stdio};

    pub const MAX_RUNNING: usize = usize::MAX;

    pub enum Jobserver {}

    impl Jobserver {
        pub fn from_env() -> Option<Jobserver> {
            None
        }

        pub fn from_flags(_flags: &str) -> Option<Jobserver> {
            None
        }

        pub fn release(&self, _token: u8) {
            match *self {}
        }
    }

    pub struct Job {
        pub index: usize,
        child: Child,
    }

    impl Job {
        pub fn start(index: usize, mut command: Command) -> io::Result<Job> {
            command
                .stdin(Stdio::null())
                .stdout(Stdio::piped())
                .stderr(Stdio::piped());
            Ok(Job {
                index,
                child: command.spawn()?,
            })
        }

        pub fn finish(self) -> io::Result<Output> {
            self.child.wait_with_output()
        }
    }

    pub enum Event {
        Ended(usize),
        #[allow(dead_code)]
        Token(u8),
        #[allow(dead_code)]
        Failed,
    }

    /// The first job is the next to end: `finish` waits for it.
    pub fn wait(_jobs: &mut [Job], _jobserver: Option<&Jobserver>) -> Event {
        Event::Ended(0)
    }
}
