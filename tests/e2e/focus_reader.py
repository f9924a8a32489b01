"""Where the keyboard focus is in an agent that runs without automation, read from outside through
the accessibility bus: the web view (a GTK widget) and, inside its document, the focused control.
Under automation the engine keeps Tab inside the page by itself, so what a user's keys do shows
only in an agent that nothing drives.

The reading runs in a process of its own (this file run as a script: a process id per line in,
one JSON answer per line out): the accessibility library ends its process when the bus it
connected to goes away, which it does between agents."""
import json
import subprocess
import sys
from pathlib import Path


class FocusReader:
    def __init__(self, pid, env=None):
        self.pid = pid
        self.env = env
        self.helper = None

    def read(self):
        """(the web view and its document hold the focus, the focused control as "role:name" or
        None). A control counts only when the web view holds the focus too."""
        for _ in range(3):
            if self.helper is None or self.helper.poll() is not None:
                self.helper = subprocess.Popen([sys.executable, str(Path(__file__).resolve())],
                                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                               stderr=subprocess.DEVNULL, text=True, env=self.env)
            try:
                self.helper.stdin.write(f"{self.pid}\n")
                self.helper.stdin.flush()
                line = self.helper.stdout.readline()
            except BrokenPipeError:
                line = ""
            if line:
                in_page, control = json.loads(line)
                return in_page, control
            self.close()
        return False, None

    def close(self):
        if self.helper is not None:
            self.helper.kill()
            self.helper.wait()
            self.helper = None


def _focus_of(Atspi, GLib, pid):
    desktop = Atspi.get_desktop(0)
    app = None
    for i in range(desktop.get_child_count()):
        candidate = desktop.get_child_at_index(i)
        try:
            if candidate is not None and candidate.get_process_id() == pid:
                app = candidate
                break
        except GLib.Error:
            continue
    if app is None:
        return False, None
    chain = []

    def walk(node):
        # A part of the tree that goes while it is read (a page loaded again) holds no focus.
        try:
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                chain.append((node.get_role_name(), node.get_name()))
            children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
        except GLib.Error:
            return
        for child in children:
            if child is not None:
                walk(child)

    walk(app)
    roles = [role for role, _ in chain]
    in_page = "scroll pane" in roles and "document web" in roles
    controls = [f"{role}:{name}" for role, name in chain
                if role not in ("scroll pane", "document web", "frame")]
    if not in_page or not controls:
        return in_page, None
    return True, controls[-1]


def main():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    for line in sys.stdin:
        print(json.dumps(_focus_of(Atspi, GLib, int(line))), flush=True)


if __name__ == "__main__":
    main()
