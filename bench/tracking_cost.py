#!/usr/bin/python3
"""CPU of the agent while a user works and it tracks, with its window shown and hidden to the
tray, beside floors that do the least the same job needs on the same engine, under a private
desktop:

    tests/linux/with-desktop /usr/bin/python3 bench/tracking_cost.py [SECONDS] [SPANS]

The user is active: the server's idle threshold is above the run, and every 3 s the mouse moves
over a plain window in front (window_probe) and a key is pressed there, so every sample is an
app sample; screenshots are taken every 60 s and events uploaded every 30 s. The floors
(build/release/bench/webview_floor, all with the agent's engine settings, all shown while the
agent is shown and hidden with it, all on the same display, measured over the same spans):
  static     a static page that does nothing;
  dashboard  the agent's own dashboard (its markup and style sheet, saved from the running agent)
             making each second the changes the clock makes, plus everything `sampling` does;
  sampling   one sample's six bridge round trips every 10 s, answered at once, the uploads of the
             events and heartbeats to a reference server at the agent's cadence, and a screenshot
             (a new connection and segment, one copy, one fast PNG encoding) posted at the
             agent's cadence.
The agent is measured twice: as the end-to-end tests drive it (WebDriver, `--automation`), and
started on its own without `--automation` (its session restored from the Secret Service; each
button found by its label in the page's accessibility tree just before it is clicked with
xdotool, build/release/bench/page_button; the floors' trees are read then too, see read_trees). Each phase is SPANS (3) spans of
SECONDS (60) each; the ratios are of the medians, with the spread of the per-span ratios.
CPU is read in nanoseconds where the script may make cpuacct groups (see CpuMeter), else in
10 ms ticks. Prints every figure and the goals; asserts nothing. VELMOR_AGENT picks another agent
binary (for a before/after comparison)."""
import fcntl
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from agent_harness import (ROOT, AGENT_BINARY, TITLE, AgentRun, click_label, CpuMeter,  # noqa: E402
                           processes_of, stop_processes, wait_until)
from server import AgentServer  # noqa: E402

FLOOR_BINARY = Path(os.environ.get("VELMOR_FLOOR", ROOT / "build/release/bench/webview_floor"))
PROBE_BINARY = ROOT / "build/release/tests/linux/window_probe"
BUTTON_BINARY = ROOT / "build/release/bench/page_button"
WARM_UP_S = 20.0
SETTINGS = {
    "screenshotIntervalSeconds": 60,
    "activitySyncIntervalSeconds": 30,
    "heartbeatIntervalSeconds": 60,
    "idleThresholdSeconds": 100000,
    "blurScreenshots": False,
    "screenshotsEnabled": True,
}
FLOORS = ("static", "dashboard", "sampling")
GOALS = {"shown": ("dashboard", 1.2), "hidden": ("sampling", 1.3)}

# The dashboard's markup with its style sheet inlined and its scripts left out.
SAVE_DASHBOARD = """
const css = [...document.styleSheets].map((s) => { try { return [...s.cssRules].map((r) => r.cssText).join('\\n'); }
  catch (e) { return ''; } }).join('\\n');
const root = document.documentElement.cloneNode(true);
root.querySelectorAll('script, link[rel=stylesheet], link[rel=modulepreload]').forEach((n) => n.remove());
const style = document.createElement('style');
style.textContent = css;
root.querySelector('head').appendChild(style);
return '<!doctype html>\\n' + root.outerHTML;
"""

def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=check).stdout.strip()


def lock_free(path):
    """Whether no process holds the lock on `path` (a file the agent locks with flock)."""
    try:
        with open(path, "rb") as f:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
    except FileNotFoundError:
        return True
    except BlockingIOError:
        return False


def read_trees(titles, env):
    """Reads each window's accessibility tree once. The buttons of the agent started without
    WebDriver are found there, and a page whose tree was read keeps accessibility objects up to
    date from then on, so the floors' trees are read too before that run is measured."""
    for title in titles:
        read = subprocess.run([str(BUTTON_BINARY), title], env=env, capture_output=True, text=True)
        print(f"accessibility tree of \"{title}\": "
              f"{read.stdout.strip() + ' nodes' if read.returncode == 0 else read.stderr.strip()}")


FLOOR_TITLES = ("webview floor", "webview floor dashboard", "webview floor sampling")


def window_of(title, visible=True):
    found = xdotool("search", *(["--onlyvisible"] if visible else []), "--name", f"^{title}$", check=False)
    return found.split()[0] if found else None


class ActiveUser:
    """Moves the mouse over the plain window in front and presses a key there every 3 s."""

    def __init__(self, window):
        self.window = window
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        # Held while a button is clicked elsewhere, so that the pointer stays where it was put.
        self.pointer = threading.Lock()

    def run(self):
        n = 0
        while not self.stopped.wait(3.0):
            n += 1
            with self.pointer:
                xdotool("mousemove", "--window", self.window, str(40 + n % 2 * 20), "60", check=False)
                xdotool("key", "--window", self.window, "shift", check=False)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.stopped.set()
        self.thread.join()

    def focus(self):
        xdotool("windowactivate", "--sync", self.window, check=False)


def span_cpu(meter, groups, span):
    """CPU seconds of every group (all its processes) over span seconds, and the wall time."""
    before = {g: sum(meter.seconds(p) for p in procs.values()) for g, procs in groups.items()}
    role_before = {r: meter.seconds(p) for r, p in groups["agent"].items()}
    start = time.monotonic()
    time.sleep(span)
    wall = time.monotonic() - start
    used = {g: sum(meter.seconds(p) for p in procs.values()) - before[g] for g, procs in groups.items()}
    roles = {r: meter.seconds(p) - role_before[r] for r, p in groups["agent"].items()}
    return {g: 100.0 * s / wall for g, s in used.items()}, {r: 100.0 * s / wall for r, s in roles.items()}


def measure_phase(meter, groups, seconds, spans):
    return [span_cpu(meter, groups, seconds) for _ in range(spans)]


def spread(values):
    return f"{statistics.median(values):.3f} [{min(values):.3f}-{max(values):.3f}]"


def report(title, runs, goal=None):
    """runs: list of (percent by group, percent by agent role). Returns the median ratio to the
    goal's floor."""
    print(f"\n{title}: {len(runs)} spans; % of one core, median [min-max]")
    for g in ("agent",) + FLOORS:
        print(f"  {g:10} {spread([r[0][g] for r in runs])}")
    for role in ("native", "web", "network"):
        values = [r[1].get(role, 0.0) for r in runs]
        print(f"    agent {role:8} {spread(values)}")
    out = None
    for floor in FLOORS:
        per_span = [r[0]["agent"] / r[0][floor] for r in runs if r[0][floor] > 0]
        floor_median = statistics.median(r[0][floor] for r in runs)
        if floor_median <= 0:
            print(f"  agent / {floor:9}    n/a (the floor used no CPU that the clock could see)")
            continue
        medians = statistics.median(r[0]["agent"] for r in runs) / floor_median
        mark = ""
        if goal and floor == goal[0]:
            out = medians
            mark = f"  goal <= {goal[1]}x: {'met' if medians <= goal[1] else 'NOT met'}"
        print(f"  agent / {floor:9} {medians:6.2f}x (per span {min(per_span, default=0):.2f}-"
              f"{max(per_span, default=0):.2f}){mark}")
    return out


def start_floors(server, dashboard):
    issued = server.issue_agent("ana@example.com")
    uploads = ["--server", server.url + "/", "--token", issued.token, "--agent-id", issued.agent_id,
               "--tenant", issued.workspace.tenant_id, "--upload-every",
               str(SETTINGS["activitySyncIntervalSeconds"]), "--heartbeat-every",
               str(SETTINGS["heartbeatIntervalSeconds"]), "--screenshot-every",
               str(SETTINGS["screenshotIntervalSeconds"])]
    args = {"static": [],
            "dashboard": ["--dashboard", str(dashboard), "--sampling", *uploads],
            "sampling": ["--sampling", *uploads]}
    return {name: subprocess.Popen([str(FLOOR_BINARY), *a], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
            for name, a in args.items()}


def floor_groups(floors):
    # A web view starts its processes slowly on a busy machine.
    return {name: wait_until(lambda p=p: len(processes_of(p.pid)) == 3 and processes_of(p.pid),
                             deadline=60, what=f"the {name} floor's web view")
            for name, p in floors.items()}


def tell_floors(floors, command):
    for p in floors.values():
        p.stdin.write(command + "\n")
        p.stdin.flush()


def run_agent_phases(label, meter, groups, floors, seconds, spans, hide, user):
    user.focus()
    time.sleep(WARM_UP_S)
    shown = measure_phase(meter, groups, seconds, spans)
    hide()
    tell_floors(floors, "hide")  # hidden as the agent's window is
    user.focus()
    time.sleep(5)
    hidden = measure_phase(meter, groups, seconds, spans)
    tell_floors(floors, "show")  # shown again for the next agent
    r_shown = report(f"{label}: tracking, window shown", shown, GOALS["shown"])
    r_hidden = report(f"{label}: tracking, window hidden to the tray", hidden, GOALS["hidden"])
    return r_shown, r_hidden


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    seconds = float(args[0]) if args else 60.0
    spans = int(args[1]) if len(args) > 1 else 3
    for binary in (FLOOR_BINARY, PROBE_BINARY, BUTTON_BINARY):
        if not binary.exists():
            sys.exit(f"{binary} is missing: build the release preset first")
    work = Path(tempfile.mkdtemp(prefix="velmor-cost-"))
    run = AgentRun(work, settings=SETTINGS).start()
    floor_server = AgentServer().start()
    probe = subprocess.Popen([str(PROBE_BINARY), "--title", "notes.txt - Editor", "--entry", ""],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    floors, meter, user, bare = {}, None, None, None
    results = {}
    completed = False
    try:
        user = ActiveUser(wait_until(lambda: window_of("notes.txt - Editor"), what="the plain window")).start()
        # With WebDriver: sign in, start tracking, save the dashboard.
        agent = run.start_agent()
        run.sign_in()
        run.start_tracking()
        time.sleep(3)
        dashboard = work / "dashboard.html"
        dashboard.write_text(agent.wd.execute(SAVE_DASHBOARD))
        floors = start_floors(floor_server, dashboard)
        floor_procs = floor_groups(floors)
        print(floors["dashboard"].stdout.readline().strip())  # what the dashboard floor changes
        groups = {"agent": processes_of(agent.pid), **floor_procs}
        pids = [p for procs in groups.values() for p in procs.values()]
        meter = CpuMeter(pids)
        print("CPU read in", "nanoseconds (cpuacct groups)" if meter.precise else "10 ms ticks (/proc/PID/stat)")

        def hide_by_webdriver():
            click_label(agent, "Minimize to tray")
            wait_until(lambda: agent.wd.invoke("plugin:window|is_visible", {"label": "main"}) is False,
                       what="the window to hide")
        sync_before, shots_before = len(run.server.requests("sync")), len(run.server.requests("screenshot"))
        results["automation"] = run_agent_phases("with --automation (WebDriver)", meter, groups, floors,
                                                 seconds, spans, hide_by_webdriver, user)
        print(f"  page visibility hidden: {agent.wd.execute('return document.visibilityState')}; "
              f"{len(run.server.requests('sync')) - sync_before} uploads, "
              f"{len(run.server.requests('screenshot')) - shots_before} screenshots in both phases")
        meter.close()
        run.stop_agent()

        # Without --automation: the agent started on its own, session restored, buttons clicked.
        home = run.work / "home"
        for stale in ("agent.pid", "agent.exit"):
            (home / stale).unlink(missing_ok=True)
        # The killed agent holds the data folder's lock until the kernel has ended it; a start
        # before that would hand over to it and give up.
        wait_until(lambda: lock_free(home / ".local/share/com.velmor.desktop-agent/agent.lock"),
                   deadline=30, what="the first agent to end")
        env = agent.env(run.secrets.env)
        bare_log = run.work / "agent-without-automation.log"
        with open(bare_log, "w") as log:
            bare = subprocess.Popen([str(AGENT_BINARY)], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            window = wait_until(lambda: window_of(TITLE), deadline=30, what="the agent's window")
        except TimeoutError:
            print(f"  the agent's window did not show (exit {bare.poll()}); its output:\n"
                  f"{bare_log.read_text(errors='replace')[-2000:]}")
            raise
        time.sleep(15)  # the session restored and the dashboard drawn
        journal = home / ".local/share/com.velmor.desktop-agent/activity-queue.log"

        def samples():
            try:
                return sum(1 for line in journal.read_text(errors="replace").splitlines() if line.startswith("P "))
            except OSError:
                return 0

        def click(label):
            """Clicks the button named `label` where the page shows it now; False when the
            page shows no such button."""
            with user.pointer:
                # In front first: the plain window may have been placed over the agent's.
                xdotool("windowactivate", "--sync", window, check=False)
                found = subprocess.run([str(BUTTON_BINARY), TITLE, label], env=env, capture_output=True,
                                       text=True)
                if found.returncode != 0:
                    print(f"  {found.stderr.strip()}")
                    return False
                x, y = found.stdout.split()
                xdotool("mousemove", x, y)
                time.sleep(0.5)
                xdotool("click", "1")
                return True

        def mapped():
            return "IsViewable" in subprocess.run(["xwininfo", "-id", window], capture_output=True,
                                                  text=True).stdout
        sync_before, shots_before = len(run.server.requests("sync")), len(run.server.requests("screenshot"))
        # Started when its first sample reaches the journal (within 10 s); clicked again only
        # while the page still shows its start button.
        for attempt in range(4):
            taken = samples()
            clicked = click("Start tracking")
            user.focus()
            try:
                wait_until(lambda: samples() > taken, deadline=20, what="a sample")
                break
            except TimeoutError:
                subprocess.run(["import", "-window", "root", str(run.work / f"not-started-{attempt}.png")])
                print(f"  {'the click' if clicked else 'no click'} did not start tracking; screen in {run.work}")
        else:
            raise TimeoutError("tracking did not start without --automation")
        # Its tree was read to find the button; the floors' are read now, so that all pages compared
        # keep the same accessibility objects. (The WebDriver run reads none.)
        read_trees(FLOOR_TITLES, env)
        groups = {"agent": processes_of(bare.pid), **floor_procs}
        meter = CpuMeter(p for procs in groups.values() for p in procs.values())

        def hide_by_click():
            for _ in range(3):
                clicked = click("Minimize to tray")
                try:
                    return wait_until(lambda: not mapped(), deadline=5, what="the window to hide")
                except TimeoutError:
                    subprocess.run(["import", "-window", "root", str(run.work / "not-hidden.png")])
                    print(f"  {'the click' if clicked else 'no click'} did not hide the window; screen in {run.work}")
            raise TimeoutError("the window did not hide")
        results["bare"] = run_agent_phases("without --automation", meter, groups, floors, seconds, spans,
                                           hide_by_click, user)
        print(f"  {len(run.server.requests('sync')) - sync_before} uploads, "
              f"{len(run.server.requests('screenshot')) - shots_before} screenshots in both phases; "
              f"floors' server: {len(floor_server.requests('sync'))} uploads, "
              f"{len(floor_server.requests('screenshot'))} screenshots "
              f"({sum(1 for r in floor_server.requests() if r.status != 200)} not answered 200)")
        print("\nGoals (ratios of medians):")
        for label, (shown, hidden) in results.items():
            print(f"  {label:10} shown / dashboard floor {shown:.2f}x (goal <= 1.2x), "
                  f"hidden / sampling floor {hidden:.2f}x (goal <= 1.3x)")
        completed = True
    finally:
        if meter:
            meter.close()
        if user:
            user.stop()
        if bare:
            stop_processes([bare])
        stop_processes([*floors.values(), probe])
        floor_server.stop()
        run.stop()
        if completed:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"the run's files (screens, the agent's output) are kept in {work}")


if __name__ == "__main__":
    main()
