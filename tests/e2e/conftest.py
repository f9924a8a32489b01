"""End-to-end fixtures: the real agent in a private desktop (run inside tests/linux/with-desktop),
driven through WebKitWebDriver, with a fake notification server and trayer as the tray host.

Reusable fixtures:
  desktop               session: notification record file, tray host, screen helpers
  start_agent(**kw)     starts an agent with its own HOME / XDG dirs; returns an Agent
  agent                 one agent started with the defaults
  Agent.wd              the WebDriver session (invoke, execute, click, type_text, text, screenshot)
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))

from webdriver import WebDriver  # noqa: E402

AGENT_BINARY = Path(os.environ.get("VELMOR_AGENT", ROOT / "build/release/src/velmordesk-agent"))
FAILING_CONFIG_BINARY = Path(os.environ.get(
    "VELMOR_FAILING_CONFIG_AGENT", ROOT / "build/release/tests/linux/velmor_agent_failing_config"))
# Everything a run leaves (homes, logs, failure screenshots) stays in the build tree and is
# replaced by the next run; the screenshots meant for viewing go to SHOTS.
RUN_DIR = ROOT / "build/release/e2e"
SHOTS = Path(os.environ.get("VELMOR_E2E_SHOTS", RUN_DIR / "shots"))
APP_ID = "com.velmor.desktop-agent"
TITLE = "VelmorDesk Agent"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, deadline=10.0, interval=0.05, what="condition"):
    end = time.monotonic() + deadline
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*args, check=True, **kwargs):
    return subprocess.run(args, check=check, capture_output=True, text=True, **kwargs)


def start_private_bus(log):
    """A session bus of a test's own, with its messages in the file `log`; returns the daemon's
    process and the bus's address."""
    with open(log, "w") as out:
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--print-address=1"], stdout=subprocess.PIPE, stderr=out, text=True)
    return bus, bus.stdout.readline().strip()


class Desktop:
    def __init__(self, workdir):
        self.workdir = workdir
        self.notifications_file = workdir / "notifications.jsonl"
        self.processes = []

    def start(self):
        if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            pytest.fail("run the end-to-end tests inside tests/linux/with-desktop")
        self.notifications_file.touch()
        self._spawn([sys.executable, str(HERE / "fake_notifications.py"),
                     str(self.notifications_file)], "notifications")
        wait_until(lambda: Path(str(self.notifications_file) + ".ready").exists(),
                   what="the notification server")
        self._spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--SetDockType", "true", "--transparent", "false",
                     "--expand", "true"], "trayer")
        wait_until(lambda: run("xdotool", "search", "--classname", "trayer",
                               check=False).stdout.strip(), what="the tray host")

    def _spawn(self, args, name):
        log = open(self.workdir / f"{name}.log", "w")
        self.processes.append(subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT))

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()

    def notifications(self):
        lines = self.notifications_file.read_text().splitlines()
        return [json.loads(line) for line in lines if line.strip()]

    def screenshot(self, path):
        run("import", "-window", "root", str(path))
        return path

    @staticmethod
    def windows(name=TITLE, visible_only=True):
        """Visible top-level windows with this exact title."""
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + \
            ["--name", f"^{name}$"]
        return [int(w) for w in run(*args, check=False).stdout.split()]

    def tray_icon(self):
        """The agent's icon embedded in the tray host (a small window of the agent's class)."""
        def find():
            ids = run("xdotool", "search", "--onlyvisible", "--classname", "velmordesk-agent",
                      check=False).stdout.split()
            small = [int(w) for w in ids if self.window_geometry(int(w))["WIDTH"] <= 64]
            return small[0] if small else None
        return wait_until(find, what="the tray icon")

    def click_tray(self, button):
        icon = self.tray_icon()
        run("xdotool", "mousemove", "--window", str(icon), "6", "6", "click", str(button))

    def choose_tray_item(self, position):
        """Opens the tray menu with the right button and chooses the item at `position` (1-based)."""
        self.click_tray(3)
        time.sleep(0.3)  # the menu maps and takes the keyboard
        run("xdotool", "key", *(["Down"] * position), "Return")

    @staticmethod
    def window_geometry(window_id):
        out = run("xdotool", "getwindowgeometry", "--shell", str(window_id)).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


class Agent:
    def __init__(self, home, port):
        self.home = home
        self.port = port
        self.data_dir = home / ".local/share" / APP_ID
        self.pid_file = home / "agent.pid"
        self.exit_file = home / "agent.exit"
        self.wd = WebDriver(port)
        self.driver = None

    def env(self, extra):
        env = dict(os.environ)
        env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "VELMOR_AGENT_BINARY": str(AGENT_BINARY),
            "VELMOR_AGENT_PIDFILE": str(self.pid_file),
            "VELMOR_AGENT_EXITFILE": str(self.exit_file),
        })
        env.update(extra or {})
        return env

    def start(self, extra_env=None, automation=True, session_timeout=60.0, capabilities=None,
              page="app://localhost/"):
        """Starts the agent through WebKitWebDriver and waits until `page` (an address prefix;
        None: any) has loaded."""
        for sub in (".local/share", ".config", ".cache"):
            (self.home / sub).mkdir(parents=True, exist_ok=True)
        log = open(self.home / "webdriver.log", "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"],
                                       env=self.env(extra_env), stdout=log,
                                       stderr=subprocess.STDOUT)
        self.wd.wait_ready()
        self.wd.new_session({"webkitgtk:browserOptions": {
            "binary": str(HERE / "agent-wrapper"),
            "args": ["--automation"] if automation else []}, **(capabilities or {})},
            timeout=session_timeout)
        if page is not None:
            self.wd.wait_for("return document.readyState === 'complete' && "
                             "location.href.startsWith(arguments[0])", page)
        return self

    @property
    def pid(self):
        return int(wait_until(lambda: self.pid_file.exists() and self.pid_file.read_text().strip(),
                              what="the agent's pid"))

    def running(self):
        if self.exit_file.exists():
            return False
        try:
            os.kill(self.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def exit_code(self, deadline=15.0):
        text = wait_until(lambda: self.exit_file.exists() and self.exit_file.read_text().strip(),
                          deadline=deadline, what="the agent to end")
        return int(text)

    def close_from_page(self):
        """Asks for the window's close as the page does, without waiting for the answer (a
        granted close ends the page with the process)."""
        self.wd.execute("setTimeout(() => window.__VELMOR__.invoke('plugin:window|close', "
                        "{label: 'main'}).catch(() => {}), 50); return true;")

    def window_id(self):
        return wait_until(lambda: Desktop.windows(), what="the agent's window")[0]

    def stop(self):
        try:
            if self.running():
                self.wd.delete_session()
        except Exception:  # noqa: BLE001 - the session may be gone with the agent
            pass
        if self.pid_file.exists() and not self.exit_file.exists():
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(5)
            except subprocess.TimeoutExpired:
                self.driver.kill()


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    # pytest empties a given base folder at the start of each run.
    if config.option.basetemp is None:
        RUN_DIR.parent.mkdir(parents=True, exist_ok=True)
        config.option.basetemp = str(RUN_DIR)


@pytest.fixture(scope="session")
def desktop(tmp_path_factory):
    d = Desktop(tmp_path_factory.mktemp("desktop"))
    d.start()
    yield d
    d.stop()


@pytest.fixture
def start_agent(desktop, tmp_path):
    """Starts agents with their own HOME (default: a fresh one under tmp_path)."""
    started = []

    def start(home=None, extra_env=None, **options):
        agent = Agent(Path(home) if home else tmp_path / f"home{len(started)}", free_port())
        started.append(agent)
        return agent.start(extra_env, **options)

    yield start
    for agent in started:
        agent.stop()


@pytest.fixture
def agent(start_agent):
    return start_agent()


@pytest.fixture(autouse=True)
def screenshot_on_failure(request, desktop, tmp_path):
    yield
    report = getattr(request.node, "rep_call", None)
    if report is not None and report.failed and shutil.which("import"):
        desktop.screenshot(tmp_path / "failure.png")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "rep_" + report.when, report)
