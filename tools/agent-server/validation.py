"""Checks of what the agent's page sends to each endpoint: methods, headers and the
members of the JSON bodies in their order. Each check returns a list of problems."""

import base64
import binascii
import re

ISO_UTC_MS = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")

REGISTER_PASSWORD = ["email", "password", "hostname", "os", "agentVersion"]
REGISTER_MFA = ["mfaToken", "mfaCode", "hostname", "os", "agentVersion"]
HEARTBEAT = ["agentId", "status"]
SYNC = ["agentId", "status", "events", "batchTimestamp"]
SYNC_EVENT = ["type", "appName", "windowTitle", "url", "durationSeconds", "startedAt",
              "keyboardEvents", "mouseEvents", "metadata"]
SYNC_EVENT_REQUIRED = {"type", "durationSeconds", "startedAt", "keyboardEvents", "mouseEvents"}
SCREENSHOT = ["agentId", "imageBase64", "windowTitle", "appName", "url", "capturedAt", "blurred"]
SCREENSHOT_REQUIRED = set(SCREENSHOT) - {"url"}
AGENT_STATUSES = {"online", "idle", "break", "offline"}


class Obj(list):
    """A JSON object read with its members in order, as (name, value) pairs."""


def parse_ordered(text):
    import json
    return json.loads(text, object_pairs_hook=Obj)


def to_plain(value):
    if isinstance(value, Obj):
        return {k: to_plain(v) for k, v in value}
    if isinstance(value, list):
        return [to_plain(v) for v in value]
    return value


class Request:
    """What a check looks at: method, headers (case-insensitive), parsed body."""

    def __init__(self, method, headers, body, json_body, query):
        self.method = method
        self.headers = {k.lower(): v for k, v in headers}
        self.body = body
        self.json = json_body
        self.query = query

    def header(self, name):
        return self.headers.get(name.lower())


def keys_of(value):
    return [k for k, _ in value] if isinstance(value, Obj) else []


def as_dict(pairs):
    return dict(pairs) if isinstance(pairs, Obj) else {}


def check_order(pairs, order, required, where):
    """Members must be known, each at most once, in the given order, the required ones present."""
    problems = []
    keys = keys_of(pairs)
    unknown = [k for k in keys if k not in order]
    if unknown:
        problems.append(f"{where}: unexpected members {unknown}")
    if len(set(keys)) != len(keys):
        problems.append(f"{where}: repeated members {keys}")
    known = [k for k in keys if k in order]
    if known != sorted(known, key=order.index):
        problems.append(f"{where}: members out of order {keys}, expected order {order}")
    missing = [k for k in order if k in required and k not in keys]
    if missing:
        problems.append(f"{where}: missing members {missing}")
    return problems


def expect_json_object(req, where):
    if not isinstance(req.json, Obj):
        return [f"{where}: body is not a JSON object"]
    return []


def expect_headers(req, content_type, tenant, bearer):
    problems = []
    ct = req.header("content-type")
    if content_type and ct != "application/json":
        problems.append(f"Content-Type must be application/json, got {ct!r}")
    if not content_type and ct is not None and req.body:
        problems.append(f"unexpected Content-Type {ct!r}")
    has_tenant = req.header("x-tenant-id") is not None
    if tenant and not has_tenant:
        problems.append("missing x-tenant-id header")
    if not tenant and has_tenant:
        problems.append("unexpected x-tenant-id header")
    auth = req.header("authorization")
    if bearer and (auth is None or not auth.startswith("Bearer ") or len(auth) == len("Bearer ")):
        problems.append(f"Authorization must be 'Bearer <token>', got {auth!r}")
    if not bearer and auth is not None:
        problems.append("unexpected Authorization header")
    return problems


def check_texts(pairs, names, where):
    d = as_dict(pairs)
    return [f"{where}: {n} must be a text" for n in names if n in d and not isinstance(d[n], str)]


def check_register(req):
    if req.method != "POST":
        return [f"register: method {req.method}"]
    problems = expect_headers(req, content_type=True, tenant=False, bearer=False)
    problems += expect_json_object(req, "register")
    if problems:
        return problems
    keys = keys_of(req.json)
    if keys and keys[0] == "mfaToken":
        problems += check_order(req.json, REGISTER_MFA, set(REGISTER_MFA), "register (two-factor)")
    else:
        order = REGISTER_PASSWORD + ["tenantSlug"]
        problems += check_order(req.json, order, set(REGISTER_PASSWORD), "register")
    problems += check_texts(req.json, REGISTER_MFA + REGISTER_PASSWORD + ["tenantSlug"], "register")
    return problems


def check_heartbeat(req):
    if req.method != "POST":
        return [f"heartbeat: method {req.method}"]
    problems = expect_headers(req, content_type=True, tenant=True, bearer=True)
    problems += expect_json_object(req, "heartbeat")
    if problems:
        return problems
    problems += check_order(req.json, HEARTBEAT, set(HEARTBEAT), "heartbeat")
    if as_dict(req.json).get("status") != "online":
        problems.append("heartbeat: status must be 'online'")
    return problems


def check_sync(req):
    if req.method != "POST":
        return [f"sync: method {req.method}"]
    problems = expect_headers(req, content_type=True, tenant=True, bearer=True)
    problems += expect_json_object(req, "sync")
    if problems:
        return problems
    problems += check_order(req.json, SYNC, set(SYNC), "sync")
    body = as_dict(req.json)
    if body.get("status") not in AGENT_STATUSES:
        problems.append(f"sync: unknown status {body.get('status')!r}")
    if not isinstance(body.get("batchTimestamp"), str) or not ISO_UTC_MS.match(body["batchTimestamp"]):
        problems.append("sync: batchTimestamp must be an ISO 8601 UTC text with milliseconds")
    events = body.get("events")
    if not isinstance(events, list) or isinstance(events, Obj):
        return problems + ["sync: events must be a list"]
    for i, event in enumerate(events):
        if not isinstance(event, Obj):
            problems.append(f"sync: event {i} is not an object")
            continue
        problems += check_order(event, SYNC_EVENT, SYNC_EVENT_REQUIRED, f"sync event {i}")
        e = as_dict(event)
        for n in ("keyboardEvents", "mouseEvents", "durationSeconds"):
            if n in e and (not isinstance(e[n], int) or isinstance(e[n], bool) or e[n] < 0):
                problems.append(f"sync event {i}: {n} must be a count")
        if len(e.get("windowTitle", "")) > 500 or len(e.get("url", "") or "") > 2000:
            problems.append(f"sync event {i}: text too long")
    return problems


def check_screenshot(req):
    if req.method != "POST":
        return [f"screenshot: method {req.method}"]
    problems = expect_headers(req, content_type=True, tenant=True, bearer=True)
    problems += expect_json_object(req, "screenshot")
    if problems:
        return problems
    problems += check_order(req.json, SCREENSHOT, SCREENSHOT_REQUIRED, "screenshot")
    body = as_dict(req.json)
    image = body.get("imageBase64")
    try:
        if not isinstance(image, str) or not base64.b64decode(image, validate=True).startswith(b"\x89PNG"):
            problems.append("screenshot: imageBase64 must be a PNG image in standard base64")
    except (binascii.Error, ValueError):
        problems.append("screenshot: imageBase64 is not valid base64")
    if not isinstance(body.get("blurred"), bool):
        problems.append("screenshot: blurred must be a boolean")
    if "url" in body and body["url"] == "":
        problems.append("screenshot: an empty url must be left out")
    return problems


def check_logout(req):
    if req.method != "POST":
        return [f"logout: method {req.method}"]
    problems = expect_headers(req, content_type=False, tenant=False, bearer=True)
    if req.body:
        problems.append("logout: no body expected")
    return problems


def check_release(req):
    if req.method != "GET":
        return [f"release: method {req.method}"]
    problems = expect_headers(req, content_type=False, tenant=False, bearer=False)
    if req.header("content-type") is not None:
        problems.append("release: unexpected Content-Type header")
    missing = [k for k in ("os", "arch", "current") if k not in req.query]
    if missing:
        problems.append(f"release: missing query parameters {missing}")
    elif list(req.query) != ["os", "arch", "current"]:
        problems.append(f"release: query order {list(req.query)}, expected os, arch, current")
    if req.query.get("os") not in (None, "windows", "macos", "linux"):
        problems.append(f"release: unknown os {req.query.get('os')!r}")
    return problems


def check_theme(req):
    if req.method != "GET":
        return [f"theme: method {req.method}"]
    return expect_headers(req, content_type=False, tenant=False, bearer=False)


CHECKS = {
    "register": check_register,
    "heartbeat": check_heartbeat,
    "sync": check_sync,
    "screenshot": check_screenshot,
    "logout": check_logout,
    "release": check_release,
    "theme": check_theme,
}
