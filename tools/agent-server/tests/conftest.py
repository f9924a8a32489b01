import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

from server import AgentServer  # noqa: E402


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
