"""Keyboard use of the real agent: a Tab walk through the sign-in screen and the dashboard, each
stop showing a focus ring (screenshots of every stop under SHOTS/tab-walk), Enter in
the server field, and the close warning keeping the keyboard and the pointer inside it while the
window behind it is inert."""
import re
import sys
import time

import pytest

from conftest import ROOT, SHOTS as E2E_SHOTS, run, wait_until

sys.path.insert(0, str(ROOT / "tools/agent-server"))
from server import AgentServer  # noqa: E402

SHOTS = E2E_SHOTS / "tab-walk"

# What the focused element shows: the ring of the style sheet (an outline) or, for the text
# fields, their ring (a box shadow in the ring colour with the border in it).
FOCUS = """
const a = document.activeElement;
if (!a || a === document.body || a === document.documentElement) return null;
const s = getComputedStyle(a);
const name = a.id || a.getAttribute('aria-label') || a.textContent.trim().slice(0, 40);
return {
  name: a.tagName.toLowerCase() + ':' + name,
  visible: a.matches(':focus-visible'),
  outline: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2 ? s.outlineColor : null,
  shadow: s.boxShadow !== 'none' ? s.boxShadow : null,
  inDialog: !!a.closest('[role=alertdialog]'),
};
"""


@pytest.fixture
def server():
    srv = AgentServer().start()
    yield srv
    srv.stop()


@pytest.fixture(autouse=True)
def pointer_aside(desktop):
    run("xdotool", "mousemove", "0", "0")


def shot(agent, name):
    SHOTS.mkdir(parents=True, exist_ok=True)
    time.sleep(0.25)  # the last paint on the screen
    info = run("xwininfo", "-id", str(agent.window_id())).stdout
    g = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
    run("import", "-window", "root", "-crop",
        f"{g['Width']}x{g['Height']}+{g['Absolute upper-left X']}+{g['Absolute upper-left Y']}", "+repage",
        str(SHOTS / f"{name}.png"))


def key(agent, *names):
    run("xdotool", "windowactivate", "--sync", str(agent.window_id()))
    run("xdotool", "key", "--clearmodifiers", *names)
    time.sleep(0.15)


def walk(agent, screen, stops_max=30):
    """Presses Tab until the focus comes round to the first stop again; answers the stops."""
    stops = []
    for i in range(stops_max):
        key(agent, "Tab")
        focus = agent.wd.execute(FOCUS)
        if focus is None:
            stops.append({"name": "(nothing focused)", "visible": False, "outline": None, "shadow": None})
        elif stops and focus["name"] == stops[0]["name"]:
            break
        else:
            stops.append(focus)
        slug = re.sub(r"[^a-z0-9]+", "-", stops[-1]["name"].lower()).strip("-")[:40]
        shot(agent, f"{screen}-{i + 1:02d}-{slug}")
    return stops


def assert_rings(stops):
    missing = [s["name"] for s in stops if not (s["visible"] and (s["outline"] or s["shadow"]))]
    assert missing == [], f"stops without a visible focus ring: {missing}"


def test_tab_walk_rings_enter_and_the_close_warning(start_agent, server):
    agent = start_agent()
    wd = agent.wd
    wd.wait_text("#agent-email", deadline=20)
    # the engine knows the inert attribute (the close warning relies on it)
    assert wd.execute("return 'inert' in HTMLElement.prototype") is True

    wd.execute("document.activeElement && document.activeElement.blur()")
    stops = walk(agent, "signin")
    names = [s["name"] for s in stops]
    assert "input:agent-email" in names and "input:agent-password" in names
    assert "button:Show password" in names and any(n.startswith("button:Sign in") for n in names)
    assert_rings(stops)

    # Enter in the server field with a bare host: the engine's own check of the address field
    # refuses it, so nothing is sent and no error banner marks the credentials.
    wd.execute("""
        const set = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', {bubbles: true})); };
        set(document.getElementById('agent-email'), 'ana@example.com');
        set(document.getElementById('agent-password'), 'correct horse');
        document.querySelector('button[aria-controls="agent-server-field"]').click();
    """)
    wd.wait_for("return !!document.getElementById('agent-server')")
    bare = server.url.split("://", 1)[1]
    wd.execute("const el = document.getElementById('agent-server'); el.focus();"
               "el.value = arguments[0]; el.dispatchEvent(new Event('input', {bubbles: true}));",
               bare)
    key(agent, "Return")
    time.sleep(1.0)
    assert wd.execute("return document.getElementById('agent-server').validity.typeMismatch") is True
    assert wd.execute("return document.getElementById('login-error')") is None
    assert wd.execute("return document.getElementById('agent-email').getAttribute('aria-invalid')") is None
    assert wd.execute("return !!document.querySelector('[aria-label=\"Tracking session\"]')") is False
    shot(agent, "signin-enter-bare-host")
    wd.execute("const el = document.getElementById('agent-server'); el.focus();"
               "el.value = arguments[0]; el.dispatchEvent(new Event('input', {bubbles: true}));",
               server.url)
    key(agent, "Return")
    wd.wait_for("return !!document.querySelector('[aria-label=\"Tracking session\"]')", deadline=20)

    wd.execute("document.activeElement && document.activeElement.blur()")
    stops = walk(agent, "dashboard")
    names = [s["name"] for s in stops]
    for label in ("Open activity portal", "Minimize to tray", "Sign out", "Start tracking"):
        assert f"button:{label}" in names
    assert_rings(stops)

    # Tracking, then a refused close: the warning holds the keyboard and the pointer.
    wd.execute("document.querySelector('button[aria-label=\"Start tracking\"]').click()")
    wait_until(lambda: wd.invoke("is_tracking_active"), what="the native flag")
    wd.execute("document.activeElement && document.activeElement.blur()")
    stops = walk(agent, "tracking")
    names = [s["name"] for s in stops]
    assert "button:Stop tracking" in names and "button:Pause tracking" in names
    assert_rings(stops)
    theme_before = wd.execute("return document.documentElement.className")
    agent.close_from_page()
    wd.wait_for("return document.activeElement && document.activeElement.textContent === 'Minimize to tray'")
    assert wd.execute("return !!document.querySelector('[inert] button[aria-label=\"Sign out\"]')") is True
    shot(agent, "close-warning-01-minimize")
    seen = []
    for i in range(5):
        key(agent, "Tab")
        focus = wd.execute(FOCUS)
        seen.append(focus and (focus["name"], focus["inDialog"], focus["visible"]))
        shot(agent, f"close-warning-{i + 2:02d}-tab")
    key(agent, "shift+Tab")
    seen.append((wd.execute(FOCUS) or {}).get("name"))
    assert seen[:5] == [("button:Stop & close", True, True), ("button:Minimize to tray", True, True)] * 2 + \
        [("button:Stop & close", True, True)]
    assert seen[5] == "button:Minimize to tray"
    # Escape, and a click on the theme button behind the overlay: nothing changes.
    key(agent, "Escape")
    theme = wd.execute("const r = document.querySelector('button[aria-label^=\"Theme:\"]').getBoundingClientRect();"
                       "return {x: r.x + r.width / 2, y: r.y + r.height / 2};")
    run("xdotool", "mousemove", "--window", str(agent.window_id()), str(int(theme["x"])), str(int(theme["y"])),
        "click", "1")
    time.sleep(0.3)
    run("xdotool", "mousemove", "0", "0")
    assert wd.execute("return !!document.querySelector('[role=alertdialog]')") is True
    assert wd.execute("return document.activeElement.textContent") == "Minimize to tray"
    assert wd.execute("return document.documentElement.className") == theme_before
    assert wd.invoke("is_tracking_active") is True
    shot(agent, "close-warning-after-escape-and-click")
