import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

import pytest

from conftest import free_port
from server import AgentServer

DEVICE = {"hostname": "desk-7", "os": "linux", "agentVersion": "0.3.0"}


def call(server, path, body=None, headers=None, method=None, raw=None, origin=None):
    data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
    hdrs = dict(headers or {})
    if origin:
        hdrs["Origin"] = origin
    req = urllib.request.Request(server.url + path, data=data, headers=hdrs,
                                 method=method or ("POST" if data is not None else "GET"))
    try:
        with urllib.request.urlopen(req, timeout=5) as resp:
            return resp.status, dict(resp.headers), resp.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


def register(server, body):
    return call(server, "/api/v1/agent/register", body, {"Content-Type": "application/json"})


def auth_headers(agent):
    return {"Content-Type": "application/json", "x-tenant-id": agent.workspace.tenant_id,
            "Authorization": f"Bearer {agent.token}"}


@pytest.mark.parametrize("body, problem", [
    ({"password": "correct horse", "email": "ana@example.com", **DEVICE}, "out of order"),
    ({"email": "ana@example.com", "password": "correct horse", "os": "linux", "hostname": "desk-7",
      "agentVersion": "0.3.0"}, "out of order"),
    ({"email": "ana@example.com", "password": "correct horse", **DEVICE, "tenantSlug": "acme", "extra": 1},
     "unexpected members"),
    ({"email": "ana@example.com", "password": "correct horse", "hostname": "desk-7", "os": "linux"},
     "missing members"),
    ({"mfaToken": "x", "mfaCode": "1", **DEVICE, "tenantSlug": "acme"}, "unexpected members"),
])
def test_register_rejects_bodies_that_break_the_member_rules(server, body, problem):
    status, _, payload = register(server, body)
    assert status == 400
    (rec,) = server.requests("register")
    assert any(problem in e for e in rec.errors), rec.errors
    assert problem in json.loads(payload)["error"]["message"]


@pytest.mark.parametrize("endpoint_path, headers, body, problem", [
    ("/api/v1/agent/register", {"Content-Type": "application/json", "Authorization": "Bearer x"},
     {"email": "a@b.c", "password": "p", **DEVICE}, "unexpected Authorization"),
    ("/api/v1/agent/heartbeat", {"Content-Type": "application/json", "Authorization": "Bearer x"},
     {"agentId": "a", "status": "online"}, "missing x-tenant-id"),
    ("/api/v1/agent/heartbeat", {"Content-Type": "application/json", "x-tenant-id": "", "Authorization": "Bearer x"},
     {"status": "online", "agentId": "a"}, "out of order"),
    ("/api/v1/agent/logout", {"Authorization": "Bearer x", "Content-Type": "application/json"},
     {"agentId": "a"}, "no body expected"),
])
def test_headers_and_order_of_authenticated_calls_are_checked(server, endpoint_path, headers, body, problem):
    status, _, _ = call(server, endpoint_path, body, headers)
    assert status == 400
    assert any(problem in e for e in server.requests()[0].errors)


def test_sync_checks_event_members_and_accepts_a_well_formed_batch(server):
    agent = server.issue_agent("ana@example.com")
    event = {"type": "app_usage", "appName": "Editor", "durationSeconds": 10,
             "startedAt": "2026-01-02T03:04:05.000Z", "keyboardEvents": 3, "mouseEvents": 4}
    good = {"agentId": agent.agent_id, "status": "online", "events": [event],
            "batchTimestamp": "2026-01-02T03:04:15.123Z"}
    assert call(server, "/api/v1/agent/sync", good, auth_headers(agent))[0] == 200
    swapped = dict(good, events=[{"appName": "Editor", **{k: v for k, v in event.items() if k != "appName"}}])
    assert call(server, "/api/v1/agent/sync", swapped, auth_headers(agent))[0] == 400
    assert "sync event 0: members out of order" in server.requests("sync")[1].errors[0]


def test_scripted_answers_are_used_once_in_order_then_the_default_returns(server):
    server.script("register", status=409, body={"error": {"code": "WORKSPACE_CHOICE"}})
    server.script("register", status=500, body="not json")
    body = {"email": "ana@example.com", "password": "correct horse", **DEVICE}
    assert register(server, body)[0] == 409
    status, _, payload = register(server, body)
    assert (status, payload) == (500, b"not json")
    status, _, payload = register(server, body)
    assert status == 200 and json.loads(payload)["data"]["tenantSlug"] == "acme"


def test_scripted_delay_and_a_connection_that_never_answers(server):
    server.script("theme", status=200, body={"version": 3}, delay=0.3)
    started = time.monotonic()
    status, _, payload = call(server, "/api/v1/mobile/theme")
    assert status == 200 and json.loads(payload) == {"version": 3}
    assert time.monotonic() - started >= 0.3

    server.script("heartbeat", hang=True)
    agent = server.issue_agent("ana@example.com")
    with pytest.raises((socket.timeout, TimeoutError, urllib.error.URLError)):
        req = urllib.request.Request(server.url + "/api/v1/agent/heartbeat",
                                     data=json.dumps({"agentId": agent.agent_id, "status": "online"}).encode(),
                                     headers=auth_headers(agent), method="POST")
        urllib.request.urlopen(req, timeout=0.5)
    assert server.requests("heartbeat")[0].status == 0


def test_a_scripted_body_that_stalls_and_a_scripted_redirect(server):
    server.script("theme", status=503, body={"error": {"code": "BUSY", "message": "x" * 100}}, stall_body=True)
    with socket.create_connection(("127.0.0.1", server.port), timeout=2) as sock:
        sock.sendall(b"GET /api/v1/mobile/theme HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        received = b""
        with pytest.raises(socket.timeout):
            sock.settimeout(0.5)
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                received += chunk
    head, _, body = received.partition(b"\r\n\r\n")
    declared = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0].split(b":")[1])
    assert head.startswith(b"HTTP/1.0 503") or head.startswith(b"HTTP/1.1 503")
    assert 0 < len(body) < declared

    server.script("theme", status=307, headers=[("Location", "http://127.0.0.1:9/elsewhere")])
    req = urllib.request.Request(server.url + "/api/v1/mobile/theme")
    opener = urllib.request.build_opener(type("NoRedirect", (urllib.request.HTTPRedirectHandler,),
                                              {"redirect_request": lambda *a, **k: None}))
    with pytest.raises(urllib.error.HTTPError) as refused:
        opener.open(req, timeout=5)
    assert refused.value.code == 307 and refused.value.headers["Location"] == "http://127.0.0.1:9/elsewhere"


def test_every_request_is_recorded_with_headers_body_and_member_order(server):
    agent = server.issue_agent("ana@example.com")
    call(server, "/api/v1/agent/heartbeat", {"agentId": agent.agent_id, "status": "online"}, auth_headers(agent))
    call(server, "/api/v1/agent/release?os=linux&arch=x86_64&current=0.3.0")
    call(server, "/nowhere")
    heartbeat, release, unknown = server.requests()
    assert heartbeat.member_order == ["agentId", "status"]
    assert heartbeat.header("authorization") == f"Bearer {agent.token}"
    assert heartbeat.header("x-tenant-id") == "t-acme"
    assert heartbeat.json == {"agentId": agent.agent_id, "status": "online"} and heartbeat.status == 200
    assert release.query == {"os": "linux", "arch": "x86_64", "current": "0.3.0"}
    assert unknown.status == 404
    server.clear_requests()
    assert server.requests() == []


def test_heartbeat_refuses_unknown_and_logged_out_tokens(server):
    agent = server.issue_agent("ana@example.com")
    beat = {"agentId": agent.agent_id, "status": "online"}
    assert call(server, "/api/v1/agent/heartbeat", beat, auth_headers(agent))[0] == 200
    assert call(server, "/api/v1/agent/logout", None, {"Authorization": f"Bearer {agent.token}"}, method="POST")[0] == 200
    status, _, payload = call(server, "/api/v1/agent/heartbeat", beat, auth_headers(agent))
    assert status == 401 and json.loads(payload)["error"]["code"] == "UNAUTHORIZED"


def test_workspace_choice_then_two_factor_flow(server):
    creds = {"email": "sam@example.com", "password": "s3cret pass", **DEVICE}
    status, _, payload = register(server, creds)
    answer = json.loads(payload)
    assert status == 409 and answer["error"]["code"] == "WORKSPACE_CHOICE"
    assert answer["workspaces"] == [{"name": "Acme Corporation", "slug": "acme"}, {"name": "Globex", "slug": "globex"}]
    status, _, payload = register(server, {**creds, "tenantSlug": "globex"})
    answer = json.loads(payload)
    assert status == 401 and answer["error"]["code"] == "MFA_REQUIRED"
    mfa = answer["mfaToken"]
    status, _, payload = register(server, {"mfaToken": mfa, "mfaCode": "000000", **DEVICE})
    assert status == 401 and json.loads(payload)["error"]["code"] == "MFA_INVALID"
    status, _, payload = register(server, {"mfaToken": mfa, "mfaCode": "123456", **DEVICE})
    data = json.loads(payload)["data"]
    assert status == 200 and data["tenantSlug"] == "globex" and data["tenantId"] == "t-globex"
    status, _, payload = register(server, {"mfaToken": mfa, "mfaCode": "123456", **DEVICE})
    assert status == 401 and json.loads(payload)["error"]["code"] == "MFA_EXPIRED"


@pytest.mark.parametrize("origin, admitted", [
    ("app://localhost", True),
    ("http://127.0.0.1:5173", True),
    ("http://127.0.0.1.evil.example", False),
    ("https://evil.example", False),
])
def test_cors_admits_the_page_origin_only(server, origin, admitted):
    status, headers, _ = call(server, "/api/v1/agent/heartbeat", method="OPTIONS", origin=origin,
                              headers={"Access-Control-Request-Method": "POST",
                                       "Access-Control-Request-Headers": "content-type,authorization,x-tenant-id"})
    assert (status == 204) == admitted
    assert (headers.get("Access-Control-Allow-Origin") == origin) == admitted
    _, headers, _ = call(server, "/api/v1/mobile/theme", origin=origin)
    assert (headers.get("Access-Control-Allow-Origin") == origin) == admitted


def test_a_fixed_origin_can_be_given():
    with AgentServer(admitted_origin="app://main") as srv:
        assert call(srv, "/api/v1/mobile/theme", origin="app://main")[1].get("Access-Control-Allow-Origin") == "app://main"
        assert "Access-Control-Allow-Origin" not in call(srv, "/api/v1/mobile/theme", origin="app://other")[1]


def test_answers_over_https_with_a_given_certificate(tmp_path):
    import ssl
    import subprocess
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    with AgentServer(tls=tls) as srv:
        assert srv.url.startswith("https://127.0.0.1:")
        client = ssl.create_default_context(cafile=str(cert))
        with urllib.request.urlopen(srv.url + "/api/v1/mobile/theme", context=client, timeout=5) as resp:
            assert json.loads(resp.read()) == {"version": None}


def call_json(server, path, headers=None):
    status, _, raw = call(server, path, headers=headers)
    try:
        return status, json.loads(raw)
    except ValueError:
        return status, raw


def release_query(current="0.3.0", os_key="linux"):
    return f"/api/v1/agent/release?os={os_key}&arch=x86_64&current={current}"


def test_release_answers_no_offer_until_one_is_made_and_after_it_is_withdrawn(server):
    assert call_json(server, release_query()) == (200, {"data": {"published": False, "updateAvailable": False}})
    server.offer_release("0.4.0", "https://dl.example/a.deb", notes="Line one\nLine two", size=1048576)
    status, body = call_json(server, release_query())
    assert status == 200
    assert body["data"] == {"published": True, "updateAvailable": True, "version": "0.4.0",
                            "downloadUrl": "https://dl.example/a.deb", "notes": "Line one\nLine two",
                            "size": 1048576}
    # An agent on the offered version hears that nothing newer exists.
    assert call_json(server, release_query(current="0.4.0"))[1]["data"]["updateAvailable"] is False
    server.withdraw_release()
    assert call_json(server, release_query())[1]["data"]["updateAvailable"] is False


def test_release_answers_can_be_scripted(server):
    server.offer_release("0.4.0", "https://dl.example/a.deb")
    server.script("release", status=404, body={"error": {"code": "NOT_FOUND", "message": "none"}})
    server.script("release", status=500, body="upstream failure")
    server.script("release", status=200, body="{not json")
    server.script("release", status=200, body={"data": {"published": True, "updateAvailable": True,
                                                         "version": "0.5.0", "downloadUrl": 5}})
    assert call_json(server, release_query())[0] == 404
    assert call_json(server, release_query())[0] == 500
    assert call_json(server, release_query())[0] == 200  # the malformed body
    assert call_json(server, release_query())[1]["data"]["downloadUrl"] == 5
    assert call_json(server, release_query())[1]["data"]["version"] == "0.4.0"  # scripts used up


@pytest.mark.parametrize("path, problem", [
    ("/api/v1/agent/release?os=linux&arch=x86_64", "missing query parameters ['current']"),
    ("/api/v1/agent/release?arch=x86_64&os=linux&current=0.3.0", "query order"),
    ("/api/v1/agent/release?os=beos&arch=x86_64&current=0.3.0", "unknown os"),
])
def test_release_refuses_a_malformed_query(server, path, problem):
    status, body = call_json(server, path)
    assert status == 400 and problem in body["error"]["message"]


def test_release_refuses_credentials(server):
    agent = server.issue_agent("ana@example.com")
    status, body = call_json(server, release_query(), headers=auth_headers(agent))
    assert status == 400 and "unexpected Authorization header" in body["error"]["message"]


def test_theme_answers_the_published_theme_then_scripted_answers_once(server):
    assert json.loads(call(server, "/api/v1/mobile/theme")[2]) == {"version": None}
    server.theme = {"version": 2, "presetId": "navy-gold", "radius": "0.5rem"}
    status, headers, payload = call(server, "/api/v1/mobile/theme")
    assert status == 200 and headers["Content-Type"] == "application/json"
    assert json.loads(payload) == server.theme
    server.script("theme", status=500, body="down")
    status, _, payload = call(server, "/api/v1/mobile/theme")
    assert (status, payload) == (500, b"down")
    assert json.loads(call(server, "/api/v1/mobile/theme")[2])["presetId"] == "navy-gold"


@pytest.mark.parametrize("headers, method, problem", [
    ({"Authorization": "Bearer x"}, "GET", "unexpected Authorization"),
    ({"x-tenant-id": "t-acme"}, "GET", "unexpected x-tenant-id"),
    ({}, "POST", "theme: method POST"),
])
def test_theme_is_asked_without_the_agent_headers(server, headers, method, problem):
    status, _, _ = call(server, "/api/v1/mobile/theme", headers=headers, method=method,
                        raw=b"{}" if method == "POST" else None)
    assert status == 400
    assert any(problem in e for e in server.requests("theme")[0].errors)


def test_theme_given_on_the_command_line_is_published():
    port = free_port()
    script = os.path.join(os.path.dirname(__file__), "..", "server.py")
    proc = subprocess.Popen([sys.executable, script, "--port", str(port), "--theme",
                             '{"version": 1, "presetId": "evergreen"}'], stdout=subprocess.PIPE, text=True)
    try:
        assert "agent server on" in proc.stdout.readline()
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/v1/mobile/theme", timeout=5) as resp:
            assert json.loads(resp.read()) == {"version": 1, "presetId": "evergreen"}
    finally:
        proc.terminate()
        proc.wait(5)


PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4  # 1,032 bytes; only the signature is checked


def sync_body(agent_id, events):
    return {"agentId": agent_id, "status": "online", "events": events,
            "batchTimestamp": "2026-01-02T03:04:15.123Z"}


def screenshot_body(agent_id, title="Editor - notes.txt"):
    import base64
    return {"agentId": agent_id, "imageBase64": base64.b64encode(PNG).decode(), "windowTitle": title,
            "appName": "Editor", "capturedAt": "2026-01-02T03:04:20.000Z", "blurred": False}


def usage_event(title="Editor - notes.txt", app="Editor"):
    return {"type": "app_usage", "appName": app, "windowTitle": title, "durationSeconds": 10,
            "startedAt": "2026-01-02T03:04:05.000Z", "keyboardEvents": 3, "mouseEvents": 4}


def test_the_command_line_hands_out_its_intervals_and_prints_a_line_per_request(tmp_path):
    port = free_port()
    script = os.path.join(os.path.dirname(__file__), "..", "server.py")
    out = open(tmp_path / "out.txt", "w+")
    proc = subprocess.Popen([sys.executable, script, "--port", str(port), "--screenshot-interval", "20",
                             "--sync-interval", "10", "--heartbeat-interval", "5"], stdout=out, text=True)
    try:
        srv = type("Remote", (), {"url": f"http://127.0.0.1:{port}"})
        deadline = time.monotonic() + 10
        while "agent server on" not in (tmp_path / "out.txt").read_text():
            assert time.monotonic() < deadline, "the server did not start"
            time.sleep(0.05)
        status, _, payload = register(srv, {"email": "ana@example.com", "password": "correct horse", **DEVICE})
        data = json.loads(payload)["data"]
        assert status == 200
        assert {k: data["config"][k] for k in ("screenshotIntervalSeconds", "activitySyncIntervalSeconds",
                                               "heartbeatIntervalSeconds")} == {
            "screenshotIntervalSeconds": 20, "activitySyncIntervalSeconds": 10, "heartbeatIntervalSeconds": 5}
        headers = {"Content-Type": "application/json", "x-tenant-id": data["tenantId"],
                   "Authorization": f"Bearer {data['token']}"}
        assert call(srv, "/api/v1/agent/sync", sync_body(data["agentId"], [usage_event()] * 3), headers)[0] == 200
        assert call(srv, "/api/v1/agent/screenshot", screenshot_body(data["agentId"]), headers)[0] == 200
        assert call(srv, "/api/v1/agent/sync", {"events": []}, headers)[0] == 400
        assert call(srv, "/nowhere")[0] == 404
    finally:
        proc.terminate()
        proc.wait(5)
    lines = (tmp_path / "out.txt").read_text().splitlines()
    assert "screenshots 20 s, uploads 10 s, heartbeat 5 s" in lines[0]
    requests = [line.split(" ", 1)[1] for line in lines[1:]]  # without the time of day
    assert requests[0] == "POST /api/v1/agent/register 200"
    assert requests[1] == "POST /api/v1/agent/sync 200 events=3 status=online"
    assert requests[2] == f"POST /api/v1/agent/screenshot 200 screenshot={len(PNG)} bytes"
    assert requests[3].startswith("POST /api/v1/agent/sync 400 events=0 problems: sync: missing members")
    assert requests[4] == "GET /nowhere 404"
    assert len(requests) == 5


def test_an_interval_below_zero_is_refused():
    script = os.path.join(os.path.dirname(__file__), "..", "server.py")
    done = subprocess.run([sys.executable, script, "--port", "1", "--screenshot-interval", "-5"],
                          capture_output=True, text=True, timeout=10)
    assert done.returncode == 2 and "--screenshot-interval must be 0 or more" in done.stderr


def test_the_dashboard_shows_what_was_received_and_runs_none_of_it(server):
    status, headers, page = call(server, "/dashboard")
    assert status == 200 and "No agent has signed in yet." in page.decode()
    ana = server.issue_agent("ana@example.com")
    sam = server.issue_agent("sam@example.com", "globex")
    hostile = "<script>alert(1)</script> & co"
    for batch in ([usage_event(), usage_event(hostile)], [usage_event(app="Browser")]):
        assert call(server, "/api/v1/agent/sync", sync_body(ana.agent_id, batch), auth_headers(ana))[0] == 200
    assert call(server, "/api/v1/agent/screenshot", screenshot_body(ana.agent_id, hostile), auth_headers(ana))[0] == 200
    # A batch that was refused is not counted.
    assert call(server, "/api/v1/agent/sync", sync_body(ana.agent_id, [{"type": "x"}]), auth_headers(ana))[0] == 400

    status, headers, page = call(server, "/dashboard")
    text = page.decode()
    assert status == 200 and headers["Content-Type"] == "text/html; charset=utf-8"
    assert headers["Content-Security-Policy"] == "default-src 'none'; img-src data:; style-src 'unsafe-inline'"
    rows = {row.split("</td>")[0].removeprefix("<tr><td>"): row for row in text.splitlines()
            if row.startswith("<tr><td>") and "agt-" in row}
    assert f"<td>{ana.agent_id}</td><td>yes</td><td>online</td><td>3</td><td>1</td>" in rows["ana@example.com"]
    assert f"<td>{sam.agent_id}</td><td>yes</td><td></td><td>0</td><td>0</td>" in rows["sam@example.com"]
    assert "Globex" in rows["sam@example.com"]
    assert "<script>" not in text and "&lt;script&gt;alert(1)&lt;/script&gt; &amp; co" in text
    import base64
    assert f"data:image/png;base64,{base64.b64encode(PNG).decode()}" in text
    assert f"{len(PNG)} bytes" in text
    assert "POST /api/v1/agent/sync 200 events=1 status=online" in text  # the latest requests
    assert text.index("<td>Browser</td>") < text.index("<td>Editor</td>")  # newest event first
