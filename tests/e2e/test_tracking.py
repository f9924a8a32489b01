"""A tracking session in the real agent against the reference organisation server: sign-in,
samples of a known window, uploads with a failing answer in between, screenshots, the offline
notice, and the close warning with its two ways out."""
import base64
import struct
import subprocess
import sys
import time
from datetime import datetime, timedelta

import pytest

from conftest import ROOT, HERE, SHOTS, run, wait_until

sys.path.insert(0, str(ROOT / "tools/agent-server"))
from server import AgentServer  # noqa: E402

PAD_TITLE = "Quarterly plan — Test Pad"
PAD_NAME = "Velmor Test Pad"


@pytest.fixture
def server():
    srv = AgentServer(agent_settings={
        "screenshotIntervalSeconds": 12,
        "activitySyncIntervalSeconds": 20,
        "heartbeatIntervalSeconds": 30,
        "idleThresholdSeconds": 300,
        "blurScreenshots": False,
        "screenshotsEnabled": True,
    }).start()
    yield srv
    srv.stop()


@pytest.fixture
def home(tmp_path):
    """A HOME whose desktop entry names the test window's application."""
    home = tmp_path / "home"
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True)
    (apps / "velmor-test-pad.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName={PAD_NAME}\nExec=true\n"
        "StartupWMClass=velmor-test-pad\n")
    return home


@pytest.fixture
def pad():
    process = subprocess.Popen([sys.executable, str(HERE / "focus_window.py"), PAD_TITLE],
                               stdout=subprocess.PIPE, text=True)
    assert process.stdout.readline().strip() == "ready"
    window = wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--name", "Test Pad",
                                    check=False).stdout.split(), what="the test window")[0]
    yield window
    process.terminate()
    process.wait(5)


def sign_in(agent, server):
    submit_sign_in(agent, server)
    agent.wd.wait_for("return !!document.querySelector('[aria-label=\"Tracking session\"]')", deadline=20)


def submit_sign_in(agent, server):
    wd = agent.wd
    wd.wait_text("#agent-email")
    wd.execute("""
        const set = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', {bubbles: true})); };
        set(document.getElementById('agent-email'), 'ana@example.com');
        set(document.getElementById('agent-password'), 'correct horse');
    """)
    wd.execute("document.querySelector('button[aria-controls=\"agent-server-field\"]').click()")
    wd.wait_for("return !!document.getElementById('agent-server')")
    wd.execute("""
        const el = document.getElementById('agent-server');
        el.value = arguments[0]; el.dispatchEvent(new Event('input', {bubbles: true}));
        setTimeout(() => document.querySelector('form').requestSubmit(), 50);
    """, server.url)


def click_own_tray_icon(agent, desktop):
    """Left-clicks this agent's tray icon; an agent left over from another test may have one too."""
    def find():
        ids = run("xdotool", "search", "--onlyvisible", "--classname", "velmordesk-agent",
                  check=False).stdout.split()
        for w in ids:
            pid = run("xdotool", "getwindowpid", w, check=False).stdout.strip()
            if pid == str(agent.pid) and desktop.window_geometry(int(w))["WIDTH"] <= 64:
                return w
        return None
    icon = wait_until(find, what="this agent's tray icon")
    run("xdotool", "mousemove", "--window", icon, "6", "6", "click", "1")


def click_label(agent, label):
    agent.wd.wait_for(f"return !!document.querySelector('button[aria-label=\"{label}\"]')")
    agent.wd.execute(f"document.querySelector('button[aria-label=\"{label}\"]').click()")


def batches(server, status=None):
    return [r for r in server.requests("sync") if status is None or r.status == status]


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


def screen_size():
    out = run("xdotool", "getdisplaygeometry").stdout.split()
    return int(out[0]), int(out[1])


def test_a_tracking_session_end_to_end(start_agent, home, server, pad, desktop):
    SHOTS.mkdir(parents=True, exist_ok=True)
    agent = start_agent(home=home)
    sign_in(agent, server)
    click_label(agent, "Start tracking")
    run("xdotool", "windowactivate", "--sync", pad)
    started = time.monotonic()

    # within 40 s a batch carries the test window's application and title, status online
    def pad_batch():
        for r in batches(server, 200):
            events = r.json["events"]
            if any(e.get("appName") == PAD_NAME and e.get("windowTitle") == PAD_TITLE for e in events):
                return r
        return None
    batch = wait_until(pad_batch, deadline=45, interval=0.5, what="a batch with the test window")
    assert time.monotonic() - started < 40
    assert batch.json["status"] == "online"
    assert not [r.errors for r in server.requests() if r.errors]

    # a screenshot at the short interval, a PNG of the screen's size
    shot = wait_until(lambda: [r for r in server.requests("screenshot") if r.status == 200],
                      deadline=30, interval=0.5, what="a screenshot upload")[0]
    assert shot.json["appName"] == PAD_NAME and shot.json["windowTitle"] == PAD_TITLE
    assert png_size(base64.b64decode(shot.json["imageBase64"])) == screen_size()
    agent.wd.screenshot(SHOTS / "dashboard-tracking.png")

    # a 503, then 200s: every sampled event reaches the server exactly once
    server.script("sync", status=503, body={"error": {"code": "UNAVAILABLE"}})
    refused = wait_until(lambda: batches(server, 503), deadline=40, interval=0.5, what="the 503")[0]
    wait_until(lambda: [r for r in batches(server, 200) if r.at > refused.at and r.json["events"]],
               deadline=40, interval=0.5, what="a batch after the 503")
    click_label(agent, "Stop tracking")
    offline = wait_until(lambda: [r for r in batches(server, 200) if r.json["status"] == "offline"],
                         deadline=10, interval=0.2, what="the offline notice")
    assert offline[0].json["events"] == []
    delivered = [e for r in batches(server, 200) for e in r.json["events"]]
    stamps = [e["startedAt"] for e in delivered]
    assert len(stamps) == len(set(stamps)), "an event arrived twice"
    assert refused.json["events"], "the refused batch had events"
    assert {e["startedAt"] for e in refused.json["events"]} <= set(stamps)
    # one sample every 10 s from the start to the stop, give or take the one in progress
    elapsed = offline[0].at - batches(server)[0].at
    assert abs(len(stamps) - int(elapsed // 10)) <= 1
    assert not [r.errors for r in server.requests() if r.errors]


def test_redirects_are_not_followed_and_a_stalled_answer_gives_way(start_agent, home):
    fast = dict(AgentServer().agent_settings, activitySyncIntervalSeconds=5, screenshotsEnabled=False)
    srv = AgentServer(agent_settings=fast).start()
    other = AgentServer().start()  # another origin that would take anything the page sent it
    try:
        agent = start_agent(home=home)
        # the sign-in answered with a redirect to the other server: the credentials stay here
        srv.script("register", status=307, headers=[("Location", other.url + "/api/v1/agent/register")])
        submit_sign_in(agent, srv)
        agent.wd.wait_for("return document.body.innerText.includes('Invalid email or password')", deadline=20)
        assert [r.status for r in srv.requests("register")] == [307]
        agent.wd.execute("document.querySelector('form').requestSubmit()")  # the same fields again
        agent.wd.wait_for("return !!document.querySelector('[aria-label=\"Tracking session\"]')", deadline=20)
        click_label(agent, "Start tracking")
        wait_until(lambda: [r for r in batches(srv, 200) if r.json["events"]], deadline=30, interval=0.5,
                   what="a batch with events")

        # a 503 whose body never ends: given up at the batch's 30 s, then the uploads go on
        srv.script("sync", status=503, body={"error": {"code": "BUSY", "message": "x" * 4096}}, stall_body=True)
        stalled = wait_until(lambda: batches(srv, 503), deadline=15, interval=0.2, what="the stalled 503")[0]
        after = wait_until(lambda: [r for r in batches(srv, 200) if r.at > stalled.at], deadline=45,
                           interval=0.5, what="a batch after the stalled answer")[0]
        assert 29 <= after.at - stalled.at <= 40

        # a batch answered with a redirect is not sent on; its events go back and are delivered here
        srv.script("sync", status=307, headers=[("Location", other.url + "/api/v1/agent/sync")])
        moved = wait_until(lambda: batches(srv, 307), deadline=15, interval=0.2, what="the redirect")[0]
        wait_until(lambda: [r for r in batches(srv, 200) if r.at > moved.at and r.json["events"]], deadline=30,
                   interval=0.5, what="a batch after the redirect")
        click_label(agent, "Stop tracking")
        wait_until(lambda: [r for r in batches(srv, 200) if r.json["status"] == "offline"], deadline=10,
                   interval=0.2, what="the offline notice")
        assert other.requests(include_preflight=True) == []
        delivered = [e["startedAt"] for r in batches(srv, 200) for e in r.json["events"]]
        assert len(delivered) == len(set(delivered)), "an event arrived twice"
        assert {e["startedAt"] for e in stalled.json["events"] + moved.json["events"]} <= set(delivered)
        assert not [r.errors for r in srv.requests() if r.errors]
    finally:
        other.stop()
        srv.stop()


def test_paused_and_break_screens(start_agent, home, server):
    SHOTS.mkdir(parents=True, exist_ok=True)
    now = datetime.now()
    server.break_schedule = [{"name": "Lunch", "enabled": True,
                              "startTime": (now - timedelta(minutes=1)).strftime("%H:%M"),
                              "endTime": (now + timedelta(minutes=30)).strftime("%H:%M")}]
    if server.break_schedule[0]["endTime"] < server.break_schedule[0]["startTime"]:
        pytest.skip("the break window would cross midnight")
    agent = start_agent(home=home)
    sign_in(agent, server)
    click_label(agent, "Start tracking")
    agent.wd.wait_text("[aria-label=\"Tracking session\"] [role=status]", "On break", deadline=10)
    assert agent.wd.execute("return document.body.textContent.includes('Break until ' + arguments[0])",
                            server.break_schedule[0]["endTime"])
    # on a break the native flag is clear
    assert agent.wd.invoke("is_tracking_active") is False
    agent.wd.screenshot(SHOTS / "dashboard-break.png")


def test_close_warning_minimize_then_stop_and_close(start_agent, home, server, desktop):
    SHOTS.mkdir(parents=True, exist_ok=True)
    agent = start_agent(home=home)
    sign_in(agent, server)
    click_label(agent, "Start tracking")
    wait_until(lambda: agent.wd.invoke("is_tracking_active"), what="the native flag")
    click_label(agent, "Pause tracking")
    agent.wd.wait_text("[aria-label=\"Tracking session\"] [role=status]", "Paused")
    agent.wd.screenshot(SHOTS / "dashboard-paused.png")
    click_label(agent, "Resume tracking")
    wait_until(lambda: agent.wd.invoke("is_tracking_active"), what="the native flag")

    agent.close_from_page()
    agent.wd.wait_for("return !!document.querySelector('[role=alertdialog]')")
    agent.wd.wait_for("return document.activeElement.textContent === 'Minimize to tray'", deadline=3)
    time.sleep(1)  # let the overlay finish fading in
    agent.wd.screenshot(SHOTS / "dashboard-close-warning.png")
    agent.wd.execute("[...document.querySelectorAll('[role=alertdialog] button')]"
                     ".find(b => b.textContent === 'Minimize to tray').click()")
    wait_until(lambda: agent.wd.invoke("plugin:window|is_visible", {"label": "main"}) is False,
               what="the window to hide")
    assert agent.running()
    click_own_tray_icon(agent, desktop)
    wait_until(lambda: agent.wd.invoke("plugin:window|is_visible", {"label": "main"}) is True,
               what="the tray to bring the window back")
    assert agent.wd.execute("return !!document.querySelector('button[aria-label=\"Stop tracking\"]')")

    agent.close_from_page()
    agent.wd.wait_for("return !!document.querySelector('[role=alertdialog]')")
    agent.wd.execute("setTimeout(() => [...document.querySelectorAll('[role=alertdialog] button')]"
                     ".find(b => b.textContent === 'Stop & close').click(), 50)")
    assert agent.exit_code() == 0
    assert [r.json["status"] for r in batches(server)][-1] == "offline"
