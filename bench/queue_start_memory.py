#!/usr/bin/python3
"""The agent's native memory just after start with a full activity queue beside an empty one, under
a private desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/queue_start_memory.py [ROUNDS] [SETTLE_S]

Each round (3 by default) starts the release agent three times, in an order that turns from round
to round: once on an empty data folder, once on a data folder whose queue file (activity-queue.log)
holds 20,000 waiting events for each of two users, as a user who was offline for long would leave
it, and once on a queue file of 1,000 events for each of 1,000 users. The queue holds at most
20,000 events of all users together, so both full files start as one full queue. Nobody signs in.
SETTLE_S seconds (default 5) after the page has loaded, the resident memory (RSS) of the agent's
own process is read, then the agent is ended. Prints each round and the medians, with the full
queue's figure over the empty one's (goal: at most 1.1), and what each file adds to the empty
queue's figure (goal: the 1,000 users' file adds about what the full queue adds). The events themselves take about
6 MiB in the queue (their texts and the lists that hold them). VELMOR_AGENT picks another agent
binary. Asserts nothing."""
import json
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from agent_harness import AgentRun, rss_mib  # noqa: E402

from conftest import APP_ID  # noqa: E402

# Kind of queue file: (users, events per user); "empty" has none.
SHAPES = {"full": (2, 20000), "spread": (1000, 1000)}


def write_queue(path, users, events_per_user):
    """A queue file of users x events_per_user events in the records the agent writes."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w") as out:
        for user in range(users):
            out.write(queue_lines(user, events_per_user))
    path.chmod(0o600)
    return path.stat().st_size


def queue_lines(user, events_per_user):
    """One user's records: the owner, then the events."""
    lines = []
    owner = f"http://127.0.0.1:8080|workspace-{user}|user{user}@example.com"
    lines.append("A " + json.dumps(owner) + "\n")
    for i in range(events_per_user):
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
    return "".join(lines)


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
    kinds = ["empty", *SHAPES]
    figures = {kind: [] for kind in kinds}
    with tempfile.TemporaryDirectory(prefix="velmor-queue-memory-") as tmp, AgentRun(tmp) as run:
        work = Path(tmp)
        files = {}
        for kind, (users, events) in SHAPES.items():
            files[kind] = work / f"{kind}.log"
            size = write_queue(files[kind], users, events)
            print(f"{kind}: {users:,} users x {events:,} events, {size / 1e6:.1f} MB file",
                  flush=True)
        for i in range(rounds):
            order = kinds[i % len(kinds):] + kinds[:i % len(kinds)]
            for kind in order:
                home = work / f"{kind}{i}"
                data = home / ".local/share" / APP_ID
                data.mkdir(parents=True)
                if kind in files:
                    shutil.copyfile(files[kind], data / "activity-queue.log")
                    (data / "activity-queue.log").chmod(0o600)
                figures[kind].append(measure(run, home, settle_s))
            print(f"round {i + 1}: " + ", ".join(f"{kind} {figures[kind][-1]:.1f} MiB"
                                                 for kind in kinds), flush=True)
    med = {kind: statistics.median(figures[kind]) for kind in kinds}
    spread = {kind: (min(figures[kind]), max(figures[kind])) for kind in kinds}
    print(f"\nnative RSS after start, median [min-max] of {rounds}: " + ", ".join(
        f"{kind} {med[kind]:.1f} [{spread[kind][0]:.1f}-{spread[kind][1]:.1f}] MiB"
        for kind in kinds))
    print(f"full queue / empty {med['full'] / med['empty']:.3f} (goal <= 1.1); over the empty "
          f"queue: full +{med['full'] - med['empty']:.1f} MiB, 1,000 users "
          f"+{med['spread'] - med['empty']:.1f} MiB (goal: about the same)")


if __name__ == "__main__":
    main()
