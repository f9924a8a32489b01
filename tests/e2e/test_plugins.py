"""Opening addresses in the desktop's browser, start at login, notifications from the page."""
import os
import stat

import pytest

from conftest import wait_until
from webdriver import ScriptError

FAKE_BROWSER = """#!/bin/sh
printf '%s\\n' "$1" >> "$HOME/opened.txt"
"""


@pytest.fixture
def browser_home(tmp_path):
    """A HOME whose default handler for http, https and mailto records what it is asked to open."""
    home = tmp_path / "home"
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True)
    recorder = home / "fake-browser"
    recorder.write_text(FAKE_BROWSER)
    recorder.chmod(recorder.stat().st_mode | stat.S_IXUSR)
    (apps / "velmor-test-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Test Browser\n"
        f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
        "x-scheme-handler/mailto;\n")
    config = home / ".config"
    config.mkdir(parents=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=velmor-test-browser.desktop\n"
        "x-scheme-handler/https=velmor-test-browser.desktop\n"
        "x-scheme-handler/mailto=velmor-test-browser.desktop\n")
    return home


def opened(home):
    path = home / "opened.txt"
    return path.read_text().splitlines() if path.exists() else []


def test_blank_target_link_opens_in_the_browser_and_the_page_stays(start_agent, browser_home):
    agent = start_agent(home=browser_home)
    agent.wd.execute("""
        const a = document.createElement('a');
        a.id = 'portal'; a.target = '_blank'; a.textContent = 'portal';
        a.href = 'https://portal.velmor.example/downloads?x=1';
        document.body.appendChild(a);
    """)
    agent.wd.click("#portal")
    wait_until(lambda: opened(browser_home), what="the browser to be asked")
    assert opened(browser_home) == ["https://portal.velmor.example/downloads?x=1"]
    assert agent.wd.current_url() == "app://localhost/index.html"


def test_open_admits_only_addresses_in_scope(start_agent, browser_home):
    agent = start_agent(home=browser_home)
    assert agent.wd.invoke("plugin:shell|open", {"path": "mailto:help@velmor.example"}) is None
    for refused in ["file:///etc/passwd", "ftp://files.velmor.example/x", "https://-x.example",
                    "javascript:alert(1)"]:
        with pytest.raises(ScriptError) as error:
            agent.wd.invoke("plugin:shell|open", {"path": refused})
        assert "failed regex validation" in str(error.value), refused
    with pytest.raises(ScriptError):
        agent.wd.invoke("plugin:shell|open", {"path": "https://portal.example", "with": "sh"})
    wait_until(lambda: opened(browser_home), what="the mail address to open")
    assert opened(browser_home) == ["mailto:help@velmor.example"]


def test_open_answers_for_an_address_of_ten_megabytes(start_agent, browser_home):
    agent = start_agent(home=browser_home)
    # Over the bridge's limit on a request's size: refused before anything reads it.
    for path in ("https://portal.velmor.example/" + "a" * 10_000_000, "file:///" + "a" * 10_000_000):
        with pytest.raises(ScriptError) as error:
            agent.wd.invoke("plugin:shell|open", {"path": path})
        assert str(error.value) == "request refused: the request is larger than 1048576 bytes"
    tail = "a" * 1_000_000  # within the limit
    # In scope: the call is answered (a single argument this long may be more than the
    # browser's command line can take) and the agent carries on.
    try:
        agent.wd.invoke("plugin:shell|open", {"path": "https://portal.velmor.example/" + tail})
    except ScriptError as error:
        assert "failed regex validation" not in str(error)
    with pytest.raises(ScriptError) as error:
        agent.wd.invoke("plugin:shell|open", {"path": "file:///" + tail})
    assert "failed regex validation" in str(error.value)
    assert agent.wd.invoke("plugin:shell|open", {"path": "mailto:help@velmor.example"}) is None
    assert agent.running()


def test_autostart_is_off_until_enabled_and_can_be_turned_off(agent):
    entry = agent.home / ".config/autostart/com.velmor.desktop-agent.desktop"
    assert agent.wd.invoke("plugin:autostart|is_enabled") is False
    assert not entry.exists()
    agent.wd.invoke("plugin:autostart|enable")
    assert agent.wd.invoke("plugin:autostart|is_enabled") is True
    text = entry.read_text()
    assert "Exec=\"" in text and "velmordesk-agent\"" in text
    agent.wd.invoke("plugin:autostart|disable")
    assert agent.wd.invoke("plugin:autostart|is_enabled") is False
    assert not entry.exists()


def test_page_notification_reaches_the_notification_service(agent, desktop):
    before = len(desktop.notifications())
    agent.wd.invoke("plugin:notification|notify",
                    {"options": {"title": "Upload", "body": "12 events sent"}})
    received = wait_until(lambda: desktop.notifications()[before:], what="the notification")
    assert [(n["summary"], n["body"]) for n in received] == [("Upload", "12 events sent")]
