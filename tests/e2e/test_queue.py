"""The activity queue across the agent's life: events kept through "Stop & close" and a restart,
events kept for the user who recorded them, and one agent per desktop session."""
import os
import stat
import subprocess
import sys
from pathlib import Path

from conftest import AGENT_BINARY, APP_ID, ROOT, wait_until
from test_sign_in import keyring, sign_in, wait_text  # noqa: F401 - keyring is a fixture

sys.path.insert(0, str(ROOT / "tools/agent-server"))
from server import AgentServer, Workspace  # noqa: E402

import pytest  # noqa: E402

SETTINGS = {
    "screenshotIntervalSeconds": 300,
    "activitySyncIntervalSeconds": 5,
    "heartbeatIntervalSeconds": 30,
    "idleThresholdSeconds": 300,
    "blurScreenshots": False,
    "screenshotsEnabled": False,
}


@pytest.fixture
def server():
    srv = AgentServer(agent_settings=dict(SETTINGS)).start()
    srv.add_account("bo@example.com", "bo pass", "Bo Ek", [Workspace("Initech", "initech", "t-initech")])
    yield srv
    srv.stop()


def click_label(agent, label):
    agent.wd.wait_for(f"return !!document.querySelector('button[aria-label=\"{label}\"]')", deadline=20)
    agent.wd.execute(f"document.querySelector('button[aria-label=\"{label}\"]').click()")


def events_sent(server, token):
    return [e for r in server.requests("sync") if r.header("authorization") == f"Bearer {token}"
            for e in (r.json or {}).get("events", [])]


def refuse_batches(server, status, when):
    """Answers a sync request for which `when(rec)` holds with `status`; returns a switch off."""
    original = server.answer
    state = {"on": True}

    def answer(rec):
        if state["on"] and rec.endpoint == "sync" and when(rec):
            return status, {"error": {"code": "UNAUTHORIZED" if status == 401 else "UNAVAILABLE"}}
        return original(rec)
    server.answer = answer
    return lambda: state.update(on=False)


def token_of(server, email):
    return [a for a in server.agents.values() if a.email == email][-1].token


def second_launch_hands_over(agent):
    """A second start shows the hidden window of the running agent and ends with 0."""
    agent.wd.invoke("plugin:window|hide", {"label": "main"})
    wait_until(lambda: agent.wd.invoke("plugin:window|is_visible", {"label": "main"}) is False,
               what="the window to hide")
    second = subprocess.run([str(AGENT_BINARY)], env=agent.env({}), capture_output=True, text=True,
                            timeout=30)
    assert second.returncode == 0, second.stderr
    assert "handed over to the running agent" in second.stderr
    wait_until(lambda: agent.wd.invoke("plugin:window|is_visible", {"label": "main"}) is True,
               what="the running agent to show its window")
    assert agent.running()


def test_second_launch_shows_the_running_agent_and_ends_with_0(start_agent):
    second_launch_hands_over(start_agent())


# Listens on an abstract socket name and says so on standard output; answers every caller "ok".
SQUATTER = """
import socket, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind("\\0" + sys.argv[1])
server.listen(4)
print("listening", flush=True)
while True:
    client, _ = server.accept()
    client.sendall(b"ok\\n")
    client.close()
"""


@pytest.fixture
def other_user_squatter():
    """Starts a process of another local user (nobody) that holds an abstract socket name."""
    started = []

    def start(name):
        process = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", sys.executable,
             "-c", SQUATTER, name], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            cwd="/")
        started.append(process)
        if process.stdout.readline().strip() != "listening":
            process.wait(5)
            reason = process.stderr.read()
            if os.geteuid() != 0 or reason.startswith("setpriv"):
                pytest.skip(f"cannot run a process as another local user: {reason.strip()}")
            raise AssertionError(f"the other user's process does not listen: {reason}")
        return process

    yield start
    for process in started:
        process.kill()
        process.wait(5)


def test_another_user_holding_the_abstract_name_changes_nothing(start_agent, tmp_path,
                                                                 other_user_squatter):
    # The session's private runtime folder holds the agent's socket file; the abstract name a
    # start uses without one is taken by another local user before the agent starts.
    runtime = Path(os.environ["XDG_RUNTIME_DIR"])
    info = runtime.stat()
    assert info.st_uid == os.getuid() and stat.S_IMODE(info.st_mode) & 0o077 == 0
    home = tmp_path / "home"
    data_dir = home / ".local/share" / APP_ID
    data_dir.mkdir(parents=True, mode=0o700)
    identity = data_dir.stat()
    other_user_squatter(
        f"velmor-desktop-agent/{os.getuid()}/{identity.st_dev}/{identity.st_ino}")

    agent = start_agent(home=home)
    socket_file = runtime / f"velmor-desktop-agent-{identity.st_dev}-{identity.st_ino}"
    wait_until(lambda: socket_file.is_socket(), what="the agent's socket file")
    second_launch_hands_over(agent)


def test_stop_and_close_keeps_the_queue_for_the_restored_session(keyring, start_agent, server, tmp_path):
    bus = {"DBUS_SESSION_BUS_ADDRESS": keyring["DBUS_SESSION_BUS_ADDRESS"]}
    agent = start_agent(home=tmp_path / "home", extra_env=bus)
    sign_in(agent, "ana@example.com", "correct horse", server_text=server.url)
    wait_text(agent, "Sign out")
    token = token_of(server, "ana@example.com")
    # The server is down: every batch is put back into the queue.
    back_up = refuse_batches(server, 503, lambda rec: True)
    click_label(agent, "Start tracking")
    wait_until(lambda: any(r.json and r.json.get("events") for r in server.requests("sync")),
               deadline=30, what="a batch with a sample")
    agent.close_from_page()
    agent.wd.wait_for("return !!document.querySelector('[role=alertdialog]')")
    agent.wd.execute("setTimeout(() => [...document.querySelectorAll('[role=alertdialog] button')]"
                     ".find(b => b.textContent === 'Stop & close').click(), 50)")
    assert agent.exit_code() == 0
    assert events_sent(server, token) and not [r for r in server.requests("sync") if r.status == 200]
    queued = {e["startedAt"] for e in events_sent(server, token)}

    # Next run, the server back: the restored session's first batch carries the queued samples.
    server.clear_requests()
    back_up()
    agent = start_agent(home=agent.home, extra_env=bus)
    wait_text(agent, "Sign out")
    click_label(agent, "Start tracking")
    first = wait_until(lambda: [r for r in server.requests("sync") if r.status == 200], deadline=20,
                       what="the first batch")[0]
    assert {e["startedAt"] for e in first.json["events"]} >= queued


def test_events_stay_with_the_user_who_recorded_them(start_agent, server):
    agent = start_agent()
    sign_in(agent, "ana@example.com", "correct horse", server_text=server.url)
    wait_text(agent, "Sign out")
    ana_first = token_of(server, "ana@example.com")
    # Ana's first batch with a sample is refused: the events go back and her session ends.
    refuse_batches(server, 401, lambda rec: bool(rec.json.get("events"))
                   and rec.header("authorization") == f"Bearer {ana_first}")
    click_label(agent, "Start tracking")
    refused = wait_until(lambda: [r for r in server.requests("sync") if r.status == 401
                                  and r.json.get("events")], deadline=30, what="a refused batch")[0]
    ana_events = {e["startedAt"] for e in refused.json["events"]}
    wait_text(agent, "Sign in again to resume tracking")

    # Bo, of another workspace, signs in on the same agent: none of Ana's events go with his token.
    sign_in(agent, "bo@example.com", "bo pass")
    wait_text(agent, "Sign out")
    bo = token_of(server, "bo@example.com")
    click_label(agent, "Start tracking")
    wait_until(lambda: len([r for r in server.requests("sync") if r.header("authorization") == f"Bearer {bo}"]) >= 3,
               deadline=30, what="Bo's batches")
    assert not ana_events & {e["startedAt"] for e in events_sent(server, bo)}
    click_label(agent, "Stop tracking")
    agent.wd.execute("[...document.querySelectorAll('button')].find(b => b.textContent.includes('Sign out')).click()")

    # Ana signs in again (a new agent id from this server): her events go out at once.
    sign_in(agent, "ana@example.com", "correct horse", server_text=server.url)
    wait_text(agent, "Sign out")
    ana = token_of(server, "ana@example.com")
    assert ana != ana_first
    click_label(agent, "Start tracking")
    wait_until(lambda: ana_events <= {e["startedAt"] for e in events_sent(server, ana)}, deadline=20,
               what="Ana's events under her new sign-in")
    assert not ana_events & {e["startedAt"] for e in events_sent(server, bo)}
