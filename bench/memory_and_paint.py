#!/usr/bin/python3
"""Memory of the agent after a stretch of tracking, and its first paint, beside a minimal WebKitGTK
window with a static page (build/release/bench/webview_floor), under a private desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/memory_and_paint.py [MINUTES] [ROUNDS]

First paint: ROUNDS starts of each program, alternating (default 7), timed by
build/release/bench/bench_first_paint from the start of the process to the first picture of its
page. Memory: signs in against the reference server, starts tracking and keeps it up for MINUTES
(default 10) with the minimal window open beside it, then prints the resident (RSS) and
proportional (PSS) memory of the agent's process and of its web process, the minimal window's
likewise, and the largest figures seen along the way (sampled every 30 s). The server asks for a
screenshot every minute; a capture keeps its buffers for 20 s, so the native figures are given
twice: between captures, and just after one. The native process's resident memory over the
minimal window's is broken down by mapping. VELMOR_AGENT picks
another agent binary. Prints figures and ratios; asserts nothing."""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from agent_harness import (AGENT_BINARY, ROOT, TITLE, AgentRun, children, memory_mib,  # noqa: E402
                           name_of, wait_until)

BENCH = ROOT / "build/release/bench"
MINIMAL = BENCH / "webview_floor"
MINIMAL_TITLE = "webview floor"


def web_process(pid):
    # The kernel keeps 15 characters of a process name: "WebKitWebProces".
    found = [p for p in children(pid) if name_of(p).startswith("WebKitWebProc")]
    return found[0] if found else None


def first_paint(title, command, home):
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"))
    out = subprocess.run([str(BENCH / "bench_first_paint"), title, *command], env=env,
                         capture_output=True, text=True, check=True, timeout=120)
    return float(out.stdout.strip())


def measure_first_paint(rounds, work):
    agent_ms, minimal_ms = [], []
    for i in range(rounds):
        home = work / f"paint{i}"
        home.mkdir()
        agent_ms.append(first_paint(TITLE, [str(AGENT_BINARY)], home))
        minimal_ms.append(first_paint(MINIMAL_TITLE, [str(MINIMAL)], home))
        time.sleep(0.5)
    a, m = statistics.median(agent_ms), statistics.median(minimal_ms)
    print(f"\nfirst paint, median of {rounds}: agent {a:.0f} ms, minimal window {m:.0f} ms, "
          f"ratio {a / m:.2f}")


SETTINGS = {
    "screenshotIntervalSeconds": 60,
    "activitySyncIntervalSeconds": 30,
    "heartbeatIntervalSeconds": 30,
    "idleThresholdSeconds": 3600,
    "blurScreenshots": False,
    "screenshotsEnabled": True,
}


def rss_by_mapping(pid):
    """Resident KiB of a process by the file its mappings show (anonymous ones as "[anon]")."""
    totals, name = {}, None
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        parts = line.split()
        if len(parts) >= 5 and "-" in parts[0] and not parts[0].endswith(":"):
            name = Path(parts[5]).name if len(parts) > 5 else "[anon]"
        elif parts and parts[0] == "Rss:":
            totals[name] = totals.get(name, 0) + int(parts[1])
    return totals


def print_row(label, a, m, peak=None):
    largest = f"   (largest seen {peak[0]:.1f} / {peak[1]:.1f})" if peak else ""
    print(f"  {label:30} agent RSS {a[0]:6.1f} MiB  PSS {a[1]:6.1f} MiB   minimal window RSS "
          f"{m[0]:6.1f} PSS {m[1]:6.1f}   ratio RSS {a[0] / m[0]:.2f} PSS {a[1] / m[1]:.2f}{largest}")


def settle_readings(server, procs):
    """A capture keeps its screen connection, shared-memory segment (a whole screen, 8 MiB at
    1920x1080) and encoder buffers for 20 s for the next one. Waits for the next screenshot to
    reach the server (one a minute) and returns the native reading just after it and, 25 s
    later, the readings of every process between captures."""
    seen = len(server.requests("screenshot"))
    wait_until(lambda: len(server.requests("screenshot")) > seen, deadline=90.0, interval=0.2,
               what="the next screenshot")
    after = memory_mib(procs["agent"])
    time.sleep(25.0)
    return after, {k: memory_mib(p) for k, p in procs.items() if p is not None}


def measure_memory(minutes, run):
    server = run.server
    minimal = subprocess.Popen([str(MINIMAL)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        agent = run.start_agent()
        run.sign_in()
        run.start_tracking()
        started = time.monotonic()
        procs = {"agent": agent.pid, "agent web": web_process(agent.pid),
                 "minimal": minimal.pid, "minimal web": web_process(minimal.pid)}
        peak = {k: (0.0, 0.0) for k in procs}
        while True:
            left = minutes * 60 - (time.monotonic() - started)
            for kind, pid in procs.items():
                if pid is None:
                    procs[kind] = pid = web_process(procs[kind.split()[0]])
                if pid is not None:
                    rss, pss = memory_mib(pid)
                    peak[kind] = (max(peak[kind][0], rss), max(peak[kind][1], pss))
            if left <= 0:
                break
            time.sleep(min(30.0, left))
        after, between = settle_readings(server, procs)
        print(f"after {minutes:g} min of tracking ({len(server.requests('screenshot'))} "
              f"screenshots, {len(server.requests('sync'))} uploads):")
        for side, label in (("", "native, between captures"), (" web", "web")):
            a, m = between.get("agent" + side), between.get("minimal" + side)
            if a is None or m is None:
                print(f"  {label:30} process not found")
                continue
            print_row(label, a, m, peak["agent" + side])
        print_row("native, just after a capture", after, between["minimal"])
        mine, theirs = rss_by_mapping(procs["agent"]), rss_by_mapping(procs["minimal"])
        extra = sorted(((mine.get(k, 0) - theirs.get(k, 0), k) for k in set(mine) | set(theirs)),
                       reverse=True)[:8]
        print("  native RSS over the minimal window's, by mapping (KiB): "
              + ", ".join(f"{name} {kib:+d}" for kib, name in extra))
    finally:
        run.stop_agent()
        minimal.terminate()
        minimal.wait(10)


def main():
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    work = Path(tempfile.mkdtemp(prefix="velmor-memory-"))
    with AgentRun(work, settings=SETTINGS) as run:
        print(f"agent: {AGENT_BINARY}")
        measure_first_paint(rounds, work)
        measure_memory(minutes, run)


if __name__ == "__main__":
    main()
