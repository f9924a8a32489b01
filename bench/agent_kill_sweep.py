#!/usr/bin/python3
"""kill -9 sweep of the real agent's activity queue, under a private desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/agent_kill_sweep.py [ROUNDS] [--seed N]

Signs the agent in against the reference server on 127.0.0.1 (uploads every 5 s, sync answers
delayed by up to 1.5 s so that kills also land while a request is out), its token kept by a
private gnome-keyring Secret Service. Then, ROUNDS times (50 by default): starts the agent on the
same data folder (the session restored from the Secret Service), starts tracking, and ends the
agent with kill -9 at a random moment 5-35 s later; every fourth round the server refuses the
uploads (503) for the whole round, every tenth round the user quits with "Stop & close" instead.
A last round with the server up delivers what is left.

Sampled events are read from the queue's journal (activity-queue.log, polled during each round
and read after each end): every event the agent took is there within 50 ms of its push. Besides,
the samples expected by the clock (one per 10 s of tracking) are counted per round. Received
events are those of the sync requests the server answered with 200. Prints the counts; the exit
code is 1 when an event was lost or duplicated beyond the one request in flight at a kill."""
import json
import os
import random
import signal
import sys
import tempfile
import time
from collections import Counter
from pathlib import Path

from agent_harness import AgentRun, click_label, wait_until

SETTINGS = {
    "screenshotIntervalSeconds": 300,
    "activitySyncIntervalSeconds": 5,
    "heartbeatIntervalSeconds": 30,
    "idleThresholdSeconds": 100000,
    "blurScreenshots": False,
    "screenshotsEnabled": False,
}
SAMPLE_S = 10


def start_agent(run):
    """The agent again on the same data folder (its pid and exit files of the last run gone)."""
    home = run.work / "home"
    for stale in ("agent.pid", "agent.exit"):
        (home / stale).unlink(missing_ok=True)
    return run.start_agent(home=home)


def stop_and_close(agent):
    agent.close_from_page()
    agent.wd.wait_for("return !!document.querySelector('[role=alertdialog]')")
    agent.wd.execute("setTimeout(() => [...document.querySelectorAll('[role=alertdialog] button')]"
                     ".find(b => b.textContent === 'Stop & close').click(), 50)")
    return agent.exit_code(deadline=30)


class Journal:
    """Event timestamps seen in the agent's queue journal, with when they were first seen."""

    def __init__(self, path):
        self.path = path
        self.seen = {}

    def read(self):
        try:
            text = self.path.read_text(errors="replace")
        except OSError:
            return
        for line in text.splitlines():
            if line[:2] in ("P ", "R "):
                try:
                    stamp = json.loads(line[2:])["timestamp"]
                except (ValueError, KeyError, TypeError):
                    continue  # a line cut short by the kill
                self.seen.setdefault(stamp, time.time())


class Uploads:
    """Wraps the reference server's answers: sync answers delayed at random, an outage switch,
    and the round of every request."""

    def __init__(self, srv, rng):
        self.srv = srv
        self.outage = False
        self.round = 0
        self.rounds_of = {}  # id(request record) -> round
        original = srv.answer

        def answer(rec):
            if rec.endpoint != "sync":
                return original(rec)
            self.rounds_of[id(rec)] = self.round
            time.sleep(rng.uniform(0, 1.5))
            if self.outage:
                return 503, {"error": {"code": "UNAVAILABLE"}}
            return original(rec)
        srv.answer = answer

    def accepted(self):
        return [r for r in self.srv.requests("sync") if r.status == 200]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    rounds = int(args[0]) if args else 50
    seed = int(sys.argv[sys.argv.index("--seed") + 1]) if "--seed" in sys.argv else 17
    rng = random.Random(seed)
    work = Path(tempfile.mkdtemp(prefix="velmor-sweep-"))
    run = AgentRun(work, settings=SETTINGS).start()
    server = Uploads(run.server, rng)
    journal = Journal(work / "home/.local/share/com.velmor.desktop-agent/activity-queue.log")
    kills, quits, outages, by_clock = [], 0, 0, 0
    try:
        agent = start_agent(run)
        run.sign_in()
        for n in range(1, rounds + 2):
            last = n == rounds + 1
            server.round = n
            server.outage = not last and n % 4 == 2
            outages += server.outage
            if n > 1:
                agent = start_agent(run)
            agent.wd.wait_for("return document.body.innerText.includes('Sign out')", deadline=30)
            click_label(agent, "Start tracking")
            started = time.time()
            if last:
                # Delivers the rest: until every event of the journal reached the server.
                def delivered():
                    journal.read()
                    got = {e["startedAt"] for r in server.accepted() for e in (r.json or {}).get("events", [])}
                    return set(journal.seen) <= got
                wait_until(delivered, deadline=120, interval=1.0, what="the last events")
                stop_and_close(agent)
                break
            life = rng.uniform(5, 35)
            while time.time() - started < life:
                journal.read()
                time.sleep(0.2)
            by_clock += int((time.time() - started) // SAMPLE_S)
            if n % 10 == 0:
                code = stop_and_close(agent)
                quits += 1
                if code != 0:
                    print(f"round {n}: quit ended with {code}")
            else:
                kills.append(time.time())
                os.kill(agent.pid, signal.SIGKILL)
                agent.exit_code(deadline=10)
            run.stop_agent()
            journal.read()
            print(f"round {n}: {'outage, ' if server.outage else ''}"
                  f"{'quit' if n % 10 == 0 else 'kill -9'} after {life:.1f} s; "
                  f"{len(journal.seen)} sampled so far", flush=True)
    finally:
        run.stop()

    received = Counter()
    first_request = {}
    last_of_round = {}
    for rec in server.accepted():
        r = server.rounds_of.get(id(rec), 0)
        if (rec.json or {}).get("events"):
            last_of_round[r] = rec  # the offline notice of a quit carries none
        for e in (rec.json or {}).get("events", []):
            received[e["startedAt"]] += 1
            first_request.setdefault(e["startedAt"], rec)
    sampled = set(journal.seen)
    lost = sampled - set(received)
    unknown = set(received) - sampled
    extra = {s: c - 1 for s, c in received.items() if c > 1}
    # A duplicate is expected only from the request a kill or quit cut off: the last one with
    # events accepted in its round, whose answer the page never saw (or never settled).
    in_flight = {s for s in extra if last_of_round.get(server.rounds_of.get(id(first_request[s]), 0))
                 is first_request[s]}
    print(f"\nrounds {rounds}: kill -9 {len(kills)}, quit {quits}, outage rounds {outages}")
    print(f"sampled {len(sampled)} (by the clock {by_clock} before the ends), "
          f"received {len(received)} distinct in {len(server.accepted())} accepted requests")
    print(f"lost {len(lost)}; received but never in the journal {len(unknown)}")
    print(f"duplicated {sum(extra.values())}: {sum(extra[s] for s in in_flight)} from a request "
          f"in flight at a kill, {sum(extra[s] for s in extra if s not in in_flight)} otherwise")
    for stamp in sorted(lost):
        before = min((k - journal.seen[stamp] for k in kills if k >= journal.seen[stamp]), default=-1)
        print(f"  lost {stamp}: seen in the journal {before:.1f} s before the next kill")
    for stamp in sorted(extra):
        r = server.rounds_of.get(id(first_request[stamp]), 0)
        print(f"  duplicate {stamp}: first in round {r} ({'quit' if r % 10 == 0 else 'kill -9'}), "
              f"{'the last request with events of the round' if stamp in in_flight else 'an earlier request'}")
    ok = not lost and all(s in in_flight for s in extra)
    print("result:", "OK" if ok else "FAULT")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
