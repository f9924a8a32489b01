"""The key-value store through the bridge, and the store files written at exit."""
import json
import stat
import time

import pytest

from conftest import wait_until
from webdriver import ScriptError


def store_call(agent, op, **args):
    return agent.wd.invoke(f"plugin:store|{op}", args)


def test_store_operations_round_trip_and_write_the_file(agent):
    rid = store_call(agent, "load", path="agent-config.json")
    assert store_call(agent, "load", path="agent-config.json") == rid  # one shared store
    assert store_call(agent, "get_store", path="agent-config.json") == rid
    assert store_call(agent, "get_store", path="other.json") is None

    session = {"serverUrl": "http://127.0.0.1:9", "user": {"name": "Zoë", "id": 7}}
    store_call(agent, "set", rid=rid, key="session", value=session)
    store_call(agent, "set", rid=rid, key="themeMode", value="dark")
    assert store_call(agent, "get", rid=rid, key="session") == [session, True]
    assert store_call(agent, "get", rid=rid, key="absent") == [None, False]
    assert store_call(agent, "has", rid=rid, key="themeMode") is True
    assert store_call(agent, "length", rid=rid) == 2
    assert sorted(store_call(agent, "keys", rid=rid)) == ["session", "themeMode"]
    assert sorted(map(tuple, store_call(agent, "entries", rid=rid)), key=str) == sorted(
        [("session", session), ("themeMode", "dark")], key=str)
    assert store_call(agent, "delete", rid=rid, key="themeMode") is True
    assert store_call(agent, "delete", rid=rid, key="themeMode") is False

    # The 100 ms auto-save writes the file: pretty-printed with two spaces, owner-only.
    path = agent.data_dir / "agent-config.json"
    wait_until(lambda: path.exists() and json.loads(path.read_text()) == {"session": session},
               what="the auto-save")
    text = path.read_text()
    assert text == json.dumps({"session": session}, indent=2, ensure_ascii=False, sort_keys=True)
    assert stat.S_IMODE(path.stat().st_mode) == 0o600

    # A change on disk comes back with reload; clear empties the store.
    path.write_text('{"themeMode": "light"}')
    store_call(agent, "reload", rid=rid)
    assert store_call(agent, "values", rid=rid) == ["light"]
    store_call(agent, "clear", rid=rid)
    assert store_call(agent, "length", rid=rid) == 0


@pytest.mark.parametrize("op,args,text", [
    ("get", {"rid": 999, "key": "k"}, "resource id 999 is invalid"),
    ("get", {"rid": "1", "key": "k"}, "invalid args `rid` for command `get`"),
    ("load", {"path": "../escape.json"}, ""),
    ("load", {"path": "/etc/passwd"}, ""),
])
def test_store_refuses_bad_arguments(agent, op, args, text):
    with pytest.raises(ScriptError) as refused:
        store_call(agent, op, **args)
    assert text in str(refused.value)


# A file the page itself never opens (one store per file is shared). With auto-save off, or a
# debounce longer than the clock can count, only the exit writes it.
@pytest.mark.parametrize("auto_save", [False, 2**63], ids=["off", "beyond-the-clock"])
def test_open_stores_are_written_when_the_window_closes(agent, auto_save):
    rid = agent.wd.invoke("plugin:store|load",
                          {"path": "closing.json", "options": {"autoSave": auto_save}})
    store_call(agent, "set", rid=rid, key="session", value={"id": 1})
    path = agent.data_dir / "closing.json"
    time.sleep(0.3)  # well past the default 100 ms debounce
    assert not path.exists()
    agent.close_from_page()
    assert agent.exit_code() == 0
    assert json.loads(path.read_text()) == {"session": {"id": 1}}


def test_stores_survive_a_restart(start_agent, tmp_path):
    home = tmp_path / "shared-home"
    first = start_agent(home=home)
    rid = store_call(first, "load", path="agent-config.json")
    store_call(first, "set", rid=rid, key="themeMode", value="system")
    store_call(first, "save", rid=rid)
    first.close_from_page()
    assert first.exit_code() == 0

    second = start_agent(home=home)
    rid = store_call(second, "load", path="agent-config.json")
    assert store_call(second, "get", rid=rid, key="themeMode") == ["system", True]
