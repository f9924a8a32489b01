#!/usr/bin/python3
"""CPU of the agent while it tracks, with its window shown and hidden to the tray, beside a bare
WebKitGTK window showing a static page (build/release/bench/webview_floor), under a private desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/tracking_cost.py [SECONDS]

Signs in against the reference server, starts tracking, and measures for SECONDS (180 by
default) with the window shown, then again after "Minimize to tray". The floor window runs the
whole time, so each phase compares the two over the same wall-clock span. Prints the CPU of
every process (native, web and network process) and the ratios; asserts nothing.
VELMOR_AGENT picks another agent binary (for a before/after comparison)."""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from agent_harness import ROOT, AgentRun, click_label, cpu_seconds, processes_of, wait_until  # noqa: E402

FLOOR_BINARY = Path(os.environ.get("VELMOR_FLOOR", ROOT / "build/release/bench/webview_floor"))
WARM_UP_S = 20.0


def measure(groups, span):
    """CPU seconds of every process of every group over span seconds, and the wall time."""
    before = {g: {role: cpu_seconds(p) for role, p in procs.items()} for g, procs in groups.items()}
    start = time.monotonic()
    time.sleep(span)
    wall = time.monotonic() - start
    after = {g: {role: cpu_seconds(p) for role, p in procs.items()} for g, procs in groups.items()}
    used = {g: {role: after[g][role] - before[g][role] for role in procs} for g, procs in groups.items()}
    return used, wall


def percent(seconds, wall):
    return 100.0 * seconds / wall


def ratio(a, b):
    return "n/a" if b <= 0 else f"{a / b:.2f}x"


def report(phase, used, wall):
    agent, floor = used["agent"], used["floor"]
    print(f"\n{phase}: {wall:.0f} s")
    print(f"  {'process':10} {'agent %':>9} {'floor %':>9} {'ratio':>8}")
    for role in ("native", "web", "network"):
        a, f = agent.get(role, 0.0), floor.get(role, 0.0)
        print(f"  {role:10} {percent(a, wall):9.3f} {percent(f, wall):9.3f} {ratio(a, f):>8}")
    a, f = sum(agent.values()), sum(floor.values())
    print(f"  {'total':10} {percent(a, wall):9.3f} {percent(f, wall):9.3f} {ratio(a, f):>8}")
    return a, f


def hide_window(agent):
    click_label(agent, "Minimize to tray")
    wait_until(lambda: agent.wd.invoke("plugin:window|is_visible", {"label": "main"}) is False,
               what="the window to hide")


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 180.0
    run = AgentRun(Path(tempfile.mkdtemp(prefix="velmor-cost-"))).start()
    floor = subprocess.Popen([str(FLOOR_BINARY)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        agent = run.start_agent()
        server = run.server
        run.sign_in()
        run.start_tracking()
        groups = {"agent": processes_of(agent.pid),
                  "floor": wait_until(lambda: len(processes_of(floor.pid)) == 3 and processes_of(floor.pid),
                                      what="the floor window's web view")}
        time.sleep(WARM_UP_S)
        shown = report("tracking, window shown", *measure(groups, seconds))
        hide_window(agent)
        time.sleep(5)
        hidden = report("tracking, window hidden to the tray", *measure(groups, seconds))
        print(f"\n{len(server.requests('sync'))} uploads, {len(server.requests('screenshot'))} screenshots")
        print(f"shown:  agent / floor = {ratio(*shown)} (goal at most 5x)")
        print(f"hidden: agent / floor = {ratio(*hidden)} (goal at most 2x)")
    finally:
        floor.terminate()
        floor.wait(5)
        run.stop()


if __name__ == "__main__":
    main()
