"""The real agent signed in to the reference server, for the benchmark scripts (run them inside
tests/linux/with-desktop). Everything a script needs to drive one run:

    with AgentRun(work, settings={"screenshotIntervalSeconds": 60}) as run:
        run.start_agent()          # under $DISPLAY, or start_agent(display=":5", home=...)
        run.sign_in()
        run.start_tracking()
        ... run.agent.pid, run.server.requests("sync") ...
        run.stop_agent()           # and start_agent() again with the same data folder

`AgentRun` owns the tray host and notification server (`Desktop`), the reference server, a
private Secret Service (gnome-keyring on its own session bus) and the agent. Leaving the `with`
block stops them all. The helpers below it read a process's CPU time and memory from /proc.
VELMOR_AGENT picks another agent binary."""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))
sys.path.insert(0, str(ROOT / "tools/agent-server"))

from conftest import AGENT_BINARY, TITLE, Agent, Desktop, free_port, run, wait_until  # noqa: E402,F401
from server import AgentServer  # noqa: E402
from test_tracking import click_label, sign_in  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


class SecretService:
    """gnome-keyring with an unlocked login keyring on a private session bus."""

    def __init__(self, work):
        self.work = Path(work)
        self.env = {}
        self.processes = []

    def start(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True)
        self.processes.append(bus)
        address = bus.stdout.readline().strip()
        home = self.work / "keyring-home"
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, HOME=str(home),
                   XDG_DATA_HOME=str(home / "data"))
        daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                  env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.processes.append(daemon)
        daemon.stdin.write(b"\n")  # the login keyring's (empty) password
        daemon.stdin.close()
        wait_until(lambda: "true" in run("dbus-send", f"--bus={address}", "--print-reply",
                                         "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner",
                                         "string:org.freedesktop.secrets", check=False).stdout,
                   what="the Secret Service")
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address}
        return self

    def stop(self):
        stop_processes(self.processes)
        self.processes = []


class AgentRun:
    """Desktop helpers, reference server, Secret Service and one agent; see the module text."""

    def __init__(self, work, settings=None):
        self.work = Path(work)
        self.work.mkdir(parents=True, exist_ok=True)
        self.settings = settings or {}
        self.desktop = self.server = self.secrets = self.agent = None

    def start(self):
        if not AGENT_BINARY.exists():
            sys.exit(f"{AGENT_BINARY} is missing: build it first "
                     "(cmake --preset release && cmake --build --preset release -j4)")
        if not os.environ.get("DISPLAY"):
            sys.exit("run this inside tests/linux/with-desktop")
        self.desktop = Desktop(self.work)
        self.desktop.start()
        self.server = AgentServer().start()
        self.server.agent_settings.update(self.settings)
        self.secrets = SecretService(self.work).start()
        return self

    def start_agent(self, display=None, home=None, env=None):
        """Starts the agent with its data under `home` (default WORK/home) on `display` (default
        $DISPLAY); `env` adds variables. Returns the Agent (also `self.agent`)."""
        extra = dict(self.secrets.env)
        if display:
            extra["DISPLAY"] = display
        extra.update(env or {})
        self.agent = Agent(Path(home) if home else self.work / "home", free_port()).start(extra)
        return self.agent

    def sign_in(self):
        sign_in(self.agent, self.server)

    def start_tracking(self):
        click_label(self.agent, "Start tracking")
        self.agent.wd.wait_for("return !!document.querySelector('button[aria-label=\"Stop tracking\"]')")

    def stop_agent(self):
        if self.agent:
            self.agent.stop()
            self.agent = None

    def stop(self):
        self.stop_agent()
        for part in (self.secrets, self.server, self.desktop):
            if part:
                part.stop()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def stop_processes(processes):
    for process in reversed(processes):
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def children(pid):
    out = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                out.append(int(entry.name))
    return out


def name_of(pid):
    return Path(f"/proc/{pid}/comm").read_text().strip()


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


CPUACCT = Path("/sys/fs/cgroup/cpuacct")


class CpuMeter:
    """CPU time of a process and all its threads, those that ended included. Where the cgroup v1
    cpuacct hierarchy is writable (root on a machine that mounts it), each process is moved into a
    group of its own and read in nanoseconds; otherwise /proc/PID/stat is read, whose sum is cut
    to 10 ms ticks (use long spans then). `precise` says which."""

    def __init__(self, pids):
        self.pids = list(pids)
        self.groups = {}
        try:
            for pid in self.pids:
                group = CPUACCT / f"velmor-bench-{os.getpid()}-{pid}"
                group.mkdir()
                self.groups[pid] = group
                (group / "cgroup.procs").write_text(str(pid))
        except OSError:
            self.close()
        self.precise = bool(self.groups)

    def seconds(self, pid):
        if self.precise:
            return int((self.groups[pid] / "cpuacct.usage").read_text()) / 1e9
        return cpu_seconds(pid)

    def close(self):
        """Moves the processes back to the root group and removes the groups."""
        for pid, group in self.groups.items():
            try:
                for task in (group / "cgroup.procs").read_text().split():
                    (CPUACCT / "cgroup.procs").write_text(task)
            except OSError:
                pass
            try:
                group.rmdir()
            except OSError:
                pass
        self.groups = {}


def rss_mib(pid):
    return int(Path(f"/proc/{pid}/statm").read_text().split()[1]) * PAGE / 2**20


def memory_mib(pid):
    """(RSS, PSS) in MiB from smaps_rollup."""
    values = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        parts = line.split()
        if parts and parts[0] in ("Rss:", "Pss:"):
            values[parts[0]] = int(parts[1]) / 1024
    return values["Rss:"], values["Pss:"]


def shared_segments_mib(pid):
    """The resident part of the System V shared-memory segments a process has attached (a kept
    screen-copy segment among them), in MiB."""
    total, counting = 0, False
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        head = line.split(maxsplit=1)[0]
        if "-" in head and not head.endswith(":"):
            counting = "SYSV" in line
        elif counting and head == "Rss:":
            total += int(line.split()[1])
    return total / 1024


def processes_of(pid):
    """A process and its WebKit helpers by role: native, web, network. The kernel keeps 15
    characters of a process name ("WebKitWebProces")."""
    procs = {"native": pid}
    for child in children(pid):
        name = name_of(child)
        if name.startswith("WebKitWebProc"):
            procs["web"] = child
        elif name.startswith("WebKitNetworkP"):
            procs["network"] = child
    return procs
