"""Debian's Firefox ESR in front while the agent tracks: the sample's address is the one in
Firefox's address bar, read over the accessibility bus, not a site guessed from the title."""
import functools
import http.server
import shutil
import subprocess
import threading

import pytest

from conftest import run, wait_until
from test_tracking import batches, click_label, sign_in, server  # noqa: F401  (fixture)

FIREFOX = shutil.which("firefox-esr") or shutil.which("firefox")

# The page's title alone would be taken for a search on a well-known site.
PAGE_TITLE = "bread recipe - Google Search"

# A throw-away profile: no first-run pages, and nothing leaves this machine (every connection but
# those to 127.0.0.1 goes to a closed local port).
PROFILE_PREFS = {
    "network.proxy.type": 1,
    "network.proxy.socks": "127.0.0.1",
    "network.proxy.socks_port": 9,
    "network.proxy.socks_remote_dns": True,
    "network.proxy.no_proxies_on": "127.0.0.1, localhost",
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.http.speculative-parallel-limit": 0,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "extensions.update.enabled": False,
    "app.normandy.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
}


def user_js(prefs):
    def literal(value):
        if isinstance(value, bool):
            return "true" if value else "false"
        if isinstance(value, int):
            return str(value)
        return '"' + value + '"'
    return "".join(f'user_pref("{k}", {literal(v)});\n' for k, v in prefs.items())


@pytest.fixture
def page(tmp_path):
    """A local page on 127.0.0.1; yields its address."""
    root = tmp_path / "site"
    root.mkdir()
    (root / "recipe.html").write_text(
        f"<!doctype html><title>{PAGE_TITLE}</title><p>Flour, water, salt.</p>")
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(root))
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{httpd.server_port}/recipe.html"
    httpd.shutdown()


@pytest.fixture
def firefox(tmp_path, page):
    assert FIREFOX, "Firefox ESR is installed by the project's set-up"
    # Firefox builds its accessibility tree only when the desktop has accessibility switched on.
    run("gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
        "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
        "<true>")
    profile = tmp_path / "firefox-profile"
    profile.mkdir()
    (profile / "user.js").write_text(user_js(PROFILE_PREFS))
    process = subprocess.Popen([FIREFOX, "--no-remote", "--new-instance", "--profile",
                                str(profile), page],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--name", PAGE_TITLE,
                                    check=False).stdout.split(),
                        deadline=60, interval=0.5, what="Firefox showing the page")[0]
    yield window
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def test_firefox_sample_carries_the_address_bar(start_agent, server, page, firefox):  # noqa: F811
    agent = start_agent()
    sign_in(agent, server)
    click_label(agent, "Start tracking")
    run("xdotool", "windowactivate", "--sync", firefox)

    def firefox_events():
        return [e for r in batches(server, 200) for e in r.json["events"]
                if e.get("windowTitle", "").startswith(PAGE_TITLE)]
    events = wait_until(firefox_events, deadline=60, interval=0.5, what="a Firefox sample")
    assert "Firefox" in events[0]["appName"]
    assert events[0]["url"] == page
    assert events[0]["type"] == "url_visit"
    assert not [r.errors for r in server.requests() if r.errors]
