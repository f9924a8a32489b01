#!/usr/bin/python3
"""CPU of the agent while it tracks, with its window shown and hidden to the tray, beside a bare
WebKitGTK window showing a static page (build/release/bench/webview_floor), under a private desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/tracking_cost.py [SECONDS]

Signs in against the reference server, starts tracking, and measures for SECONDS (180 by
default) with the window shown, then again after "Minimize to tray". The floor window runs the
whole time, so each phase compares the two over the same wall-clock span. A second floor window
(webview_floor --ticking) changes one text each second: what a running clock costs at least. A
third (webview_floor --sampling, with the agent's engine settings) makes one sample's bridge round
trips every 10 s, answered at once: what asking the native side for a sample costs at least.
CPU is read in nanoseconds where the script may make cpuacct groups
(see CpuMeter), else in 10 ms ticks. Prints the CPU of every process (native, web and network process) and the ratios; asserts
nothing.
VELMOR_AGENT picks another agent binary (for a before/after comparison)."""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from agent_harness import ROOT, AgentRun, click_label, CpuMeter, processes_of, wait_until  # noqa: E402

FLOOR_BINARY = Path(os.environ.get("VELMOR_FLOOR", ROOT / "build/release/bench/webview_floor"))
WARM_UP_S = 20.0


def measure(meter, groups, span):
    """CPU seconds of every process of every group over span seconds, and the wall time."""
    before = {g: {role: meter.seconds(p) for role, p in procs.items()} for g, procs in groups.items()}
    start = time.monotonic()
    time.sleep(span)
    wall = time.monotonic() - start
    after = {g: {role: meter.seconds(p) for role, p in procs.items()} for g, procs in groups.items()}
    used = {g: {role: after[g][role] - before[g][role] for role in procs} for g, procs in groups.items()}
    return used, wall


def percent(seconds, wall):
    return 100.0 * seconds / wall


def ratio(a, b):
    return "n/a" if b <= 0 else f"{a / b:.2f}x"


FLOORS = ("floor", "ticking", "sampling")


def report(phase, used, wall):
    print(f"\n{phase}: {wall:.0f} s (CPU in % of one core; each ratio is the agent's to the column before it)")
    print(f"  {'process':10} {'agent':>8}" + "".join(f" {name:>8} {'ratio':>8}" for name in FLOORS))
    for role in ("native", "web", "network", "total"):
        def cpu(group):
            return sum(used[group].values()) if role == "total" else used[group].get(role, 0.0)
        a = cpu("agent")
        print(f"  {role:10} {percent(a, wall):8.3f}" +
              "".join(f" {percent(cpu(name), wall):8.3f} {ratio(a, cpu(name)):>8}" for name in FLOORS))
    return tuple(sum(used[group].values()) for group in ("agent",) + FLOORS)


def hide_window(agent):
    click_label(agent, "Minimize to tray")
    wait_until(lambda: agent.wd.invoke("plugin:window|is_visible", {"label": "main"}) is False,
               what="the window to hide")


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 180.0
    if not FLOOR_BINARY.exists():
        sys.exit(f"{FLOOR_BINARY} is missing: build the release preset first")
    run = AgentRun(Path(tempfile.mkdtemp(prefix="velmor-cost-"))).start()
    floor = subprocess.Popen([str(FLOOR_BINARY)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ticking = subprocess.Popen([str(FLOOR_BINARY), "--ticking"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    sampling = subprocess.Popen([str(FLOOR_BINARY), "--sampling"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    meter = None
    try:
        agent = run.start_agent()
        server = run.server
        run.sign_in()
        run.start_tracking()
        groups = {"agent": processes_of(agent.pid),
                  "floor": wait_until(lambda: len(processes_of(floor.pid)) == 3 and processes_of(floor.pid),
                                      what="the floor window's web view"),
                  "ticking": wait_until(lambda: len(processes_of(ticking.pid)) == 3 and processes_of(ticking.pid),
                                        what="the ticking floor window's web view"),
                  "sampling": wait_until(lambda: len(processes_of(sampling.pid)) == 3 and processes_of(sampling.pid),
                                         what="the sampling floor window's web view")}
        meter = CpuMeter(p for procs in groups.values() for p in procs.values())
        print("CPU read in", "nanoseconds (cpuacct groups)" if meter.precise else "10 ms ticks (/proc/PID/stat)")
        time.sleep(WARM_UP_S)
        shown = report("tracking, window shown", *measure(meter, groups, seconds))
        hide_window(agent)
        time.sleep(5)
        print("page visibility when hidden to the tray:", agent.wd.execute("return document.visibilityState"))
        hidden = report("tracking, window hidden to the tray", *measure(meter, groups, seconds))
        print(f"\n{len(server.requests('sync'))} uploads, {len(server.requests('screenshot'))} screenshots")
        print(f"shown:  agent / floor = {ratio(*shown[:2])} (goal at most 5x); "
              f"agent / ticking floor = {ratio(shown[0], shown[2])}")
        print(f"hidden: agent / floor = {ratio(*hidden[:2])} (goal at most 2x); "
              f"agent / sampling floor = {ratio(hidden[0], hidden[3])}")
    finally:
        if meter:
            meter.close()
        for window in (floor, ticking, sampling):
            window.terminate()
            window.wait(5)
        run.stop()


if __name__ == "__main__":
    main()
