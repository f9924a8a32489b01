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
screenshot every minute. VELMOR_AGENT picks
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
                           name_of, shared_segments_mib)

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
    print(f"first paint, median of {rounds}: agent {a:.0f} ms, minimal window {m:.0f} ms, "
          f"ratio {a / m:.2f}")


SETTINGS = {
    "screenshotIntervalSeconds": 60,
    "activitySyncIntervalSeconds": 30,
    "heartbeatIntervalSeconds": 30,
    "idleThresholdSeconds": 3600,
    "blurScreenshots": False,
    "screenshotsEnabled": True,
}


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
        print(f"after {minutes:g} min of tracking ({len(server.requests('screenshot'))} "
              f"screenshots, {len(server.requests('sync'))} uploads):")
        now = {k: memory_mib(p) for k, p in procs.items() if p is not None}
        for side in ("", " web"):
            a = now.get("agent" + side)
            m = now.get("minimal" + side)
            if a is None or m is None:
                print(f"  {('agent' + side):11} process not found")
                continue
            pa, pm = peak["agent" + side], peak["minimal" + side]
            label = "native" if not side else "web"
            print(f"  {label:6} agent RSS {a[0]:6.1f} MiB  PSS {a[1]:6.1f} MiB   "
                  f"(largest seen {pa[0]:.1f} / {pa[1]:.1f})   minimal window RSS {m[0]:6.1f} "
                  f"PSS {m[1]:6.1f}   ratio RSS {a[0] / m[0]:.2f} PSS {a[1] / m[1]:.2f}")
        # A capture keeps its shared-memory segment (a whole screen, 8 MiB at 1920x1080) for
        # 20 s for the next one: in the native RSS when the figures fall inside that time.
        print(f"  native agent RSS in System V shared memory: {shared_segments_mib(procs['agent']):.1f} MiB")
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
