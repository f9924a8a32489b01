import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from server import AgentServer  # noqa: E402

# What the tests write stays in the repository's build folder, replaced by the next run.
RUN_DIR = Path(__file__).resolve().parents[3] / "build/agent-server-tests"


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    if config.option.basetemp is None:
        RUN_DIR.parent.mkdir(parents=True, exist_ok=True)
        config.option.basetemp = str(RUN_DIR)


@pytest.fixture
def server():
    srv = AgentServer().start()
    yield srv
    srv.stop()


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
