#!/usr/bin/env python3
"""Reference organisation server for the agent's tests and local trials.

Listens on 127.0.0.1 only. Implements the endpoints the agent's page calls, checks
every request against what the page must send (recorded with the request), answers
CORS for the page's origin, and lets a test script the next answers of an endpoint
(status, body, delay, or a connection that never answers).

    from server import AgentServer
    srv = AgentServer(); srv.start(); ...; srv.stop()

    python3 tools/agent-server/server.py --port 8765 [--screenshot-interval 30 ...]

Run from the command line it prints one line per request, and /dashboard shows what it has
received.
"""

import argparse
import base64
import binascii
import html
import json
import secrets
import sys
import threading
import time
import uuid
from collections import deque
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, __import__("os").path.dirname(__file__))
from validation import CHECKS, Obj, Request, parse_ordered, to_plain  # noqa: E402

ENDPOINTS = {
    "/api/v1/agent/register": "register",
    "/api/v1/agent/heartbeat": "heartbeat",
    "/api/v1/agent/sync": "sync",
    "/api/v1/agent/screenshot": "screenshot",
    "/api/v1/agent/logout": "logout",
    "/api/v1/agent/release": "release",
    "/api/v1/mobile/theme": "theme",
}
ALLOWED_HEADERS = {"content-type", "authorization", "x-tenant-id"}
APP_SCHEME = "app:"
DASHBOARD_PATH = "/dashboard"
# The dashboard shows what agents sent (window titles, addresses): nothing in it may run.
DASHBOARD_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'"
# What a signed-in agent is told to use; the intervals in seconds.
DEFAULT_AGENT_SETTINGS = {
    "screenshotIntervalSeconds": 300,
    "activitySyncIntervalSeconds": 60,
    "heartbeatIntervalSeconds": 30,
    "idleThresholdSeconds": 300,
    "blurScreenshots": False,
    "screenshotsEnabled": True,
}
# The command line's options for the intervals, and the settings they set.
INTERVAL_OPTIONS = {
    "screenshot_interval": "screenshotIntervalSeconds",
    "sync_interval": "activitySyncIntervalSeconds",
    "heartbeat_interval": "heartbeatIntervalSeconds",
}


def default_origin_admitted(origin):
    """The agent's page (served from the app scheme) and local trials on 127.0.0.1."""
    return origin.startswith(APP_SCHEME) or origin == "http://127.0.0.1" or origin.startswith("http://127.0.0.1:")


@dataclass
class Scripted:
    status: int = 200
    body: object = None  # dict/list → JSON; str/bytes → sent as is; None → empty
    delay: float = 0.0
    hang: bool = False
    stall_body: bool = False  # status and headers, the body's first half, then nothing more
    headers: tuple = ()  # extra answer headers, e.g. (("Location", "http://…"),) with a 307


@dataclass
class Recorded:
    method: str
    path: str
    endpoint: str
    query: dict
    headers: list  # (name, value) in the order received
    body: bytes
    json: object  # plain dicts and lists; None when the body is not JSON
    member_order: list  # top-level member names in the order sent
    errors: list = field(default_factory=list)
    status: int = 0
    at: float = 0.0

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


@dataclass
class Workspace:
    name: str
    slug: str
    tenant_id: str


@dataclass
class Account:
    email: str
    password: str
    user_name: str
    workspaces: list
    mfa_code: str = None


@dataclass
class Agent:
    agent_id: str
    token: str
    email: str
    workspace: Workspace
    active: bool = True


def error_body(code, message):
    return {"error": {"code": code, "message": message}}


def screenshot_bytes(body):
    """The size of the PNG image of a screenshot upload, or None when it cannot be read."""
    image = body.get("imageBase64") if isinstance(body, dict) else None
    if not isinstance(image, str):
        return None
    try:
        return len(base64.b64decode(image, validate=True))
    except (binascii.Error, ValueError):
        return None


def summary(rec):
    """One line for a request: method, path, status, and what a batch or screenshot carried."""
    line = f"{time.strftime('%H:%M:%S', time.localtime(rec.at))} {rec.method} {rec.path} {rec.status or 'no answer'}"
    body = rec.json if isinstance(rec.json, dict) else {}
    if rec.endpoint == "sync" and isinstance(body.get("events"), list):
        line += f" events={len(body['events'])}"
        if isinstance(body.get("status"), str):
            line += f" status={body['status']}"
    elif rec.endpoint == "screenshot":
        size = screenshot_bytes(body)
        line += f" screenshot={size} bytes" if size is not None else " screenshot=unreadable"
    if rec.errors:
        line += " problems: " + "; ".join(rec.errors)
    return line


class AgentServer:
    def __init__(self, port=0, admitted_origin=None, agent_settings=None, tls=None, log=None):
        """tls: an ssl.SSLContext (server side) to answer over https instead of http; log: a text
        stream that gets one line per request."""
        self._tls = tls
        self._log = log
        if admitted_origin is None:
            self.origin_admitted = default_origin_admitted
        elif callable(admitted_origin):
            self.origin_admitted = admitted_origin
        else:
            self.origin_admitted = lambda origin: origin == admitted_origin
        self._port = port
        self._lock = threading.Lock()
        self._scripts = {}
        self._records = []
        self._released = threading.Event()
        self._httpd = None
        self._thread = None
        self.accounts = {}
        self.agents = {}  # token → Agent
        self.pending_mfa = {}  # mfa token → (email, workspace slug or None)
        self.agent_settings = agent_settings or dict(DEFAULT_AGENT_SETTINGS)
        self.break_schedule = []
        self.theme = {"version": None}
        self.release = {"data": {"published": False, "updateAvailable": False}}
        acme = Workspace("Acme Corporation", "acme", "t-acme")
        globex = Workspace("Globex", "globex", "t-globex")
        self.add_account("ana@example.com", "correct horse", "Ana Lima", [acme])
        self.add_account("sam@example.com", "s3cret pass", "Sam Reed", [acme, globex], mfa_code="123456")

    # set-up ---------------------------------------------------------------

    def add_account(self, email, password, user_name, workspaces, mfa_code=None):
        self.accounts[email.lower()] = Account(email, password, user_name, list(workspaces), mfa_code)

    def issue_agent(self, email, slug=None):
        """Registers an agent for an account directly; returns the Agent (its token and ids)."""
        account = self.accounts[email.lower()]
        workspace = next(w for w in account.workspaces if slug in (None, w.slug))
        agent = Agent("agt-" + uuid.uuid4().hex[:12], "tok_" + secrets.token_hex(16), account.email, workspace)
        with self._lock:
            self.agents[agent.token] = agent
        return agent

    def offer_release(self, version, download_url, **fields):
        """Offers a release to agents older than `version`; `fields` adds or overrides members of
        `data` (notes, pubDate, label, size, pageUrl, or any value to test odd answers)."""
        data = {"published": True, "updateAvailable": True, "version": version, "downloadUrl": download_url}
        data.update(fields)
        with self._lock:
            self.release = {"data": data}

    def withdraw_release(self):
        """Answers "no offer" from now on."""
        with self._lock:
            self.release = {"data": {"published": False, "updateAvailable": False}}

    def script(self, endpoint, status=200, body=None, delay=0.0, hang=False, times=1, stall_body=False,
               headers=()):
        """Queues the next answer(s) of an endpoint ("register", "heartbeat", ...). With stall_body the
        status, the headers (the whole length declared) and half the body go out, then nothing more
        until the server stops; headers adds answer headers (a Location for a redirect)."""
        if endpoint not in ENDPOINTS.values():
            raise ValueError(f"unknown endpoint {endpoint}")
        with self._lock:
            queue = self._scripts.setdefault(endpoint, deque())
            for _ in range(times):
                queue.append(Scripted(status, body, delay, hang, stall_body, tuple(headers)))

    def requests(self, endpoint=None, include_preflight=False):
        with self._lock:
            return [
                r for r in self._records
                if (endpoint is None or r.endpoint == endpoint) and (include_preflight or r.method != "OPTIONS")
            ]

    def clear_requests(self):
        with self._lock:
            self._records.clear()

    # life cycle -----------------------------------------------------------

    @property
    def port(self):
        return self._httpd.server_address[1]

    @property
    def url(self):
        scheme = "https" if self._tls else "http"
        return f"{scheme}://127.0.0.1:{self.port}"

    def start(self):
        handler = type("BoundHandler", (Handler,), {"app": self})
        self._httpd = ThreadingHTTPServer(("127.0.0.1", self._port), handler)
        if self._tls:
            self._httpd.socket = self._tls.wrap_socket(self._httpd.socket, server_side=True)
        self._httpd.daemon_threads = True
        self._released.clear()
        self._thread = threading.Thread(target=self._httpd.serve_forever, args=(0.05,), name="agent-server",
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._released.set()  # frees connections held open without an answer
        if self._httpd:
            self._httpd.shutdown()
            self._httpd.server_close()
            self._thread.join(5)
            self._httpd = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # internals ------------------------------------------------------------

    def _record(self, rec):
        with self._lock:
            self._records.append(rec)
        if self._log is not None:
            print(summary(rec), file=self._log, flush=True)

    def _next_script(self, endpoint):
        with self._lock:
            queue = self._scripts.get(endpoint)
            return queue.popleft() if queue else None

    def _agent_for(self, rec):
        auth = rec.header("authorization") or ""
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        with self._lock:
            agent = self.agents.get(token)
        return agent if agent and agent.active else None

    def answer(self, rec):
        """The unscripted answer of an endpoint: (status, body)."""
        body = rec.json if isinstance(rec.json, dict) else {}
        ep = rec.endpoint
        if ep == "register":
            return self._register(body)
        if ep == "theme":
            return 200, self.theme
        if ep == "release":
            return 200, self._release_for(rec.query.get("current"))
        agent = self._agent_for(rec)
        if agent is None:
            return 401, error_body("UNAUTHORIZED", "Invalid or expired agent token")
        if ep == "logout":
            agent.active = False
            return 200, {"success": True}
        if rec.header("x-tenant-id") != agent.workspace.tenant_id:
            return 403, error_body("TENANT_MISMATCH", "The workspace does not match the agent")
        if body.get("agentId") != agent.agent_id:
            return 403, error_body("AGENT_MISMATCH", "The agent id does not match the token")
        if ep == "sync":
            return 200, {"success": True, "accepted": len(body.get("events") or [])}
        return 200, {"success": True}

    def dashboard(self):
        """A plain page of what the server has received: the agents, their last batches and
        screenshots, and the latest requests."""
        with self._lock:
            records = list(self._records)
            agents = dict(self.agents)
        esc = lambda value: html.escape("" if value is None else str(value))  # noqa: E731
        clock = lambda at: time.strftime("%H:%M:%S", time.localtime(at))  # noqa: E731
        seen = {token: {"events": 0, "screenshots": 0, "status": None, "last": None, "shot": None}
                for token in agents}
        events = []
        for rec in records:
            auth = rec.header("authorization") or ""
            token = auth[len("Bearer "):] if auth.startswith("Bearer ") else None
            if rec.status != 200 or token not in seen or rec.endpoint not in ("sync", "heartbeat", "screenshot"):
                continue
            mine = seen[token]
            mine["last"] = rec.at
            if rec.endpoint in ("sync", "heartbeat"):
                mine["status"] = rec.json.get("status")
            if rec.endpoint == "sync":
                batch = rec.json.get("events") or []
                mine["events"] += len(batch)
                events += [(agents[token].email, event) for event in batch if isinstance(event, dict)]
            elif rec.endpoint == "screenshot":
                mine["screenshots"] += 1
                mine["shot"] = (rec.json, screenshot_bytes(rec.json))
        out = ["<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">",
               "<title>Agent server: received</title>",
               "<style>body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse}"
               "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}"
               "img{max-width:480px;border:1px solid #ccc}</style></head><body>",
               "<h1>What this server has received</h1>", "<h2>Agents</h2>"]
        if not agents:
            out.append("<p>No agent has signed in yet.</p>")
        else:
            out.append("<table><tr><th>Account</th><th>Workspace</th><th>Agent</th><th>Signed in</th>"
                       "<th>Status</th><th>Events</th><th>Screenshots</th><th>Last contact</th></tr>")
            for token, agent in agents.items():
                mine = seen[token]
                out.append(f"<tr><td>{esc(agent.email)}</td><td>{esc(agent.workspace.name)}</td>"
                           f"<td>{esc(agent.agent_id)}</td><td>{'yes' if agent.active else 'no'}</td>"
                           f"<td>{esc(mine['status'] or '')}</td><td>{mine['events']}</td>"
                           f"<td>{mine['screenshots']}</td>"
                           f"<td>{clock(mine['last']) if mine['last'] else ''}</td></tr>")
            out.append("</table>")
            for token, agent in agents.items():
                if seen[token]["shot"] is None:
                    continue
                shot, size = seen[token]["shot"]
                out.append(f"<h3>Last screenshot of {esc(agent.email)}</h3><p>{esc(shot.get('capturedAt'))}, "
                           f"{esc(size)} bytes, {esc(shot.get('appName'))}: {esc(shot.get('windowTitle'))}"
                           f"{' (blurred)' if shot.get('blurred') else ''}</p>"
                           f"<img alt=\"screenshot\" src=\"data:image/png;base64,{esc(shot.get('imageBase64'))}\">")
        out.append("<h2>Latest events</h2>")
        if not events:
            out.append("<p>No events yet.</p>")
        else:
            out.append("<table><tr><th>Account</th><th>Started</th><th>Type</th><th>Application</th>"
                       "<th>Window</th><th>Address</th><th>Seconds</th></tr>")
            for email, event in reversed(events[-50:]):
                out.append("<tr>" + "".join(f"<td>{esc(v)}</td>" for v in (
                    email, event.get("startedAt"), event.get("type"), event.get("appName"),
                    event.get("windowTitle"), event.get("url"), event.get("durationSeconds"))) + "</tr>")
            out.append("</table>")
        out.append("<h2>Latest requests</h2><pre>")
        out += [esc(summary(rec)) for rec in reversed(records[-50:])]
        out.append("</pre></body></html>")
        return "\n".join(out)

    def _release_for(self, current):
        with self._lock:
            release = json.loads(json.dumps(self.release))
        data = release.get("data") if isinstance(release, dict) else None
        # An agent that already runs the offered version is told that there is nothing newer.
        if isinstance(data, dict) and data.get("updateAvailable") and str(data.get("version")) == current:
            data["updateAvailable"] = False
        return release

    def _register(self, body):
        if "mfaToken" in body:
            with self._lock:
                pending = self.pending_mfa.get(body.get("mfaToken"))
            if pending is None:
                return 401, error_body("MFA_EXPIRED", "The sign-in has expired")
            email, slug = pending
            account = self.accounts[email]
            if str(body.get("mfaCode", "")).strip() != account.mfa_code:
                return 401, error_body("MFA_INVALID", "Invalid authentication code")
            with self._lock:
                self.pending_mfa.pop(body.get("mfaToken"), None)
            return self._signed_in(account, slug)
        account = self.accounts.get(str(body.get("email", "")).lower())
        if account is None or account.password != body.get("password"):
            return 401, error_body("INVALID_CREDENTIALS", "Invalid email or password")
        slug = body.get("tenantSlug")
        if slug is None and len(account.workspaces) > 1:
            return 409, {
                **error_body("WORKSPACE_CHOICE", "Choose a workspace"),
                "workspaces": [{"name": w.name, "slug": w.slug} for w in account.workspaces],
            }
        if slug is not None and all(w.slug != slug for w in account.workspaces):
            return 403, error_body("NOT_A_MEMBER", "You are not a member of this workspace")
        if account.mfa_code:
            token = "mfa_" + secrets.token_hex(12)
            with self._lock:
                self.pending_mfa[token] = (account.email.lower(), slug)
            return 401, {**error_body("MFA_REQUIRED", "Two-factor authentication required"), "mfaToken": token}
        return self._signed_in(account, slug)

    def _signed_in(self, account, slug):
        agent = self.issue_agent(account.email, slug)
        return 200, {
            "data": {
                "token": agent.token,
                "agentId": agent.agent_id,
                "tenantSlug": agent.workspace.slug,
                "userEmail": account.email,
                "userName": account.user_name,
                "tenantId": agent.workspace.tenant_id,
                "config": dict(self.agent_settings),
                "breakSchedule": list(self.break_schedule),
            }
        }


class Handler(BaseHTTPRequestHandler):
    app: AgentServer = None
    server_version = "AgentServer/1"

    def log_message(self, *args):
        pass

    def _cors_headers(self):
        origin = self.headers.get("Origin")
        if origin and self.app.origin_admitted(origin):
            return [("Access-Control-Allow-Origin", origin), ("Vary", "Origin")]
        return []

    def _send(self, status, body, extra=(), stall_body=False, ctype=None):
        if ctype is not None:
            data = body.encode()
        elif isinstance(body, (dict, list)):
            data, ctype = json.dumps(body).encode(), "application/json"
        elif isinstance(body, str):
            data, ctype = body.encode(), "text/plain; charset=utf-8"
        elif isinstance(body, bytes):
            data, ctype = body, "application/octet-stream"
        else:
            data, ctype = b"", None
        try:
            self.send_response(status)
            for k, v in [*self._cors_headers(), *extra]:
                self.send_header(k, v)
            if ctype:
                self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if stall_body:
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.app._released.wait()  # the rest never comes; freed when the server stops
                self.close_connection = True
                return
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_OPTIONS(self):
        split = urlsplit(self.path)
        rec = Recorded("OPTIONS", split.path, ENDPOINTS.get(split.path, ""), {}, list(self.headers.items()),
                       b"", None, [], at=time.time())
        origin = self.headers.get("Origin")
        requested = {h.strip().lower() for h in self.headers.get("Access-Control-Request-Headers", "").split(",") if h.strip()}
        if not origin or not self.app.origin_admitted(origin):
            rec.errors.append(f"origin not admitted: {origin!r}")
            rec.status = 403
            self.app._record(rec)
            self._send(403, None)
            return
        if not requested <= ALLOWED_HEADERS:
            rec.errors.append(f"headers not allowed: {sorted(requested - ALLOWED_HEADERS)}")
        rec.status = 204
        self.app._record(rec)
        self._send(204, None, [
            ("Access-Control-Allow-Methods", "GET, POST, OPTIONS"),
            ("Access-Control-Allow-Headers", ", ".join(sorted(ALLOWED_HEADERS))),
            ("Access-Control-Max-Age", "600"),
        ])

    def do_GET(self):
        self._handle("GET")

    def do_POST(self):
        self._handle("POST")

    def _handle(self, method):
        split = urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        ordered = None
        if raw:
            try:
                ordered = parse_ordered(raw.decode("utf-8"))
            except (ValueError, UnicodeDecodeError):
                ordered = None
        endpoint = ENDPOINTS.get(split.path, "")
        if split.path == DASHBOARD_PATH and method == "GET":
            endpoint = "dashboard"
        rec = Recorded(
            method, split.path, endpoint,
            {k: v[-1] for k, v in parse_qs(split.query).items()},
            list(self.headers.items()), raw, to_plain(ordered),
            [k for k, _ in ordered] if isinstance(ordered, Obj) else [], at=time.time(),
        )
        if not endpoint:
            rec.status = 404
            self.app._record(rec)
            self._send(404, error_body("NOT_FOUND", "No such endpoint"))
            return
        if endpoint == "dashboard":
            rec.status = 200
            self.app._record(rec)
            self._send(200, self.app.dashboard(), [("Content-Security-Policy", DASHBOARD_POLICY)],
                       ctype="text/html; charset=utf-8")
            return
        rec.errors = CHECKS[endpoint](Request(method, rec.headers, raw, ordered, rec.query))
        if rec.errors:
            rec.status = 400
            self.app._record(rec)
            self._send(400, error_body("BAD_REQUEST", "; ".join(rec.errors)))
            return
        scripted = self.app._next_script(endpoint)
        if scripted and scripted.hang:
            rec.status = 0
            self.app._record(rec)
            self.app._released.wait()  # never answers; freed when the server stops
            self.close_connection = True
            return
        if scripted:
            status, body = scripted.status, scripted.body
        else:
            status, body = self.app.answer(rec)
        rec.status = status
        self.app._record(rec)
        if scripted and scripted.delay:
            self.app._released.wait(scripted.delay)
        if scripted:
            self._send(status, body, scripted.headers, scripted.stall_body)
        else:
            self._send(status, body)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Reference organisation server on 127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--origin", help="the one page origin to admit (default: app: origins and http://127.0.0.1)")
    parser.add_argument("--cert", help="PEM certificate (with --key) to answer over https")
    parser.add_argument("--key", help="PEM private key of --cert")
    parser.add_argument("--theme", type=json.loads, default=None,
                        help='the colour theme to publish, as JSON, e.g. \'{"version": 1, "presetId": "navy-gold"}\'')
    for option, setting in INTERVAL_OPTIONS.items():
        parser.add_argument("--" + option.replace("_", "-"), type=int, metavar="SECONDS",
                            help=f"{setting} handed to agents at sign-in (default {DEFAULT_AGENT_SETTINGS[setting]})")
    args = parser.parse_args(argv)
    settings = dict(DEFAULT_AGENT_SETTINGS)
    for option, setting in INTERVAL_OPTIONS.items():
        if getattr(args, option) is not None:
            if getattr(args, option) < 0:
                parser.error(f"--{option.replace('_', '-')} must be 0 or more")
            settings[setting] = getattr(args, option)
    tls = None
    if args.cert:
        import ssl
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    srv = AgentServer(port=args.port, admitted_origin=args.origin, agent_settings=settings, tls=tls,
                      log=sys.stdout)
    if args.theme is not None:
        srv.theme = args.theme
    srv.start()
    print(f"agent server on {srv.url}; accounts: ana@example.com / 'correct horse', "
          f"sam@example.com / 's3cret pass' (two workspaces, code 123456); intervals: screenshots "
          f"{settings['screenshotIntervalSeconds']} s, uploads {settings['activitySyncIntervalSeconds']} s, "
          f"heartbeat {settings['heartbeatIntervalSeconds']} s; received: {srv.url}{DASHBOARD_PATH}", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        srv.stop()


if __name__ == "__main__":
    main()
