"""The programs a script or benchmark sets up, started one way: wren-sim on a COM number in a
configuration folder of the run's own, the FTP server that serves the ephemeris
(tests/support/ftp_server.py on Debian's python3-pyftpdlib), and wren-cli, whose --json lines and
wren-sim's state.json it reads. Every wait is bounded, and a Lab ends every program it started
and removes its folder on every way out: a return, an exception, SIGTERM, SIGHUP or Ctrl-C.

    with wrenlab.Lab(build) as lab:
        sim = lab.start_sim(7, 115200, "--no-nmea", out=lab.folder("received"))
        run = lab.run_cli(["--json", "--port", "COM7", "status"], timeout=30)
        sim.stop()
        print(run.exit, run.events, sim.state())

The protocol's figures (block size, pauses, waits, the loader images' sizes) come from
`wren-sim --print-constants`, as wren itself holds them: Build.constants().

Python 3 standard library only.
"""
import fcntl
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FTP_SERVER = ROOT / "tests" / "support" / "ftp_server.py"
# pyftpdlib is Debian's package: the system's interpreter has it, another on PATH may not.
SYSTEM_PYTHON = "/usr/bin/python3"
FTP_USER = "velmora"  # the account FTP.ini names unless told otherwise

SIM_START_LIMIT = 10  # seconds for wren-sim to link its COMn entry
SIM_STOP_LIMIT = 15  # ... to write its state and end on SIGTERM
FTP_START_LIMIT = 10  # ... for the FTP server to say its port
STOP_LIMIT = 10  # ... for any other program to end on SIGTERM before it is killed


class LabError(Exception):
    """A program of the set-up did not start or did not end as it should; the text says which
    and what it said."""


def build_dir(path=None):
    """The build folder: path, else $WREN_BUILD_DIR, else build/ of the tree."""
    return Path(path or os.environ.get("WREN_BUILD_DIR") or ROOT / "build").resolve()


class Build:
    """The programs of one build folder."""

    def __init__(self, path=None):
        self.dir = build_dir(path)
        self.cli = self.dir / "cli" / "wren-cli"
        self.sim = self.dir / "sim" / "wren-sim"
        self.ephgen = self.dir / "sim" / "wren-ephgen"
        self._constants = None

    def make(self, *targets):
        """Configures the folder when it is new and builds the targets (two jobs at a time)."""
        targets = targets or ("wren-cli", "wren-sim", "wren-ephgen")
        if not (self.dir / "CMakeCache.txt").exists():
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(self.dir),
                            "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], check=True,
                           stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(self.dir), "-j2", "--target", *targets],
                       check=True, stdout=subprocess.DEVNULL)
        return self

    def require(self, *paths):
        for p in paths or (self.cli, self.sim, self.ephgen):
            if not Path(p).exists():
                raise LabError(f"{p} is missing; build first (scripts/build)")
        return self

    def constants(self):
        """The protocol's figures as wren-sim --print-constants gives them, from wren's headers."""
        if self._constants is None:
            out = subprocess.run([str(self.sim), "--print-constants"], capture_output=True,
                                 text=True, timeout=30)
            if out.returncode != 0:
                raise LabError(f"{self.sim} --print-constants failed: {out.stderr.strip()}")
            self._constants = json.loads(out.stdout)
        return self._constants

    def cache_value(self, name):
        """A value of the build's CMakeCache.txt, or "" when it is not set."""
        cache = self.dir / "CMakeCache.txt"
        if cache.exists():
            for line in cache.read_text(errors="replace").splitlines():
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1]
        return ""

    def ephgen_file(self, path, age_hours=1, sets=42, seed=None):
        """An ephemeris file made by wren-ephgen; its bytes."""
        args = [str(self.ephgen), "--out", str(path), "--age-hours", str(age_hours),
                "--sets", str(sets)]
        if seed is not None:
            args += ["--seed", str(seed)]
        subprocess.run(args, check=True, timeout=60)
        return Path(path).read_bytes()


def stop_process(proc, sig=signal.SIGTERM, limit=STOP_LIMIT):
    """Signals a process and waits for it at most limit seconds, then kills it. Its exit status,
    and whether it had to be killed."""
    if proc.poll() is not None:
        return proc.returncode, False
    try:
        proc.send_signal(sig)
        return proc.wait(limit), False
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait(), True


def load_state(path):
    """wren-sim's state.json, or None when it is not there or not whole."""
    try:
        return json.loads(Path(path).read_text())
    except (OSError, ValueError):
        return None


def json_lines(text):
    """The JSON objects of text, one a line; lines that are not one are passed over."""
    events = []
    for line in text.splitlines():
        try:
            obj = json.loads(line)
        except ValueError:
            continue
        if isinstance(obj, dict):
            events.append(obj)
    return events


@dataclass
class Sim:
    """A wren-sim the lab started."""
    proc: subprocess.Popen
    com: int
    entry: Path  # its COMn link in the ports folder
    out: Path  # its --out folder, or None
    log: Path
    stopped: bool = False
    exit: int = None

    def stop(self):
        """Ends it with SIGTERM (it writes its state then); raises when it does not end."""
        if not self.stopped:
            self.exit, killed = stop_process(self.proc, limit=SIM_STOP_LIMIT)
            self.stopped = True
            if killed:
                raise LabError(f"wren-sim on COM{self.com} did not stop on SIGTERM")
        return self.exit

    def state(self):
        """What it heard and confirmed (state.json), once stopped; None when it wrote none."""
        return load_state(self.out / "state.json") if self.out else None

    def log_text(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""


@dataclass
class Ftp:
    proc: subprocess.Popen
    port: int
    home: Path
    password: str
    retr_log: Path  # one line per RETR the server was asked

    def ini(self, user=FTP_USER):
        """FTP.ini's text for this server."""
        return (f"[FTP]\nHOST = 127.0.0.1\nPORT = {self.port}\nUSER = {user}\n"
                f"PASSWORD = {self.password}\n")

    def write_ini(self, folder):
        """Writes FTP.ini into folder, readable by the user alone as wren-cli asks."""
        path = Path(folder) / "FTP.ini"
        path.write_text(self.ini())
        path.chmod(0o600)
        return path

    def retrs(self):
        return len(self.retr_log.read_text().splitlines()) if self.retr_log.exists() else 0


@dataclass
class CliRun:
    args: list
    exit: int = None  # the negated signal number when a signal ended it
    hung: bool = False  # killed after the limit
    elapsed: float = 0.0  # seconds from launch to end
    out: str = ""
    err: str = ""
    events: list = field(default_factory=list)  # stdout's JSON lines (--json)

    def statuses(self):
        """The codes of its status events."""
        return [e.get("code") for e in self.events if e.get("event") == "status"]

    def describe(self):
        state = "hung, killed" if self.hung else f"exit {self.exit}"
        return f"wren-cli {' '.join(self.args)}: {state}\n--- stdout\n{self.out}--- stderr\n{self.err}"


class Lab:
    """A run's folder (its configuration and system folders in it) and the programs started in
    it. Thread-safe: cells of a matrix may share one lab."""

    def __init__(self, build=None, keep=False, prefix="wren-lab.", folder=None):
        self.build = build if isinstance(build, Build) else Build(build)
        self.keep = keep
        self.dir = Path(folder) if folder else Path(tempfile.mkdtemp(prefix=prefix))
        self.dir.mkdir(parents=True, exist_ok=True)
        self.config = self.dir / "config"
        self.system = self.dir / "system"
        (self.config / "ports").mkdir(parents=True, exist_ok=True)
        self.system.mkdir(exist_ok=True)
        self._procs = []
        self._lock = threading.Lock()
        self._closed = [False]
        self._saved_handlers = {}

    def sub(self, folder):
        """A lab in folder (kept) whose programs this one ends when it closes: a cell of a
        matrix."""
        child = Lab(self.build, keep=True, folder=folder)
        child._procs, child._lock, child._closed = self._procs, self._lock, self._closed
        return child

    # Every way out ends the programs: signals are turned into SystemExit so that __exit__ runs.
    def __enter__(self):
        if threading.current_thread() is threading.main_thread():
            for sig in (signal.SIGTERM, signal.SIGHUP):
                self._saved_handlers[sig] = signal.signal(sig, _exit_on_signal)
        return self

    def __exit__(self, *exc):
        self.close()
        for sig, handler in self._saved_handlers.items():
            signal.signal(sig, handler)
        return False

    def close(self):
        """Ends every program started here (and in its sub-labs); none can be started after."""
        with self._lock:
            self._closed[0] = True
            procs = list(self._procs)
            self._procs.clear()
        for proc in reversed(procs):
            stop_process(proc)
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def folder(self, *parts):
        path = self.dir.joinpath(*parts)
        path.mkdir(parents=True, exist_ok=True)
        return path

    def env(self, config=None, **extra):
        """The environment of a program of this lab: its configuration and system folders."""
        config = Path(config or self.config)
        env = dict(os.environ, WREN_CONFIG_DIR=str(config),
                   WREN_SYSTEM_DIR=str(self.system if config == self.config else
                                       config.parent / "system"))
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def spawn(self, args, stdout=None, stderr=None, stdin=subprocess.DEVNULL, **kwargs):
        """Starts a program the lab ends when it closes. stdout/stderr: a path (written), None (a
        pipe) or subprocess.STDOUT for stderr."""
        with self._lock:
            if self._closed[0]:
                raise LabError(f"not started, the run is ending: {args[0]}")
        files = []
        try:
            def sink(target):
                if isinstance(target, (str, Path)):
                    f = open(target, "w")
                    files.append(f)
                    return f
                return subprocess.PIPE if target is None else target
            proc = subprocess.Popen([str(a) for a in args], stdin=stdin, stdout=sink(stdout),
                                    stderr=sink(stderr), **kwargs)
        finally:
            for f in files:
                f.close()
        with self._lock:
            self._procs.append(proc)
        return proc

    def forget(self, proc):
        with self._lock:
            if proc in self._procs:
                self._procs.remove(proc)

    def start_sim(self, com, baud=9600, *args, out=None, config=None, log=None, env=None):
        """wren-sim on COMn at baud with more arguments (paced, as a line is, unless --no-pace);
        waits for its COMn link. out: its --out folder, for its state.json and the files it
        received."""
        config = Path(config or self.config)
        log = Path(log or self.dir / f"sim{com}.log")
        argv = [self.build.sim, "--com", com, "--baud", baud, "--config-dir", config]
        if out is not None:
            Path(out).mkdir(parents=True, exist_ok=True)
            argv += ["--out", out]
        proc = self.spawn(argv + list(args), stdout=log, stderr=subprocess.STDOUT,
                          env=env or self.env(config))
        sim = Sim(proc, com, config / "ports" / f"COM{com}", Path(out) if out else None, log)
        deadline = time.monotonic() + SIM_START_LIMIT
        while not sim.entry.is_symlink():
            if proc.poll() is not None or time.monotonic() > deadline:
                stop_process(proc)
                self.forget(proc)
                raise LabError(f"wren-sim on COM{com} did not start: " + sim.log_text().strip())
            time.sleep(0.02)
        return sim

    def start_ftp(self, home, password="bench", fault="none", after=None, logs=None):
        """The FTP server on a free loopback port serving home (the ephemeris under
        home/ephemeris/), its fault on request."""
        logs = Path(logs or self.dir)
        retr = logs / "ftp-retr.log"
        argv = [SYSTEM_PYTHON, FTP_SERVER, "--home", home, "--user", FTP_USER,
                "--password", password, "--log", retr, "--fault", fault]
        if after is not None:
            argv += ["--after", after]
        proc = self.spawn(argv, stdout=None, stderr=logs / "ftp.log", text=True)
        line = _readline(proc.stdout, FTP_START_LIMIT)
        proc.stdout.close()
        if not line.startswith("PORT "):
            stop_process(proc)
            self.forget(proc)
            raise LabError("the FTP server did not start: " +
                           (logs / "ftp.log").read_text(errors="replace").strip())
        return Ftp(proc, int(line.split()[1]), Path(home), password, retr)

    def stop(self, proc_or_sim):
        target = proc_or_sim.proc if isinstance(proc_or_sim, (Sim, Ftp)) else proc_or_sim
        code = proc_or_sim.stop() if isinstance(proc_or_sim, Sim) else stop_process(target)[0]
        self.forget(target)
        return code

    def start_cli(self, args, cwd=None, config=None, env=None, stdout=None, stderr=None,
                  program=None, **kwargs):
        """wren-cli left running (a station, a monitor); the lab ends it if the script does not."""
        return self.spawn([program or self.build.cli] + list(args), stdout=stdout, stderr=stderr,
                          cwd=cwd or self.dir, env=env or self.env(config), **kwargs)

    def start_cli_on_terminal(self, args, transcript, rows=24, cols=80, cwd=None, config=None,
                              program=None):
        """wren-cli left running on a terminal of its own (a pty of rows x cols) whose output is
        copied to the file transcript as it comes; the lab ends it if the script does not."""
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        try:
            proc = self.spawn([program or self.build.cli] + list(args), stdin=slave,
                              stdout=slave, stderr=subprocess.STDOUT, cwd=cwd or self.dir,
                              env=self.env(config), start_new_session=True)
        finally:
            os.close(slave)

        def copy():
            with open(transcript, "ab", buffering=0) as out:
                while True:
                    try:
                        data = os.read(master, 4096)
                    except OSError:  # EIO: the terminal's last user closed it
                        break
                    if not data:
                        break
                    out.write(data)
            os.close(master)
        threading.Thread(target=copy, daemon=True).start()
        return proc

    def run_cli(self, args, cwd=None, timeout=120, config=None, env=None, logs=None, wrap=(),
                program=None):
        """wren-cli with args, run to its end (killed once timeout seconds passed), stdin from
        /dev/null. Its output is kept in logs/cli.out and cli.err when logs is given. wrap: a
        command put before it (/usr/bin/time -v -o FILE, say)."""
        logs = Path(logs) if logs else None
        out_path = logs / "cli.out" if logs else None
        err_path = logs / "cli.err" if logs else None
        argv = list(wrap) + [program or self.build.cli] + list(args)
        start = time.monotonic()
        proc = self.spawn(argv, stdout=out_path, stderr=err_path, cwd=cwd or self.dir,
                          env=env or self.env(config), text=True)
        run = CliRun([str(a) for a in args])
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            run.hung = True
            proc.kill()
            out, err = proc.communicate()
        run.elapsed = time.monotonic() - start
        self.forget(proc)
        run.exit = proc.returncode
        run.out = out_path.read_text(errors="replace") if out_path else out
        run.err = err_path.read_text(errors="replace") if err_path else err
        run.events = json_lines(run.out)
        return run


def _readline(stream, limit):
    """The first line of a pipe, waiting at most limit seconds ("" when none came)."""
    result = [""]
    reader = threading.Thread(target=lambda: result.__setitem__(0, stream.readline()),
                              daemon=True)
    reader.start()
    reader.join(limit)
    return result[0]


def _exit_on_signal(sig, _frame):
    raise SystemExit(128 + sig)


def load_text():
    """"load 0.52 0.61 0.70 on 2 cores": other work on the machine lengthens every wait."""
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    return f"load {load} on {os.cpu_count()} cores"


def min_median(values):
    """The least and the median of the values (the mean of the middle two for an even count)."""
    s = sorted(values)
    n = len(s)
    return s[0], (s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2)


def checksum(data):
    """The sum of the bytes modulo 256, as the loader's and the ephemeris' header lines carry it."""
    return sum(data) % 256


def env_count(name, default, top, message):
    """A whole number from 1 to top from the environment variable name, else default; a bad one
    ends the script with status 2 and the message."""
    text = os.environ.get(name, "")
    if not text:
        return default
    if not text.isdigit() or not 1 <= int(text) <= top:
        print(message, file=sys.stderr)
        sys.exit(2)
    return int(text)


def bench_report(name, ideal_ms, target, walls_ms):
    """Prints the runs' figures against the ideal and, when WREN_BENCH_SUMMARY names a file,
    appends the line bench/cli reads: name, runs, min, median and ideal in ms, the target ratio
    ("-": none)."""
    low, median = min_median(walls_ms)
    n = len(walls_ms)
    print(f"{name}: {n} run{'' if n == 1 else 's'}, min {low / 1000:.3f} s, median "
          f"{median / 1000:.3f} s; ideal {ideal_ms / 1000:.3f} s; min/ideal {low / ideal_ms:.4f}, "
          f"median/ideal {median / ideal_ms:.4f}", flush=True)
    summary = os.environ.get("WREN_BENCH_SUMMARY")
    if summary:
        with open(summary, "a") as f:
            f.write(f"{name}|{n}|{_number(low)}|{_number(median)}|{ideal_ms:.0f}|{target}\n")


def _number(x):
    return str(int(x)) if x == int(x) else str(x)


def time_figures(path):
    """(user s, system s, peak RSS kB) from a /usr/bin/time -v report."""
    values = {}
    for line in Path(path).read_text().splitlines():
        key, _, value = line.strip().rpartition(": ")
        values[key] = value
    return (float(values["User time (seconds)"]), float(values["System time (seconds)"]),
            int(values["Maximum resident set size (kbytes)"]))
