"""The keyboard of the agent as a user runs it: no automation (under automation the engine keeps
Tab inside the page by itself), keys from the X server, the focus read through the accessibility
bus. Each screen starts on its first control, so the first key acts; Tab and Shift+Tab go round
each screen and each dialog without a stop outside the page; the window shown again from the tray
and the page loaded again after its process died start on the first control too."""
import json
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import AGENT_BINARY, APP_ID, ROOT, Desktop, run, wait_until
from focus_reader import FocusReader

sys.path.insert(0, str(ROOT / "tools/agent-server"))
from server import AgentServer  # noqa: E402


@pytest.fixture
def server():
    srv = AgentServer().start()
    yield srv
    srv.stop()


class PlainAgent:
    """The agent started as a user starts it, with its own HOME."""

    def __init__(self, home, bus):
        self.home = home
        env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"),
                   XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
                   DBUS_SESSION_BUS_ADDRESS=bus)
        self.log = open(home / "agent.log", "w")
        self.process = subprocess.Popen([str(AGENT_BINARY)], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.focus = FocusReader(self.process.pid, dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus))

    def window(self):
        return wait_until(lambda: Desktop.windows(), deadline=20, what="the agent's window")[0]

    def activate(self):
        run("xdotool", "windowactivate", "--sync", str(self.window()))

    def keys(self, *names):
        self.activate()
        run("xdotool", "key", "--clearmodifiers", *names)

    def type(self, text):
        self.activate()
        run("xdotool", "type", "--delay", "20", text)

    def at(self, expected=None, deadline=10.0):
        """The focused control once the focus has settled on a control inside the page (on
        `expected` when given)."""
        last = [None]

        def settled():
            in_page, control = self.focus.read()
            last[0] = (in_page, control)
            return control if in_page and control and expected in (None, control) else None
        try:
            return wait_until(settled, deadline=deadline, interval=0.1, what=f"the focus on {expected}")
        except TimeoutError:
            raise AssertionError(f"focus is {last[0]}, expected {expected or 'a control in the page'}")

    def press(self, key):
        """Presses `key` and answers where the focus is then; None when it left the page."""
        before = self.focus.read()
        self.keys(key)
        time.sleep(0.25)
        now = self.focus.read()
        if now == before:  # the accessibility bus may tell of the move a moment later
            time.sleep(0.4)
            now = self.focus.read()
        return now[1] if now[0] else None

    def round_of(self, key, start, most=30):
        """The stops `key` passes from `start` until it comes back to `start`."""
        stops = [start]
        for _ in range(most):
            stop = self.press(key)
            assert stop is not None, f"{key} after {stops[-1]} took the focus out of the page ({stops})"
            if stop == start:
                return stops
            stops.append(stop)
        raise AssertionError(f"{key} never came back to {start}: {stops}")

    def web_process(self):
        def settled():
            first = run("pgrep", "-P", str(self.process.pid), "-f", "WebKitWebProcess", check=False).stdout.split()
            time.sleep(1.0)
            again = run("pgrep", "-P", str(self.process.pid), "-f", "WebKitWebProcess", check=False).stdout.split()
            return int(first[0]) if len(first) == 1 and first == again else None
        return wait_until(settled, deadline=20, what="the agent's web process")

    def stop(self):
        self.focus.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(10)
        self.log.close()


@pytest.fixture
def plain_agent(desktop, tmp_path):
    # A session bus of its own, where the agent and the reader start one accessibility bus
    # together (the desktop's may be one that an earlier test's agent left without its socket).
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    started = []

    def start(server_url):
        home = tmp_path / "home"
        data = home / ".local/share" / APP_ID
        data.mkdir(parents=True)
        for sub in (".config", ".cache"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        (data / "agent-config.json").write_text(json.dumps({"lastLogin": {"email": "", "serverUrl": server_url}}))
        # An address left on the root window by an accessibility bus that is gone would win.
        run("xprop", "-root", "-remove", "AT_SPI_BUS", check=False)
        started.append(PlainAgent(home, address))
        return started[-1]

    yield start
    for agent in started:
        agent.stop()
    bus.terminate()
    bus.wait(5)


PILL = "push button:Update available: version 0.4.0. Show how to update"


def assert_round(agent, screen, start):
    """Tab and Shift+Tab go round the screen's stops, each way in the other's order, every stop
    inside the page; `start` is the first stop, so Shift+Tab from it goes to the last."""
    forward = agent.round_of("Tab", start)
    backward = agent.round_of("shift+Tab", start)
    assert len(forward) >= 2, f"{screen}: {forward}"
    assert backward == [start] + forward[:0:-1], f"{screen}: Tab {forward}, Shift+Tab {backward}"
    return forward


def test_keys_from_the_x_server_stay_in_the_page_and_each_screen_starts_on_its_first_control(
        plain_agent, desktop, server):
    run("xdotool", "mousemove", "0", "0")
    server.offer_release("0.4.0", "https://downloads.example.com/agent-0.4.0.deb")
    agent = plain_agent(server.url)

    # Sign-in: the e-mail field first; what is typed lands there. (Earlier tests' windows may
    # hold the X focus: the agent's window gets it as a user's click would give it.)
    agent.activate()
    email = agent.at("entry:Email address", deadline=30)
    stops = assert_round(agent, "sign-in", email)
    assert "push button:Show password" in stops and "push button:Sign in" in stops
    agent.type("sam@example.com")
    agent.keys("Tab")
    agent.at("password text:Password")
    agent.type("s3cret pass")
    agent.keys("Return")

    # The workspace list: its first workspace; Return chooses it.
    first = agent.at(deadline=15)
    assert first.startswith("push button:") and "Acme Corporation" in first, first
    stops = assert_round(agent, "workspace list", first)
    assert stops[-1] == "push button:Use a different account", stops
    agent.keys("Return")

    # The two-factor step: the code field; the code typed there signs in.
    code = agent.at("entry:Authentication code", deadline=15)
    assert_round(agent, "two-factor step", code)
    agent.type("123456")
    agent.keys("Return")
    wait_until(lambda: server.agents, deadline=15, what="the sign-in")

    # The dashboard: its first control, the round of its controls never leaving the page.
    home = agent.at(deadline=20)
    assert home == "push button:Open activity portal"
    wait_until(lambda: server.requests("release"), what="the release check")
    time.sleep(1.0)  # the notice's controls join the round
    assert agent.at() == home
    stops = assert_round(agent, "dashboard", home)
    assert any(s.endswith(":How to update") for s in stops) and PILL in stops, stops
    assert any(s.endswith(":Start tracking") for s in stops), stops

    # The update dialog: its controls only, round and back; Escape closes it.
    while agent.press("Tab") != next(s for s in stops if s.endswith(":How to update")):
        pass
    agent.keys("Return")
    time.sleep(0.5)
    download = agent.press("Tab")
    assert download is not None and "Download v0.4.0" in download, download
    dialog = assert_round(agent, "update dialog", download)
    assert [s.split(":", 1)[1] for s in dialog[1:]] == ["All downloads", "Later"], dialog
    agent.keys("Escape")

    # Tracking, then the window's close: the close warning holds Tab and Shift+Tab.
    while not (agent.press("Tab") or "").endswith(":Start tracking"):
        pass
    agent.keys("space")
    time.sleep(1.0)
    agent.keys("alt+F4")
    minimize = agent.at("push button:Minimize to tray")
    assert agent.press("shift+Tab") == "push button:Stop & close"
    assert agent.press("shift+Tab") == "push button:Minimize to tray"
    assert agent.press("Tab") == "push button:Stop & close"
    assert agent.press("Tab") == minimize
    agent.keys("Return")
    wait_until(lambda: not Desktop.windows(), what="the window hidden to the tray")

    # Shown again from the tray: the web view holds the keyboard and the first control, now the
    # notice's button in the header, has it; the first key acts.
    desktop.click_tray(1)
    pill = agent.at(PILL)
    assert agent.press("Tab") == stops[(stops.index(pill) + 1) % len(stops)]

    # The page's process dies and the page is loaded again (with no offer this time): the
    # dashboard's first control again; Shift+Tab goes round to the last and Tab back.
    server.withdraw_release()
    os.kill(agent.web_process(), signal.SIGKILL)
    assert agent.at(home, deadline=30) == home
    last = agent.press("shift+Tab")
    assert last is not None and last != home
    assert agent.press("Tab") == home
