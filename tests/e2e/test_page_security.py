"""The window, the embedded page's security policy, and the bridge's refusals."""
import http.server
import threading

import pytest

from conftest import Desktop, run, wait_until
from webdriver import ScriptError

POLICY = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
          "img-src 'self' data: blob:; font-src 'self' data:; "
          "connect-src 'self' ipc: http://ipc.localhost https: http:; object-src 'none'; "
          "base-uri 'self'; frame-ancestors 'none'")


def inner_size(agent):
    return agent.wd.invoke("plugin:window|inner_size", {"label": "main"})


def test_window_opens_centred_at_380_by_640_and_keeps_its_minimum(agent, desktop, tmp_path):
    assert inner_size(agent) == {"width": 380, "height": 640}
    geometry = Desktop.window_geometry(agent.window_id())
    assert (geometry["WIDTH"], geometry["HEIGHT"]) == (380, 640)
    # Centred on the 1920x1080 screen (the frame adds a title bar above the page).
    assert abs(geometry["X"] + 190 - 960) <= 20
    assert abs(geometry["Y"] + 320 - 540) <= 40
    desktop.screenshot(tmp_path / "window.png")

    # Neither the window manager nor the page's driver can shrink it below 360x560.
    run("xdotool", "windowsize", str(agent.window_id()), "200", "200")
    agent.wd.set_window_rect(width=100, height=100)
    size = wait_until(lambda: (s := inner_size(agent)) != {"width": 380, "height": 640} and s,
                      what="the resize")
    assert size == {"width": 360, "height": 560}

    # There is no maximum: it can grow past its first size.
    run("xdotool", "windowsize", str(agent.window_id()), "900", "900")
    wait_until(lambda: inner_size(agent)["width"] > 380, what="the window to grow")


def test_inline_script_is_blocked_while_inline_styles_apply(agent):
    result = agent.wd.execute_async("""
        const done = arguments[0];
        const violations = [];
        document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective));
        window.__inline_ran = false;
        const script = document.createElement('script');
        script.textContent = 'window.__inline_ran = true;';
        document.body.appendChild(script);
        const style = document.createElement('style');
        style.textContent = '#probe-a { color: rgb(1, 2, 3); }';
        document.head.appendChild(style);
        const a = document.createElement('div'); a.id = 'probe-a'; document.body.appendChild(a);
        const b = document.createElement('div'); b.setAttribute('style', 'color: rgb(4, 5, 6)');
        document.body.appendChild(b);
        setTimeout(() => done({
            ran: window.__inline_ran,
            styleElement: getComputedStyle(a).color,
            styleAttribute: getComputedStyle(b).color,
            violations,
        }), 200);
    """)
    assert result["ran"] is False
    assert any(v.startswith("script-src") for v in result["violations"])
    assert result["styleElement"] == "rgb(1, 2, 3)"
    assert result["styleAttribute"] == "rgb(4, 5, 6)"


def test_page_files_carry_the_security_policy_header(agent):
    headers = agent.wd.execute_async("""
        const done = arguments[0];
        fetch('/index.html').then(r => r.text().then(t => done({
            policy: r.headers.get('content-security-policy'), type: r.headers.get('content-type'),
            status: r.status, root: t.includes('<div id="root">')})));
    """)
    assert headers == {"policy": POLICY, "type": "text/html", "status": 200, "root": True}
    missing = agent.wd.execute_async(
        "const done = arguments[0]; fetch('/no-such-file.js').then(r => done(r.status));")
    assert missing == 404


BAD_KEYS = [
    pytest.param({"cmd": "set_tracking", "args": {"tracking": True}}, id="missing"),
    pytest.param({"key": "", "cmd": "set_tracking", "args": {"tracking": True}}, id="empty"),
    pytest.param({"key": "0123456789abcdefghij", "cmd": "set_tracking",
                  "args": {"tracking": True}}, id="wrong"),
    pytest.param({"key": 12345, "cmd": "set_tracking", "args": {"tracking": True}}, id="number"),
]


@pytest.mark.parametrize("message", BAD_KEYS)
def test_request_without_the_bridge_key_is_refused_and_does_not_run(agent, message):
    outcome = agent.wd.execute_async("""
        const done = arguments[1];
        window.webkit.messageHandlers.velmor.postMessage(arguments[0])
            .then(v => done({ok: true, v}), e => done({ok: false, e: e.message}));
    """, message)
    assert outcome == {"ok": False, "e": "request refused: invalid bridge key"}
    assert agent.wd.invoke("is_tracking_active") is False


def test_the_key_is_not_visible_to_the_page(agent):
    # Nothing the page can enumerate holds the 20-character key.
    found = agent.wd.execute("""
        const texts = [];
        for (const name of Object.getOwnPropertyNames(window)) {
            try { const v = window[name]; if (typeof v === 'string') texts.push(v); } catch (e) {}
        }
        return texts.filter(t => t.length === 20);
    """)
    assert found == []
    assert sorted(agent.wd.execute("return Object.keys(window.__VELMOR__)")) == ["invoke", "listen"]


def test_functions_the_page_replaces_never_see_a_request(agent):
    # The page swaps in its own postMessage, JSON and Reflect functions and setters on the
    # object prototype before it calls invoke; none of them is handed a request (and so the
    # key), and the call still goes through. The bridge's own source holds no key either.
    seen = agent.wd.execute_async("""
        const done = arguments[0];
        const seen = [];
        const call = Reflect.apply;
        const spy = (what, original) => function (...args) {
            seen.push(what); return original && call(original, this, args);
        };
        const channel = window.webkit.messageHandlers.velmor;
        const proto = Object.getPrototypeOf(channel);
        proto.postMessage = spy('prototype postMessage', proto.postMessage);
        try { channel.postMessage = spy('own postMessage', proto.postMessage); } catch (e) {}
        JSON.stringify = spy('JSON.stringify', JSON.stringify);
        JSON.parse = spy('JSON.parse', JSON.parse);
        Reflect.apply = spy('Reflect.apply', Reflect.apply);
        for (const name of ['key', 'cmd', 'args']) {
            Object.defineProperty(Object.prototype, name, {
                set(v) { seen.push('setter ' + name); }, get() { return undefined; },
                configurable: true,
            });
        }
        const sources = [window.__VELMOR__.invoke, window.__VELMOR__.listen,
                         window.__VELMOR_EVENT__].map(f => Function.prototype.toString.call(f));
        window.__VELMOR__.invoke('is_tracking_active').then(
            (answer) => done({seen, answer, literals: sources.join().match(/'[^']{20}'/g)}),
            (e) => done({seen, error: String(e)}));
    """)
    assert seen == {"seen": [], "answer": False, "literals": None}


class _Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802
        body = b"<!doctype html><title>remote</title><p id=remote>remote page</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture
def remote_server():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Page)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()


REMOTE_CALLS = [
    ("set_tracking", {"tracking": True}, "not allowed for a page loaded from a remote address"),
    ("push_activity", {"event": {"event_type": "idle", "app_name": "a", "window_title": "t",
                                 "timestamp": "2026-01-01T00:00:00.000Z"}},
     "not allowed for a page loaded from a remote address"),
    ("plugin:window|inner_size", {"label": "main"},
     "plugin:window|inner_size not allowed for a page loaded from a remote address"),
    ("plugin:store|load", {"path": "agent-config.json"},
     "plugin:store|load not allowed for a page loaded from a remote address"),
    ("plugin:event|listen", {"event": "x"},
     "plugin:event|listen not allowed for a page loaded from a remote address"),
]


def test_remote_page_can_call_no_command_and_no_plugin_operation(agent, remote_server):
    agent.wd.get(remote_server + "/page.html")
    agent.wd.wait_text("#remote", "remote page")
    for name, args, refusal in REMOTE_CALLS:
        with pytest.raises(ScriptError) as refused:
            agent.wd.invoke(name, args)
        assert refusal in str(refused.value), name
    # Back on the application's own page nothing of the above took effect.
    agent.wd.get("app://localhost/index.html")
    assert agent.wd.invoke("is_tracking_active") is False
    assert agent.wd.invoke("pending_activity_count") == 0


UNGRANTED = [
    ("plugin:window|maximize", {"label": "main"}),
    ("plugin:window|set_title", {"label": "main", "value": "changed"}),
    ("plugin:window|set_size", {"label": "main", "value": {"Logical": {"width": 100, "height": 100}}}),
    ("plugin:shell|execute", {"program": "sh", "args": ["-c", "true"]}),
    ("plugin:shell|spawn", {"program": "sh", "args": []}),
    ("plugin:fs|read_file", {"path": "/etc/passwd"}),
]


def test_ungranted_operations_are_refused_and_do_not_run(agent):
    for name, args in UNGRANTED:
        with pytest.raises(ScriptError) as refused:
            agent.wd.invoke(name, args)
        assert "not allowed" in str(refused.value), name
    assert agent.wd.invoke("plugin:window|is_maximized", {"label": "main"}) is False
    assert agent.wd.invoke("plugin:window|title", {"label": "main"}) == "VelmorDesk Agent"
    assert inner_size(agent) == {"width": 380, "height": 640}


def test_granted_operations_this_platform_lacks_answer_not_supported(agent):
    with pytest.raises(ScriptError) as refused:
        agent.wd.invoke("plugin:menu|new", {})
    assert str(refused.value) == "plugin:menu|new is not supported on this platform"


def test_commands_and_plugins_answer_through_the_bridge(agent):
    assert agent.wd.invoke("set_tracking", {"tracking": True}) is None
    assert agent.wd.invoke("is_tracking_active") is True
    with pytest.raises(ScriptError) as unknown:
        agent.wd.invoke("no_such_command")
    assert str(unknown.value) == "Command no_such_command not found"
    with pytest.raises(ScriptError) as bad:
        agent.wd.invoke("set_tracking", {"tracking": "yes"})
    assert str(bad.value).startswith("invalid args `tracking` for command `set_tracking`")
    assert agent.wd.invoke("plugin:app|version") == "0.3.0"
    with pytest.raises(ScriptError) as not_a_map:
        agent.wd.invoke("plugin:window|inner_size", ["main"])
    assert str(not_a_map.value) == ("invalid args for command `plugin:window|inner_size`: "
                                    "invalid type: sequence, expected a map")
    assert agent.wd.invoke("plugin:path|join", {"paths": ["a", "b", "../c"]}) == "a/c"


def test_without_the_automation_switch_no_driver_can_attach(start_agent):
    with pytest.raises(Exception) as failed:  # the driver gives up or never answers
        start_agent(automation=False, session_timeout=8)
    assert not isinstance(failed.value, AssertionError)
    # The agent itself started and shows its window; only the driver was kept out.
    assert Desktop.windows()


def test_an_asynchronous_command_answers_through_the_bridge(agent):
    # get_active_window runs on the run time's threads; its answer comes back to the page.
    run("xdotool", "windowactivate", "--sync", str(agent.window_id()))
    answers = agent.wd.execute_async("""
        const done = arguments[0];
        Promise.all([1, 2, 3].map(() => window.__VELMOR__.invoke('get_active_window')))
            .then(done, e => done(String(e)));
    """)
    assert isinstance(answers, list), answers
    for answer in answers:
        assert set(answer) == {"app_name", "title", "url", "timestamp"}
        assert answer["title"] == "VelmorDesk Agent"
        assert answer["timestamp"].endswith("+00:00")
