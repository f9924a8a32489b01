"""A small W3C WebDriver client over urllib, enough to drive the agent's web view."""
import base64
import json
import subprocess
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error
        self.message = message


class ScriptError(Exception):
    """A script's rejection or exception, with the page's error text."""


class WebDriver:
    def __init__(self, port, timeout=30.0):
        self.base = f"http://127.0.0.1:{port}"
        self.timeout = timeout
        self.session_id = None

    def _request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout or self.timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as failure:
            payload = json.loads(failure.read() or b"{}").get("value", {})
            raise WebDriverError(failure.code, payload.get("error"), payload.get("message")) from None

    def _session(self, method, path, body=None, timeout=None):
        return self._request(method, f"/session/{self.session_id}{path}", body, timeout)

    def wait_ready(self, deadline=20.0):
        end = time.monotonic() + deadline
        while True:
            try:
                return self._request("GET", "/status", timeout=2)
            except (urllib.error.URLError, ConnectionError, OSError):
                if time.monotonic() > end:
                    raise
                time.sleep(0.1)

    def new_session(self, capabilities, timeout=60.0):
        value = self._request("POST", "/session",
                              {"capabilities": {"alwaysMatch": capabilities}}, timeout=timeout)
        self.session_id = value["sessionId"]
        return value

    def delete_session(self):
        if self.session_id:
            try:
                self._session("DELETE", "", timeout=10)
            finally:
                self.session_id = None

    # Scripts -----------------------------------------------------------------------------
    def execute(self, script, *args):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, name, args=None):
        """Calls window.__VELMOR__.invoke in the page; returns its answer or raises ScriptError."""
        outcome = self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__VELMOR__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: true, value: v}), e => done({ok: false, error: e}));",
            name, {} if args is None else args)
        if not outcome["ok"]:
            raise ScriptError(outcome["error"])
        return outcome["value"]

    def wait_for(self, script, *args, deadline=10.0, interval=0.05):
        """Polls a page expression until it is truthy; returns its value."""
        end = time.monotonic() + deadline
        while True:
            value = self.execute(script, *args)
            if value:
                return value
            if time.monotonic() > end:
                raise TimeoutError(f"page condition never held: {script}")
            time.sleep(interval)

    # Navigation and elements ------------------------------------------------------------
    def get(self, url):
        self._session("POST", "/url", {"url": url})

    def current_url(self):
        return self._session("GET", "/url")

    def find(self, css):
        value = self._session("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, css):
        self._session("POST", f"/element/{self.find(css)}/click", {})

    def type_text(self, css, text):
        self._session("POST", f"/element/{self.find(css)}/value", {"text": text})

    def text(self, css):
        return self._session("GET", f"/element/{self.find(css)}/text")

    def wait_text(self, css, expected=None, deadline=10.0):
        """Waits until the element exists (and, when given, its text equals `expected`)."""
        end = time.monotonic() + deadline
        while True:
            try:
                text = self.text(css)
                if expected is None or text == expected:
                    return text
            except WebDriverError:
                pass
            if time.monotonic() > end:
                raise TimeoutError(f"no element {css!r} with text {expected!r}")
            time.sleep(0.05)

    def screenshot(self, path):
        # The X screen as a person sees it (window frame and tray included). WebKit's own
        # snapshot waits for a composited frame, which a view rendering without compositing
        # never delivers.
        subprocess.run(["import", "-window", "root", str(path)], check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def window_rect(self):
        return self._session("GET", "/window/rect")

    def set_window_rect(self, **rect):
        return self._session("POST", "/window/rect", rect)
