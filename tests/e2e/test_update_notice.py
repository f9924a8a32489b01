"""The update notice in the real agent: the reference server offers a release, the dashboard
announces it, and the dialog's Download reaches the desktop's default handler for the address
(a recording handler registered in the agent's own XDG folders)."""
import json
import sys

import pytest

from conftest import ROOT, SHOTS, wait_until
from test_tracking import sign_in

sys.path.insert(0, str(ROOT / "tools/agent-server"))
from server import AgentServer  # noqa: E402

DOWNLOAD = "https://downloads.example.org/velmordesk-agent_0.4.0_amd64.deb"
ALL_DOWNLOADS = "https://downloads.example.org/agent"


@pytest.fixture
def server():
    srv = AgentServer().start()
    srv.offer_release("0.4.0", DOWNLOAD, notes="Faster uploads\nFewer prompts", size=5242880,
                      pageUrl=ALL_DOWNLOADS, pubDate="2026-12-01")
    yield srv
    srv.stop()


@pytest.fixture
def home(tmp_path):
    """A HOME whose default handler for web addresses records what it is asked to open."""
    home = tmp_path / "home"
    record = tmp_path / "opened.jsonl"
    handler = tmp_path / "record-open"
    handler.write_text(f"#!/usr/bin/env python3\nimport json, sys\n"
                       f"open({str(record)!r}, 'a').write(json.dumps(sys.argv[1:]) + '\\n')\n")
    handler.chmod(0o755)
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True)
    (apps / "velmor-test-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Velmor Test Browser\n"
        f"Exec={handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    (home / ".config").mkdir(parents=True)
    (home / ".config/mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/https=velmor-test-browser.desktop\n"
        "x-scheme-handler/http=velmor-test-browser.desktop\n")
    return home, record


def click_button(agent, text):
    agent.wd.execute("""
        const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
        if (!b) throw new Error('no button ' + arguments[0]);
        b.click();
    """, text)


def test_offered_release_shows_the_dialog_and_download_reaches_the_default_handler(start_agent, server, home):
    home_dir, record = home
    agent = start_agent(home=home_dir)
    sign_in(agent, server)
    wd = agent.wd
    wd.wait_for("return !!document.querySelector('[data-testid=update-pill]')", deadline=20)
    SHOTS.mkdir(parents=True, exist_ok=True)
    wd.screenshot(SHOTS / "update-notice.png")

    (release,) = server.requests("release")
    assert release.query == {"os": "linux", "arch": "x86_64", "current": "0.3.0"}
    assert release.errors == []
    assert release.header("authorization") is None and release.header("x-tenant-id") is None
    assert "Version 0.4.0 is available" in wd.execute(
        "return document.querySelector('[data-testid=update-banner]').innerText")
    assert wd.execute("return document.querySelector('footer').innerText").endswith(
        "v0.3.0 · update to v0.4.0")

    wd.click("[data-testid=update-pill]")
    wd.wait_for("return !!document.querySelector('[role=dialog]')")
    dialog = wd.execute("return document.querySelector('[role=dialog]').innerText")
    assert "Update available" in dialog
    notes = wd.execute("const p = document.querySelector('[data-testid=update-notes] p');"
                       "return [p.textContent, getComputedStyle(p).whiteSpace];")
    assert notes == ["Faster uploads\nFewer prompts", "pre-line"]
    assert "Package: sudo apt install ./file.deb or sudo dnf install ./file.rpm." in dialog
    wd.screenshot(SHOTS / "update-dialog.png")

    click_button(agent, "Download v0.4.0 · 5.0 MB")
    opened = wait_until(lambda: record.exists() and record.read_text().splitlines(),
                        deadline=15, what="the default handler")
    assert [json.loads(line) for line in opened] == [[DOWNLOAD]]
    assert wd.execute("return !!document.querySelector('[role=dialog]')")  # Download leaves it open

    click_button(agent, "All downloads")
    wait_until(lambda: len(record.read_text().splitlines()) == 2, deadline=15, what="the second launch")
    assert json.loads(record.read_text().splitlines()[1]) == [ALL_DOWNLOADS]

    wd.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
    wd.wait_for("return !document.querySelector('[role=dialog]')")
    assert wd.execute("return !!document.querySelector('[data-testid=update-pill]')")
    assert not [r.errors for r in server.requests() if r.errors]
