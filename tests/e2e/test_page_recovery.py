"""The page's content process ending under the agent (an out-of-memory kill looks like kill -9):
the page comes back as at launch, tracking is stopped, the window closes again, and the events
queued before go out once tracking starts again.

WebKitWebDriver ends its session when the page's process dies ("session deleted because of page
crash or hang"), so after the kill these tests watch the agent from outside: its window on the X
server, its standard error, the reference server, and clicks where the page's buttons are."""
import os
import signal
import threading
import time

from conftest import Desktop, run, wait_until
from test_queue import click_label, events_sent, refuse_batches, server, token_of  # noqa: F401
from test_sign_in import keyring, sign_in, wait_text  # noqa: F401 - fixtures

RELOAD_LINE = "the page of window `main` crashed or was killed; loading it again"


def web_processes(agent):
    """The agent's web content processes (children of the agent)."""
    out = run("pgrep", "-P", str(agent.pid), "-f", "WebKitWebProcess", check=False).stdout
    return {int(p) for p in out.split()}


def settled_page(agent):
    """The page's one web process once it has been up for a moment: the engine ends the whole
    agent when a web process it is still starting dies before telling its id."""
    def settled():
        first = web_processes(agent)
        time.sleep(1.0)
        return first if len(first) == 1 and web_processes(agent) == first else None
    return wait_until(settled, deadline=20, what="the agent's web process")


def kill_page(agent):
    before = settled_page(agent)
    for pid in before:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: web_processes(agent) - before, deadline=20, what="a new web process")


def agent_log(agent):
    return (agent.home / "webdriver.log").read_text(errors="replace")


def close_with_keyboard(agent):
    window = agent.window_id()
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "key", "--clearmodifiers", "alt+F4")


def tracking_button(agent):
    """Where the tracking button is: the page comes back with it in the same place."""
    return agent.wd.execute(
        "const r = document.querySelector('button[aria-label=\"Stop tracking\"]')"
        ".getBoundingClientRect(); return [Math.round(r.x + r.width / 2), "
        "Math.round(r.y + r.height / 2)];")


def kill_page_until_restored(agent, server, token):
    """Kills the page; the session is restored as at launch: its check goes to the server with
    the stored token."""
    server.clear_requests()
    kill_page(agent)
    wait_until(lambda: [r for r in server.requests("heartbeat")
                        if r.header("authorization") == f"Bearer {token}"],
               deadline=30, what="the restored session's check")
    time.sleep(2)  # the dashboard paints


def click_from_outside(agent, point):
    window = agent.window_id()
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "mousemove", "--window", str(window), str(point[0]), str(point[1]),
        "click", "1")


def test_a_killed_page_comes_back_shown_and_the_window_closes_again(start_agent, desktop, tmp_path):
    agent = start_agent()
    agent.wd.invoke("set_tracking", {"tracking": True})
    agent.wd.invoke("plugin:window|hide", {"label": "main"})
    wait_until(lambda: not Desktop.windows(), what="the window to hide")

    kill_page(agent)
    wait_until(Desktop.windows, deadline=10, what="the window to come back")
    wait_until(lambda: RELOAD_LINE in agent_log(agent), what="the line on standard error")
    time.sleep(2)  # the page paints again
    desktop.screenshot(tmp_path / "page-back.png")
    close_with_keyboard(agent)  # the tracking flag went with the page
    assert agent.exit_code() == 0


def test_a_page_that_keeps_dying_is_loaded_again_ever_more_slowly(start_agent):
    agent = start_agent()
    kill_page(agent)  # loaded again at once
    kill_page(agent)  # a second later
    kill_page(agent)  # two seconds later
    log = agent_log(agent)
    assert RELOAD_LINE + "\n" in log
    assert RELOAD_LINE + " in 1 s\n" in log
    assert RELOAD_LINE + " in 2 s\n" in log
    close_with_keyboard(agent)
    assert agent.exit_code() == 0


def test_after_the_page_dies_the_session_is_restored_and_the_queue_goes_out(keyring, start_agent,
                                                                            server, desktop,
                                                                            tmp_path):
    bus = {"DBUS_SESSION_BUS_ADDRESS": keyring["DBUS_SESSION_BUS_ADDRESS"]}
    agent = start_agent(home=tmp_path / "home", extra_env=bus)
    sign_in(agent, "ana@example.com", "correct horse", server_text=server.url)
    wait_text(agent, "Sign out")
    token = token_of(server, "ana@example.com")
    back_up = refuse_batches(server, 503, lambda rec: True)  # every batch stays queued
    click_label(agent, "Start tracking")
    wait_until(lambda: events_sent(server, token), deadline=30, what="a refused batch")
    queued = {e["startedAt"] for e in events_sent(server, token)}
    assert agent.wd.invoke("pending_activity_count") >= len(queued)
    button = tracking_button(agent)

    kill_page_until_restored(agent, server, token)
    desktop.screenshot(tmp_path / "session-restored.png")
    assert not [r for r in server.requests("sync") if r.json and r.json.get("events")]

    back_up()
    click_from_outside(agent, button)
    wait_until(lambda: queued <= {e["startedAt"] for r in server.requests("sync")
                                  if r.status == 200 for e in (r.json or {}).get("events", [])},
               deadline=30, what="the queued events to reach the server")


def test_a_batch_whose_upload_the_dead_page_never_finished_goes_out_with_the_next(keyring,
                                                                                  start_agent,
                                                                                  server, desktop,
                                                                                  tmp_path):
    """The page has taken a batch off the queue and its upload hangs when the page's process is
    killed: nobody is left to put the batch back, so the agent does, and the page loaded in its
    place sends it."""
    bus = {"DBUS_SESSION_BUS_ADDRESS": keyring["DBUS_SESSION_BUS_ADDRESS"]}
    agent = start_agent(home=tmp_path / "home", extra_env=bus)
    sign_in(agent, "ana@example.com", "correct horse", server_text=server.url)
    wait_text(agent, "Sign out")
    token = token_of(server, "ana@example.com")
    original = server.answer
    hanging = {"on": True}
    released = threading.Event()
    hung = []  # the events of uploads held without an answer

    def answer(rec):
        if hanging["on"] and rec.endpoint == "sync" and (rec.json or {}).get("events"):
            hung.extend(rec.json["events"])
            released.wait(120)  # the upload never gets its answer while the page lives
            return 503, {"error": {"code": "UNAVAILABLE"}}
        return original(rec)
    server.answer = answer
    try:
        click_label(agent, "Start tracking")
        wait_until(lambda: hung, deadline=30, what="a batch whose upload hangs")
        in_flight = {e["startedAt"] for e in hung}
        button = tracking_button(agent)

        kill_page_until_restored(agent, server, token)
        hanging["on"] = False
        click_from_outside(agent, button)
        wait_until(lambda: in_flight <= {e["startedAt"] for r in server.requests("sync")
                                         if r.status == 200
                                         for e in (r.json or {}).get("events", [])},
                   deadline=30, what="the batch of the dead page to reach the server")
    finally:
        hanging["on"] = False
        released.set()
        server.answer = original
