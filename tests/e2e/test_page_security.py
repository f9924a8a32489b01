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


# Where page script might look for the bridge's channel: its own window, a frame it writes, an
# empty frame, and a frame that asks for the application's page.
CHANNEL_PLACES = """
    const done = arguments[0];
    const channelOf = (w) => {
        try { return !!(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.velmor); }
        catch (e) { return 'unreadable: ' + e; }
    };
    const frame = (setUp) => new Promise((resolve) => {
        const f = document.createElement('iframe');
        setUp(f);
        document.body.appendChild(f);
        setTimeout(() => resolve(f), 1500);  // a refused page fires no load event
    });
    (async () => {
        const written = await frame((f) => { f.srcdoc = '<p id=inner>inner</p>'; });
        const empty = await frame(() => {});
        const app = await frame((f) => { f.src = 'app://localhost/index.html'; });
        done({
            page: channelOf(window),
            srcdoc: [channelOf(written.contentWindow),
                     !!written.contentDocument.getElementById('inner')],
            empty: channelOf(empty.contentWindow),
            app: [channelOf(app.contentWindow), app.contentWindow.location.href,
                  !!(app.contentDocument && app.contentDocument.getElementById('root')),
                  typeof app.contentWindow.__VELMOR__],
        });
    })();
"""


def test_no_page_script_reaches_the_channel_and_the_app_page_is_never_framed(agent):
    found = agent.wd.execute_async(CHANNEL_PLACES)
    assert found == {"page": False, "srcdoc": [False, True], "empty": False,
                     "app": [False, "about:blank", False, "undefined"]}
    # The page's own calls still go through.
    assert agent.wd.invoke("is_tracking_active") is False


def test_a_huge_value_is_refused_in_the_page_and_the_next_call_is_answered(agent):
    outcome = agent.wd.execute_async("""
        const done = arguments[0];
        const huge = new Array(8000000).fill(0);
        const refused = window.__VELMOR__.invoke('push_activity', huge).then(
            () => 'answered', (e) => e);
        window.__VELMOR__.invoke('pending_activity_count').then(
            (count) => refused.then((refusal) => done({refusal, count})));
    """)
    assert outcome == {"refusal": "request refused: the request is larger than 1048576 bytes",
                       "count": 0}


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


def test_functions_the_page_replaces_never_see_the_key(agent):
    # Before it calls invoke, the page swaps in its own JSON, Reflect and event functions, puts
    # a toJSON getter and setters on the object prototype and listens to every event on the
    # document; none of them is handed the key, and the call still goes through. The sources of
    # the page's bridge functions hold no key either.
    seen = agent.wd.execute_async("""
        const done = arguments[0];
        const seen = [];
        const texts = [];
        const call = Reflect.apply;
        const spy = (what, original) => function (...args) {
            seen.push(what); return original && call(original, this, args);
        };
        const originals = [window.JSON, JSON.stringify, JSON.parse, Reflect.apply,
                           EventTarget.prototype.dispatchEvent];
        const restore = () => {
            [window.JSON, JSON.stringify, JSON.parse, Reflect.apply,
             EventTarget.prototype.dispatchEvent] = originals;
            for (const name of ['toJSON', 'key', 'cmd', 'args']) delete Object.prototype[name];
        };
        JSON.stringify = spy('JSON.stringify', JSON.stringify);
        JSON.parse = spy('JSON.parse', JSON.parse);
        window.JSON = { stringify: spy('replaced JSON'), parse: spy('replaced JSON') };
        Reflect.apply = spy('Reflect.apply', Reflect.apply);
        EventTarget.prototype.dispatchEvent = spy('dispatchEvent',
                                                  EventTarget.prototype.dispatchEvent);
        Object.defineProperty(Object.prototype, 'toJSON', {
            get() { seen.push('toJSON of ' + Object.keys(this).join()); return undefined; },
            configurable: true,
        });
        for (const name of ['key', 'cmd', 'args']) {
            Object.defineProperty(Object.prototype, name, {
                set(v) { seen.push('setter ' + name); }, get() { return undefined; },
                configurable: true,
            });
        }
        for (const type of ['velmor-request', 'velmor-answer']) {
            document.addEventListener(type, (e) => texts.push(String(e.detail)), true);
        }
        const sources = [window.__VELMOR__.invoke, window.__VELMOR__.listen,
                         window.__VELMOR_EVENT__].map(f => Function.prototype.toString.call(f));
        window.__VELMOR__.invoke('plugin:path|join', {paths: ['a', 'b']}).then(
            (answer) => {
                restore();
                done({seen, answer, texts, literals: sources.join().match(/'[^']{20}'/g)});
            },
            (e) => { restore(); done({seen, error: String(e)}); });
    """)
    assert seen["answer"] == "a/b"
    # The page's toJSON is asked about its own arguments only, never about an object with a key.
    assert seen["seen"], "the page's toJSON was never asked"
    assert all(s.startswith("toJSON of ") and "key" not in s for s in seen["seen"]), seen
    assert seen["literals"] is None
    # What crosses the document: each request's text from its command on (the page's own calls
    # made meanwhile among them), and the answers; no request text carries a key member ahead of
    # its arguments, where the envelope's members stand.
    requests = [t for t in seen["texts"] if '"args":' in t]
    assert any('"plugin:path|join","args":{"paths":["a","b"]}' in t for t in requests), seen["texts"]
    assert not any("key" in t.split('"args":', 1)[0] for t in requests), seen["texts"]
    assert any(t.endswith('"a/b"') for t in seen["texts"]), seen["texts"]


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
