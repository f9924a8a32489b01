"""Colour mode and the server's colour theme in the real agent: the theme reaches computed
colours of real elements, the mode button switches the page and its choice survives a restart,
and in the mode "system" the desktop's dark preference (an XSETTINGS theme change) switches
the page. Also the dashboard's start/stop tooltip and the close warning's focus ring. Saves
screenshots of each look under VELMOR_E2E_SHOTS."""
import colorsys
import json
import re
import shutil
import subprocess
import sys
import time

import pytest

from conftest import ROOT, SHOTS, run, wait_until

sys.path.insert(0, str(ROOT / "tools/agent-server"))
from server import AgentServer  # noqa: E402

NAVY_GOLD = {"version": 2, "presetId": "navy-gold", "light": {"card": "210 40% 98%"}}


def rgb(triple):
    """The rgb() text a web view computes for hsl(H S% L%)."""
    h, s, l = (float(v.rstrip("%")) for v in triple.split())
    r, g, b = colorsys.hls_to_rgb(h / 360, l / 100, s / 100)
    return tuple(round(c * 255) for c in (r, g, b))


def computed(agent, css, prop="backgroundColor"):
    text = agent.wd.execute("const e = document.querySelector(arguments[0]);"
                            "return e && getComputedStyle(e)[arguments[1]];", css, prop)
    return tuple(int(v) for v in re.findall(r"\d+", text or "")[:3])


def assert_colour(agent, css, triple, prop="backgroundColor"):
    want = rgb(triple)
    got = wait_until(lambda: (c := computed(agent, css, prop)) and
                     all(abs(a - b) <= 1 for a, b in zip(c, want)) and c,
                     deadline=10, what=f"{css} {prop} to be hsl({triple})")
    assert len(got) == 3


def is_dark(agent):
    return agent.wd.execute("return document.documentElement.classList.contains('dark')")


def shot(agent, name):
    """The agent's window as it shows on the screen."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    time.sleep(0.4)  # let the last paint reach the screen
    info = run("xwininfo", "-id", str(agent.window_id())).stdout
    g = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
    # from the screen as shown (a window of its own may come out black under Xvfb)
    run("import", "-window", "root", "-crop",
        f"{g['Width']}x{g['Height']}+{g['Absolute upper-left X']}+{g['Absolute upper-left Y']}", "+repage",
        str(SHOTS / f"{name}.png"))


def sign_in(agent, server):
    wd = agent.wd
    wd.wait_text("#agent-email", deadline=20)
    wd.execute("""
        const set = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', {bubbles: true})); };
        set(document.getElementById('agent-email'), 'ana@example.com');
        set(document.getElementById('agent-password'), 'correct horse');
        const toggle = document.querySelector('button[aria-controls="agent-server-field"]');
        if (!document.getElementById('agent-server')) toggle.click();
    """)
    wd.wait_for("return !!document.getElementById('agent-server')")
    wd.execute("""
        const el = document.getElementById('agent-server');
        el.value = arguments[0]; el.dispatchEvent(new Event('input', {bubbles: true}));
        setTimeout(() => document.querySelector('form').requestSubmit(), 50);
    """, server.url)
    wd.wait_for("return !!document.querySelector('[aria-label=\"Tracking session\"]')", deadline=20)


def sign_out(agent):
    agent.wd.execute("document.querySelector('button[aria-label=\"Sign out\"]').click()")
    agent.wd.wait_text("#agent-email", deadline=20)


def click_theme_button(agent, expected_label):
    agent.wd.execute("document.querySelector('button[aria-label^=\"Theme: \"]').click()")
    agent.wd.wait_for("return document.querySelector('button[aria-label^=\"Theme: \"]')"
                      ".getAttribute('aria-label') === arguments[0]", f"Theme: {expected_label}. Change theme")


def theme_requests(server):
    return server.requests("theme")


def rect(agent, css):
    return agent.wd.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                            "return {x: r.x, y: r.y, w: r.width, h: r.height};", css)


def overlap(a, b):
    return a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and \
        a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"]


@pytest.fixture
def server():
    srv = AgentServer().start()
    yield srv
    srv.stop()


@pytest.fixture(autouse=True)
def pointer_aside(desktop):
    """The pointer away from the window, so that no button shows its hover colours."""
    run("xdotool", "mousemove", "0", "0")


def test_server_theme_mode_button_and_restart(start_agent, server, tmp_path):
    home = tmp_path / "home"
    agent = start_agent(home=home)
    agent.wd.wait_text("#agent-email", deadline=20)
    assert agent.wd.execute("return document.documentElement.dataset.theme") == "synced"
    assert not is_dark(agent)
    assert_colour(agent, "body", "60 18% 97%")  # the style sheet's own light background
    shot(agent, "signin-light")

    # Signed in to a server that publishes no theme: asked once, nothing written.
    sign_in(agent, server)
    wait_until(lambda: theme_requests(server), what="the theme request")
    assert agent.wd.execute("return document.getElementById('platform-theme')") is None
    shot(agent, "dashboard-light")

    # The mode button: system -> light -> dark, stored at once.
    click_theme_button(agent, "Light")
    click_theme_button(agent, "Dark")
    assert is_dark(agent)
    assert agent.wd.execute("return document.documentElement.style.colorScheme") == "dark"
    assert_colour(agent, "body", "40 6% 10%")
    assert_colour(agent, "[aria-label=\"Tracking session\"] button[aria-label=\"Start tracking\"]",
                  "41 56% 63%")
    wait_until(lambda: json.loads((agent.data_dir / "agent-config.json").read_text()).get("themeMode") == "dark",
               what="the mode in the settings file")
    assert agent.wd.execute("return localStorage.getItem('themeMode')") == "dark"
    shot(agent, "dashboard-dark")

    # The server publishes navy-gold with its own card colour; a new sign-in asks again.
    server.theme = NAVY_GOLD
    sign_out(agent)
    sign_in(agent, server)
    agent.wd.wait_for("const e = document.getElementById('platform-theme');"
                      "return e && e.parentElement === document.head && e.dataset.version === '2'")
    assert_colour(agent, "body", "222 42% 7%")  # navy-gold's dark background
    shot(agent, "dashboard-navy-gold-dark")
    click_theme_button(agent, "System default")  # the desktop prefers light colours
    assert not is_dark(agent)
    assert_colour(agent, "body", "210 24% 97%")
    assert_colour(agent, "[aria-label=\"Tracking session\"]", "210 40% 98%")  # the server's card
    assert_colour(agent, "header", "0 0% 100%")  # a token the theme leaves as it was
    shot(agent, "dashboard-navy-gold")
    assert not [r.errors for r in server.requests() if r.errors]
    assert all(r.header("authorization") is None for r in theme_requests(server))

    # Signed out, the default server cannot be reached: the theme stays.
    sign_out(agent)
    assert agent.wd.execute("return document.getElementById('platform-theme').dataset.version") == "2"
    assert_colour(agent, "body", "210 24% 97%")
    shot(agent, "signin-navy-gold")

    # Back to dark, then a restart: the stored mode applies again, and the theme is gone.
    sign_in(agent, server)
    click_theme_button(agent, "Light")
    click_theme_button(agent, "Dark")
    wait_until(lambda: json.loads((agent.data_dir / "agent-config.json").read_text()).get("themeMode") == "dark",
               what="the mode in the settings file")
    agent.close_from_page()
    assert agent.exit_code() == 0
    agent = start_agent(home=home)
    agent.wd.wait_for("return document.documentElement.classList.contains('dark')", deadline=20)
    agent.wd.wait_text("#agent-email", deadline=20)
    assert agent.wd.execute("return document.getElementById('platform-theme')") is None
    assert_colour(agent, "body", "40 6% 10%")
    shot(agent, "signin-dark")


@pytest.fixture
def xsettings(tmp_path):
    """An XSETTINGS manager on the test display whose theme name a test can change."""
    if not shutil.which("xsettingsd"):
        pytest.fail("xsettingsd is missing (scripts/apt-packages/page.txt)")
    config = tmp_path / "xsettingsd.conf"

    def set_theme(name):
        config.write_text(f'Net/ThemeName "{name}"\n')

    set_theme("Adwaita")
    process = subprocess.Popen(["xsettingsd", "-c", str(config)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(0.3)  # it owns the display's settings selection before the agent starts
    assert process.poll() is None, "xsettingsd ended (another settings manager on the display?)"

    def switch(name):
        set_theme(name)
        process.send_signal(1)  # SIGHUP: read the file again and tell the clients

    yield switch
    process.terminate()
    process.wait(5)


def test_system_mode_follows_the_desktop_and_the_tooltip_and_focus_ring(start_agent, server, xsettings,
                                                                         tmp_path, desktop):
    agent = start_agent(home=tmp_path / "home")
    agent.wd.wait_text("#agent-email", deadline=20)
    assert not is_dark(agent)
    xsettings("Adwaita-dark")
    agent.wd.wait_for("return document.documentElement.classList.contains('dark')", deadline=10)
    assert agent.wd.execute("return matchMedia('(prefers-color-scheme: dark)').matches") is True
    assert_colour(agent, "body", "40 6% 10%")
    # Before the page's script takes over (no data-theme), the style sheet alone follows the
    # desktop; once synced, only the class decides.
    agent.wd.execute("const h = document.documentElement; h.classList.remove('dark'); h.removeAttribute('data-theme');")
    assert_colour(agent, "body", "40 6% 10%")
    agent.wd.execute("document.documentElement.setAttribute('data-theme', 'synced')")
    assert_colour(agent, "body", "60 18% 97%")
    agent.wd.execute("document.documentElement.classList.add('dark')")
    xsettings("Adwaita")
    agent.wd.wait_for("return !document.documentElement.classList.contains('dark')", deadline=10)
    assert_colour(agent, "body", "60 18% 97%")
    xsettings("Adwaita-dark")
    agent.wd.wait_for("return document.documentElement.classList.contains('dark')", deadline=10)

    # Tracking in the dark look: the stop button in the dark palette's destructive colours.
    sign_in(agent, server)
    agent.wd.execute("document.querySelector('button[aria-label=\"Start tracking\"]').click()")
    stop = "button[aria-label=\"Stop tracking\"]"
    agent.wd.wait_for(f"return !!document.querySelector('{stop}')")
    assert_colour(agent, stop, "0 80% 70%")
    assert_colour(agent, stop, "0 0% 10%", prop="color")
    assert agent.wd.execute(f"return document.querySelector('{stop}').hasAttribute('title')") is False

    # The pointer rests on the stop button: its tooltip shows beside it, clear of the pause button.
    button = rect(agent, stop)
    window = agent.window_id()
    run("xdotool", "mousemove", "--window", str(window),
        str(int(button["x"] + button["w"] / 2)), str(int(button["y"] + button["h"] / 2)))
    tip = "[data-testid=toggle-tooltip]"
    agent.wd.wait_for(f"return getComputedStyle(document.querySelector('{tip}')).opacity === '1'", deadline=5)
    assert agent.wd.text(tip) == "Stop tracking"
    assert not overlap(rect(agent, tip), rect(agent, "button[aria-label=\"Pause tracking\"]"))
    assert not overlap(rect(agent, tip), button)
    shot(agent, "dashboard-dark-stop-tooltip")

    # Pause and resume with the pointer: a button focused by a click shows no ring. Then the
    # close warning: its button, focused by the page, shows the ring colour's outline.
    for label in ("Pause tracking", "Resume tracking"):
        pause = rect(agent, f"button[aria-label=\"{label}\"]")
        run("xdotool", "mousemove", "--window", str(window), str(int(pause["x"] + pause["w"] / 2)),
            str(int(pause["y"] + pause["h"] / 2)), "click", "1")
        agent.wd.wait_for(f"return !document.querySelector('button[aria-label=\"{label}\"]')")
    assert agent.wd.execute("const a = document.activeElement;"
                            "return a.tagName === 'BUTTON' && !a.matches(':focus-visible')")
    run("xdotool", "mousemove", "0", "0")
    wait_until(lambda: agent.wd.invoke("is_tracking_active"), what="the native flag")
    agent.close_from_page()
    agent.wd.wait_for("return document.activeElement && document.activeElement.textContent === 'Minimize to tray'")
    assert agent.wd.execute("return document.activeElement.matches(':focus-visible')") is True
    style = agent.wd.execute("const s = getComputedStyle(document.activeElement);"
                             "return [s.outlineStyle, s.outlineWidth, s.outlineOffset];")
    assert style == ["solid", "2px", "2px"]
    assert_colour(agent, ":focus-visible", "41 56% 63%", prop="outlineColor")  # the dark ring token
    time.sleep(0.5)  # the dialog's entrance animation
    shot(agent, "close-warning-dark-focus")
