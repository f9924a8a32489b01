#!/usr/bin/python3
"""The agent's native memory just after start with a full activity queue beside an empty one, under
a private desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/queue_start_memory.py [ROUNDS] [SETTLE_S]

Each round (3 by default) starts the release agent twice, alternating which goes first: once on an
empty data folder, once on a data folder whose queue file (activity-queue.log) holds 20,000 waiting
events for each of two users, as a user who was offline for long would leave it. Nobody signs in.
SETTLE_S seconds (default 5) after the page has loaded, the resident memory (RSS) of the agent's
own process is read, then the agent is ended. Prints each round and the medians, with the full
queue's figure over the empty one's; the goal is at most 1.1. The events themselves take about
11 MiB in the queue (their texts and the lists that hold them). VELMOR_AGENT picks another agent
binary. Asserts nothing."""
import json
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from agent_harness import AgentRun, rss_mib  # noqa: E402

from conftest import APP_ID  # noqa: E402

USERS = 2
EVENTS_PER_USER = 20000


def write_full_queue(data_dir):
    """A queue file of USERS x EVENTS_PER_USER events in the records the agent writes."""
    data_dir.mkdir(parents=True, exist_ok=True)
    lines = []
    for user in range(USERS):
        owner = f"http://127.0.0.1:8080|workspace-{user}|user{user}@example.com"
        lines.append("A " + json.dumps(owner) + "\n")
        for i in range(EVENTS_PER_USER):
            event = {
                "event_type": "app_usage",
                "app_name": "Firefox",
                "window_title": f"Quarterly report {i} - Documents - Mozilla Firefox",
                "url": f"https://docs.example.com/document/d/{user}-{i:06d}/edit",
                "duration_seconds": 10,
                "timestamp": f"2026-12-{1 + i // 8640:02d}T{(i // 360) % 24:02d}:"
                             f"{(i // 6) % 60:02d}:{(i % 6) * 10:02d}.000Z",
                "metadata": None,
            }
            lines.append("P " + json.dumps(event, separators=(",", ":")) + "\n")
    path = data_dir / "activity-queue.log"
    path.write_text("".join(lines))
    path.chmod(0o600)
    return path.stat().st_size


def measure(run, home, settle_s):
    agent = run.start_agent(home=home)
    try:
        time.sleep(settle_s)
        return rss_mib(agent.pid)
    finally:
        run.stop_agent()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    settle_s = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    figures = {"empty": [], "full": []}
    with tempfile.TemporaryDirectory(prefix="velmor-queue-memory-") as tmp, AgentRun(tmp) as run:
        work = Path(tmp)
        for i in range(rounds):
            order = ("empty", "full") if i % 2 == 0 else ("full", "empty")
            for kind in order:
                home = work / f"{kind}{i}"
                if kind == "full":
                    size = write_full_queue(home / ".local/share" / APP_ID)
                figures[kind].append(measure(run, home, settle_s))
            print(f"round {i + 1}: empty queue {figures['empty'][-1]:.1f} MiB, "
                  f"{USERS} x {EVENTS_PER_USER:,} queued ({size / 1e6:.1f} MB file) "
                  f"{figures['full'][-1]:.1f} MiB", flush=True)
    empty, full = statistics.median(figures["empty"]), statistics.median(figures["full"])
    print(f"\nnative RSS after start, median of {rounds}: empty queue {empty:.1f} MiB, "
          f"full queue {full:.1f} MiB, ratio {full / empty:.3f} (goal <= 1.1)")


if __name__ == "__main__":
    main()
