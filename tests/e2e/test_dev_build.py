"""The development build (preset dev, build/dev): it says what it is on standard error and in its
window's title, and loads its page from 127.0.0.1:1421 only while the socket listening there is
its own user's; served by another local user (nobody, here) or by no one, it loads nothing and
shows why. Packaging it is refused."""
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ROOT, Desktop, run, wait_until

DEV_BINARY = Path(os.environ.get("VELMOR_DEV_AGENT", ROOT / "build/dev/src/velmordesk-agent"))
DEV_TITLE = "VelmorDesk Agent (development build)"
PORT = 1421
NOTICE = ("[shell] development build, not for release: the page comes from the development server "
          "on http://127.0.0.1:1421/, not from the files built in")


def listening_on_port():
    """Whether any socket listens on port 1421 (the kernel's tables; a probe connection would
    show in the server's log)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[1].endswith(f":{PORT:04X}") and fields[3] == "0A":
                return True
    return False


@pytest.fixture
def dev_binary():
    if not DEV_BINARY.exists():
        pytest.fail(f"{DEV_BINARY} is missing: cmake --preset dev && cmake --build --preset dev")
    if listening_on_port():
        pytest.skip("port 1421 is in use on this machine (a development server running?)")
    return DEV_BINARY


@pytest.fixture
def serve(tmp_path):
    """Starts a plain HTTP server on 127.0.0.1:1421 with one small page, as root or as nobody."""
    started = []

    def start(as_user):
        site = tmp_path / "site"
        site.mkdir(exist_ok=True)
        (site / "index.html").write_text("<!doctype html><title>dev page</title><p>served by the test</p>")
        prefix = [] if as_user == "root" else ["setpriv", f"--reuid={as_user}", "--regid=nogroup",
                                               "--clear-groups"]
        log_path = tmp_path / f"server-{as_user}.log"
        server = subprocess.Popen(prefix + [sys.executable, "-m", "http.server", str(PORT), "--bind", "127.0.0.1",
                                            "--directory", str(site)],
                                  stdout=open(log_path, "w"), stderr=subprocess.STDOUT, cwd="/")
        started.append(server)
        wait_until(lambda: listening_on_port() or server.poll() is not None, what="the page server")
        assert server.poll() is None, log_path.read_text()
        return log_path

    yield start
    for server in started:
        server.terminate()
        server.wait(5)


def page_state(agent):
    return agent.wd.wait_for("return document.readyState === 'complete' && location.href !== '' && "
                             "[location.href, document.body ? document.body.innerText : '']")


@pytest.mark.parametrize("server_user, loaded, reason", [
    ("root", True, None),
    ("nobody", False, "127.0.0.1:1421 is served by another user (uid 65534), not by this one (uid 0); "
                      "the page is not loaded"),
    (None, False, "nothing listens on 127.0.0.1:1421: start the development server (npm run dev in web/), "
                  "then the agent; the page is not loaded"),
])
def test_the_page_comes_only_from_a_server_of_the_same_user(dev_binary, serve, start_agent, server_user,
                                                             loaded, reason):
    if os.geteuid() != 0:
        pytest.skip("serving the port as another user needs root (setpriv)")
    server_log = serve(server_user) if server_user else None
    agent = start_agent(extra_env={"VELMOR_AGENT_BINARY": str(dev_binary)}, page=None)
    href, text = page_state(agent)
    stderr = wait_until(lambda: (agent.home / "webdriver.log").read_text(), what="the agent's log")
    assert NOTICE in stderr
    wait_until(lambda: Desktop.windows(re.escape(DEV_TITLE)), what="the window's title")
    assert Desktop.windows() == []  # no window passes for the release's
    if loaded:
        assert href == "http://127.0.0.1:1421/index.html" and text == "served by the test"
        assert '"GET /index.html HTTP/1.1" 200' in server_log.read_text()
    else:
        assert (href, text) == ("about:blank", reason)
        assert f"[shell] {reason}" in stderr
        if server_log:  # not one request reached the other user's server
            assert re.findall(r'"[A-Z]+ \S* HTTP/', server_log.read_text()) == []


def test_packaging_or_installing_the_development_build_is_refused(dev_binary, tmp_path):
    build = DEV_BINARY.parents[1]
    for command in (["cpack", "-G", "DEB", "-B", str(tmp_path / "packages")],
                    ["cmake", "--install", ".", "--prefix", str(tmp_path / "prefix")]):
        refused = run(*command, check=False, cwd=build)
        assert refused.returncode != 0
        said = " ".join((refused.stdout + refused.stderr).split())
        assert "This is the development build (preset dev, VELMOR_DEV_SERVER=ON)" in said
        assert "is never packaged or installed" in said
    assert not (tmp_path / "prefix").exists()
    assert list(tmp_path.rglob("*.deb")) == []
