#!/usr/bin/python3
"""CPU time and resident memory of the agent while it tracks, under a private desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/tracking_load.py [SECONDS]

Signs in against the reference server (short upload and screenshot intervals are the
server's defaults: uploads every 30 s, a screenshot every 300 s), starts tracking, and
measures the native process and the web view's processes separately over SECONDS
(300 by default). Prints figures; asserts nothing."""
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from agent_harness import AgentRun, cpu_seconds, children, name_of, rss_mib  # noqa: E402


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 300.0
    with AgentRun(Path(tempfile.mkdtemp(prefix="velmor-load-"))) as run:
        agent = run.start_agent()
        server = run.server
        run.sign_in()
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
        run.start_tracking()
        measure("tracking", seconds)


if __name__ == "__main__":
    main()
