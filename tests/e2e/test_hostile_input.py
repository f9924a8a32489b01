"""Hostile input the agent meets at start and through the bridge: a settings file that cannot be
read, leftovers of interrupted saves, bridge calls whose arguments cannot be read or written, or
that are too large, and a flood of captures."""
import os
import stat
import subprocess
import time

import pytest

from conftest import APP_ID, wait_until
from webdriver import ScriptError

SETTINGS = "agent-config.json"
DEEP = "[" * 1_000_000 + "]" * 1_000_000


def data_dir(home):
    path = home / ".local/share" / APP_ID
    path.mkdir(parents=True, exist_ok=True)
    return path


def wait_for_sign_in_screen(agent):
    agent.wd.wait_for("return !!document.getElementById('agent-email')", deadline=30)


def mode(path):
    return stat.S_IMODE(path.lstat().st_mode)


UNREADABLE = [
    ("malformed", '{"session": {"serverUrl": ', "could not parse "),
    ("nested a million deep", '{"session": ' + DEEP + "}", "JSON nested deeper than 512 levels"),
    ("fifo", None, "not a regular file"),
    ("folder", None, "not a regular file"),
]


@pytest.mark.parametrize("kind,contents,why", UNREADABLE, ids=[c[0] for c in UNREADABLE])
def test_an_unreadable_settings_file_is_kept_and_the_agent_starts(start_agent, tmp_path, kind,
                                                                  contents, why):
    home = tmp_path / "home"
    path = data_dir(home) / SETTINGS
    if contents is not None:
        path.write_text(contents)
    elif kind == "fifo":
        os.mkfifo(path, 0o600)  # opening it to read without O_NONBLOCK waits for a writer
    else:
        path.mkdir()
    agent = start_agent(home=home)
    wait_for_sign_in_screen(agent)
    with pytest.raises(ScriptError) as error:
        agent.wd.invoke("plugin:store|load", {"path": SETTINGS})
    assert why in str(error.value)
    assert agent.running()
    if contents is not None:
        assert path.read_text() == contents
    elif kind == "fifo":
        assert stat.S_ISFIFO(path.lstat().st_mode)
    else:
        assert path.is_dir()


def test_leftovers_of_interrupted_saves_are_removed_at_start(start_agent, tmp_path):
    home = tmp_path / "home"
    data = data_dir(home)
    (data / SETTINGS).write_text('{"themeMode": "dark"}')
    leftovers = [data / ".agent-config.json.tmp-Xq81zA", data / "sub" / ".other.json.tmp-000000"]
    for leftover in leftovers:
        leftover.parent.mkdir(exist_ok=True)
        leftover.write_text('{"themeMode": "li')
        os.utime(leftover, (time.time() - 600, time.time() - 600))  # from an earlier run
    unrelated = data / "notes.tmp-abcdef"
    unrelated.write_text("kept")
    agent = start_agent(home=home)
    wait_until(lambda: not any(p.exists() for p in leftovers), what="the leftovers to go")
    assert unrelated.read_text() == "kept"
    rid = agent.wd.invoke("plugin:store|load", {"path": SETTINGS})
    assert agent.wd.invoke("plugin:store|get", {"rid": rid, "key": "themeMode"}) == ["dark", True]


def test_the_web_views_own_folders_are_private(start_agent, tmp_path):
    home = tmp_path / "home"
    folders = [home / ".local/share/velmordesk-agent", home / ".cache/velmordesk-agent"]
    folders[0].mkdir(parents=True, mode=0o755)  # left open by an earlier version
    folders[0].chmod(0o755)
    agent = start_agent(home=home)
    agent.wd.execute("localStorage.setItem('velmor-test', 'x'); return true;")
    for folder in folders:
        wait_until(folder.is_dir, what=f"{folder} to exist")
        assert mode(folder) == 0o700, folder



UNREADABLE_ARGUMENTS = [
    pytest.param("let a = []; for (let i = 0; i < 3000; i++) a = [a]; return {deep: a};",
                 "invalid args for command `push_activity`: JSON nested deeper than 512 levels",
                 id="nested"),
    pytest.param("return {title: 'a\\ud800b'};",
                 "invalid args for command `push_activity`: ", id="lone-surrogate"),
]


@pytest.mark.parametrize("build_args,refusal", UNREADABLE_ARGUMENTS)
def test_a_call_whose_arguments_cannot_be_read_is_answered_with_why(start_agent, tmp_path,
                                                                     build_args, refusal):
    agent = start_agent(home=tmp_path / "home")
    wait_for_sign_in_screen(agent)
    outcome = agent.wd.execute_async(
        "const done = arguments[0];"
        "const args = (() => {" + build_args + "})();"
        "window.__VELMOR__.invoke('push_activity', args)"
        ".then(v => done({ok: true, value: v}), e => done({ok: false, error: String(e)}));")
    assert outcome["ok"] is False
    assert refusal in outcome["error"]
    assert "bridge key" not in outcome["error"]
    assert agent.wd.invoke("pending_activity_count") == 0  # nothing queued, the bridge still answers


def web_process_of(agent):
    out = subprocess.run(["pgrep", "-P", str(agent.pid), "-f", "WebKitWebProcess"],
                         capture_output=True, text=True).stdout.split()
    return [int(p) for p in out]


def invoke_outcome(agent, cmd, build_args):
    return agent.wd.execute_async(
        "const done = arguments[0];"
        "const args = (() => {" + build_args + "})();"
        f"window.__VELMOR__.invoke('{cmd}', args)"
        ".then(v => done({ok: true, value: v}), e => done({ok: false, error: String(e)}));")


UNWRITABLE_ARGUMENTS = [
    pytest.param("let a = []; for (let i = 0; i < 100000; i++) a = [a]; return {junk: a};",
                 id="100000-deep"),
    pytest.param("const a = {}; a.self = a; return {junk: a};", id="cycle"),
    pytest.param("return {junk: 10n};", id="bigint"),
]


@pytest.mark.parametrize("build_args", UNWRITABLE_ARGUMENTS)
def test_a_call_the_engine_cannot_write_is_refused_in_the_page(start_agent, tmp_path, build_args):
    agent = start_agent(home=tmp_path / "home")
    wait_for_sign_in_screen(agent)
    page = web_process_of(agent)
    outcome = invoke_outcome(agent, "is_tracking_active", build_args)
    assert outcome["ok"] is False
    assert outcome["error"].startswith("invalid args for command `is_tracking_active`: ")
    assert agent.wd.invoke("is_tracking_active") is False  # the next call is answered
    assert web_process_of(agent) == page  # by the same page


TOO_LARGE = "request refused: the request is larger than 1048576 bytes"


def test_a_request_over_the_limit_is_refused_before_it_is_read(start_agent, tmp_path):
    agent = start_agent(home=tmp_path / "home")
    wait_for_sign_in_screen(agent)
    # Through the bridge's own call, and as a request the page writes itself.
    outcome = invoke_outcome(agent, "record_app_focus",
                             "return {appName: 'x'.repeat(64 * 1024 * 1024)};")
    assert outcome == {"ok": False, "error": TOO_LARGE}
    # A request event the page writes itself goes to the agent as it stands.
    posted = agent.wd.execute_async(
        "const done = arguments[0];"
        "document.addEventListener('velmor-answer', (e) => {"
        "  if (e.detail.startsWith('77 ')) done({ok: e.detail[3] === '+', error: e.detail}); });"
        "document.dispatchEvent(new CustomEvent('velmor-request', {detail: "
        "'77 \"record_app_focus\",\"args\":{\"appName\":\"' + "
        "'x'.repeat(64 * 1024 * 1024) + '\"}}'}));")
    assert posted["ok"] is False and TOO_LARGE in posted["error"]
    # Just under the limit is read as before.
    near = invoke_outcome(agent, "record_app_focus",
                          "return {appName: 'x'.repeat(1024 * 1024 - 100)};")
    assert near == {"ok": True, "value": None}


def test_a_thousand_captures_at_once_are_all_answered(start_agent, tmp_path):
    agent = start_agent(home=tmp_path / "home")
    wait_for_sign_in_screen(agent)
    outcome = agent.wd.execute_async(
        "const done = arguments[0];"
        "const calls = [];"
        "for (let i = 0; i < 1000; i++) calls.push(window.__VELMOR__.invoke("
        "  'capture_screenshot', {blur: i % 2 === 1}).then(t => t.startsWith('iVBORw0KGgo'),"
        "  e => String(e)));"
        "Promise.all(calls).then(r => done(r.filter(x => x !== true)));")
    assert outcome == []
