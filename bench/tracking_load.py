#!/usr/bin/python3
"""CPU time and resident memory of the agent while it tracks, under a private desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/tracking_load.py [SECONDS]

Signs in against the reference server (short upload and screenshot intervals are the
server's defaults: uploads every 30 s, a screenshot every 300 s), starts tracking, and
measures the native process and the web view's processes separately over SECONDS
(300 by default). Prints figures; asserts nothing."""
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))
sys.path.insert(0, str(ROOT / "tools/agent-server"))

from conftest import Agent, Desktop, free_port  # noqa: E402
from server import AgentServer  # noqa: E402
from test_tracking import click_label, sign_in  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def children(pid):
    out = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                out.append(int(entry.name))
    return out


def name_of(pid):
    return Path(f"/proc/{pid}/comm").read_text().strip()


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def rss_mib(pid):
    return int(Path(f"/proc/{pid}/statm").read_text().split()[1]) * PAGE / 2**20


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 300.0
    work = Path(tempfile.mkdtemp(prefix="velmor-load-"))
    desktop = Desktop(work)
    desktop.start()
    server = AgentServer().start()
    agent = Agent(work / "home", free_port()).start()
    try:
        sign_in(agent, server)
        time.sleep(2)
        native = agent.pid
        web = [p for p in children(native) if name_of(p).startswith("WebKit")]
        procs = {"native": [native], "web": web}

        def measure(label, span):
            before = {k: sum(cpu_seconds(p) for p in v) for k, v in procs.items()}
            start = time.monotonic()
            time.sleep(span)
            wall = time.monotonic() - start
            after = {k: sum(cpu_seconds(p) for p in v) for k, v in procs.items()}
            print(f"{label} for {wall:.0f} s; {len(server.requests('sync'))} uploads, "
                  f"{len(server.requests('screenshot'))} screenshots so far")
            for kind in ("native", "web"):
                used = after[kind] - before[kind]
                rss = sum(rss_mib(p) for p in procs[kind])
                names = ", ".join(sorted({name_of(p) for p in procs[kind]}))
                print(f"  {kind:6} ({names}): CPU {used:.2f} s = {100 * used / wall:.2f} % of one core; "
                      f"resident {rss:.1f} MiB at the end")

        measure("signed in, not tracking", min(60.0, seconds))
        click_label(agent, "Start tracking")
        measure("tracking", seconds)
    finally:
        agent.stop()
        server.stop()
        desktop.stop()


if __name__ == "__main__":
    main()
