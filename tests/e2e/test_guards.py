"""Close and quit guards, the tray icon, the process's name and how the process ends."""
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import AGENT_BINARY, FAILING_CONFIG_BINARY, Desktop, run, start_private_bus, wait_until

CLOSE_EVENT = "close-requested-while-tracking"
QUIT_BODY = "Cannot quit while tracking is active. Please stop tracking first."


def listen_for_close(agent):
    agent.wd.execute_async("""
        const done = arguments[0];
        window.__closeEvents = [];
        window.__VELMOR__.listen('close-requested-while-tracking', e => window.__closeEvents.push(e))
            .then(() => done(true));
    """)


def close_events(agent):
    return agent.wd.execute("return window.__closeEvents")


def close_with_keyboard(agent):
    window = agent.window_id()
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "key", "--clearmodifiers", "alt+F4")


def is_visible(agent):
    return agent.wd.invoke("plugin:window|is_visible", {"label": "main"})


def test_close_while_tracking_keeps_the_window_and_tells_the_page_once_per_attempt(agent):
    listen_for_close(agent)
    agent.wd.invoke("set_tracking", {"tracking": True})

    close_with_keyboard(agent)  # through the window manager (Alt+F4)
    wait_until(lambda: len(close_events(agent)) == 1, what="the first close event")
    agent.wd.invoke("plugin:window|close", {"label": "main"})  # the page's own close request
    wait_until(lambda: len(close_events(agent)) == 2, what="the second close event")

    time.sleep(0.5)  # no late duplicates
    events = close_events(agent)
    assert [(e["event"], e["payload"]) for e in events] == [(CLOSE_EVENT, None)] * 2
    assert agent.running()
    assert is_visible(agent) is True


def test_unlisten_stops_delivery(agent):
    agent.wd.execute_async("""
        const done = arguments[0];
        window.__seen = [];
        window.__VELMOR__.listen('close-requested-while-tracking', e => window.__seen.push(e))
            .then(unlisten => unlisten()).then(() => done(true));
    """)
    listen_for_close(agent)
    agent.wd.invoke("set_tracking", {"tracking": True})
    agent.wd.invoke("plugin:window|close", {"label": "main"})
    wait_until(lambda: len(close_events(agent)) == 1, what="the close event")
    assert agent.wd.execute("return window.__seen") == []


def test_quit_while_tracking_notifies_shows_the_window_and_keeps_running(agent, desktop, tmp_path):
    before = len(desktop.notifications())
    agent.wd.invoke("set_tracking", {"tracking": True})
    agent.wd.invoke("plugin:window|hide", {"label": "main"})
    wait_until(lambda: is_visible(agent) is False, what="the window to hide")

    desktop.choose_tray_item(2)  # "Quit VelmorDesk"
    received = wait_until(lambda: desktop.notifications()[before:], what="the notification")
    assert [(n["summary"], n["body"]) for n in received] == [("VelmorDesk Agent", QUIT_BODY)]
    wait_until(lambda: is_visible(agent) is True, what="the window to come back")
    assert agent.running()
    desktop.screenshot(tmp_path / "refused-quit.png")


def test_close_with_tracking_clear_ends_with_0(agent, desktop):
    listen_for_close(agent)
    agent.wd.invoke("set_tracking", {"tracking": True})
    agent.wd.invoke("set_tracking", {"tracking": False})  # paused: the flag is clear again
    close_with_keyboard(agent)
    assert agent.exit_code() == 0


def test_quit_with_tracking_clear_ends_with_0_and_writes_the_stores(agent, desktop):
    rid = agent.wd.invoke("plugin:store|load",
                          {"path": "agent-config.json", "options": {"autoSave": False}})
    agent.wd.invoke("plugin:store|set", {"rid": rid, "key": "themeMode", "value": "dark"})
    before = len(desktop.notifications())
    desktop.choose_tray_item(2)
    assert agent.exit_code() == 0
    assert desktop.notifications()[before:] == []
    assert json.loads((agent.data_dir / "agent-config.json").read_text()) == {"themeMode": "dark"}


def test_left_click_on_the_tray_icon_brings_a_hidden_window_back(agent, desktop):
    agent.wd.invoke("plugin:window|hide", {"label": "main"})
    wait_until(lambda: is_visible(agent) is False, what="the window to hide")
    desktop.click_tray(3)  # the right button only opens the menu
    time.sleep(0.3)
    run("xdotool", "key", "Escape")
    assert is_visible(agent) is False
    desktop.click_tray(1)
    wait_until(lambda: is_visible(agent) is True, what="the window to come back")
    assert Desktop.windows()


def test_show_window_item_shows_a_hidden_window(agent, desktop):
    agent.wd.invoke("plugin:window|hide", {"label": "main"})
    wait_until(lambda: is_visible(agent) is False, what="the window to hide")
    desktop.choose_tray_item(1)  # "Show Window"
    wait_until(lambda: is_visible(agent) is True, what="the window to come back")


def test_the_process_is_listed_under_the_programs_name(agent):
    # The system keeps the first 15 bytes of the program's file name: "velmordesk-agen".
    name = AGENT_BINARY.name[:15]
    assert name == "velmordesk-agen"
    pid = agent.pid
    wait_until(lambda: agent.wd.invoke("is_tracking_active") is False, what="the agent's commands")
    assert Path(f"/proc/{pid}/comm").read_text().strip() == name
    assert run("ps", "-o", "comm=", "-p", str(pid)).stdout.strip() == name
    assert str(pid) in run("pgrep", "-x", name).stdout.split()


def test_failing_configuration_ends_with_101_before_any_window(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"))
    result = subprocess.run([str(FAILING_CONFIG_BINARY)], env=env, capture_output=True,
                            text=True, timeout=30)
    assert result.returncode == 101
    assert "configuration failed during its creation" in result.stderr
    assert not (home / "data").exists()


def is_minimized(agent):
    return agent.wd.invoke("plugin:window|is_minimized", {"label": "main"})


def test_left_click_restores_a_minimised_window_and_show_window_does_not(agent, desktop):
    agent.wd.invoke("plugin:window|minimize", {"label": "main"})
    wait_until(lambda: is_minimized(agent) is True, what="the window to minimise")
    desktop.choose_tray_item(1)  # "Show Window": show and focus only
    time.sleep(0.5)
    assert is_minimized(agent) is True
    desktop.click_tray(1)
    wait_until(lambda: is_minimized(agent) is False, what="the window to be restored")
    assert is_visible(agent) is True


@pytest.fixture
def stuck_notifications(tmp_path):
    """A private session bus whose notification service records each call and never answers;
    yields the bus address and the record file."""
    bus, address = start_private_bus(tmp_path / "stuck-bus.log")
    record = tmp_path / "stuck-notifications.jsonl"
    record.touch()
    server = subprocess.Popen([sys.executable, str(Path(__file__).with_name("fake_notifications.py")),
                               str(record), "--hang"],
                              env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address))
    wait_until(lambda: Path(str(record) + ".ready").exists(), what="the stuck notification server")
    yield address, record
    for process in (server, bus):
        process.terminate()
        process.wait(5)


def test_a_notification_service_that_never_answers_holds_nothing_up(start_agent, desktop,
                                                                    stuck_notifications):
    address, record = stuck_notifications
    agent = start_agent(extra_env={"DBUS_SESSION_BUS_ADDRESS": address})
    agent.wd.invoke("set_tracking", {"tracking": True})
    agent.wd.invoke("plugin:window|hide", {"label": "main"})
    wait_until(lambda: is_visible(agent) is False, what="the window to hide")

    desktop.choose_tray_item(2)  # "Quit VelmorDesk": refused, the notification never answered
    wait_until(lambda: record.read_text().strip(), what="the notification to be sent")
    started = time.monotonic()
    assert is_visible(agent) is True
    # The service's 25 s time-out would hold up every command; a generous bound catches that.
    assert agent.wd.invoke("pending_activity_count") == 0
    assert time.monotonic() - started < 10
    # Shown at once; the window manager maps it a moment later.
    wait_until(Desktop.windows, what="the window on the screen")

    # The page's own notifications do not hold the loop either.
    agent.wd.execute("window.__VELMOR__.invoke('plugin:notification|notify', "
                     "{options: {title: 'T', body: 'B'}}); return true;")
    wait_until(lambda: len(record.read_text().splitlines()) == 2, what="the page's notification")
    started = time.monotonic()
    assert agent.wd.invoke("is_tracking_active") is True
    assert time.monotonic() - started < 10
    assert agent.running()
