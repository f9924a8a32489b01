"""The Debian package made from the release build (cpack -G DEB in build/release): the agent's
executable, its desktop entry and its icons, version 0.3.0."""
import os
from pathlib import Path

import pytest

from conftest import AGENT_BINARY, ROOT, run

PACKAGE = Path(os.environ.get("VELMOR_PACKAGE",
                              ROOT / "build/release/packages/velmordesk-agent_0.3.0_amd64.deb"))


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    if not PACKAGE.exists():
        pytest.fail(f"{PACKAGE} is missing: run cpack -G DEB in build/release")
    root = tmp_path_factory.mktemp("package")
    run("dpkg-deb", "-x", str(PACKAGE), str(root))
    return root


def test_control_fields():
    fields = dict(line.split(": ", 1) for line in
                  run("dpkg-deb", "-f", str(PACKAGE), "Package", "Version", "Architecture",
                      "Depends").stdout.splitlines())
    assert fields["Package"] == "velmordesk-agent"
    assert fields["Version"] == "0.3.0"
    assert fields["Architecture"] == "amd64"
    # The libraries the executable links are named as dependencies.
    assert "libwebkit2gtk-4.1-0" in fields["Depends"] and "libcurl4" in fields["Depends"]


def test_executable_desktop_entry_and_icons(unpacked):
    binary = unpacked / "usr/bin/velmordesk-agent"
    assert os.access(binary, os.X_OK)
    assert binary.read_bytes() == AGENT_BINARY.read_bytes()
    entry = (unpacked / "usr/share/applications/com.velmor.desktop-agent.desktop").read_text()
    lines = dict(line.split("=", 1) for line in entry.splitlines() if "=" in line)
    assert lines["Name"] == "VelmorDesk Agent"
    assert lines["Exec"] == "velmordesk-agent"
    assert lines["Icon"] == "com.velmor.desktop-agent"
    for size in (16, 24, 32, 48, 64, 128, 256):
        icon = unpacked / f"usr/share/icons/hicolor/{size}x{size}/apps/com.velmor.desktop-agent.png"
        assert icon.read_bytes() == (ROOT / f"assets/icons/{size}x{size}.png").read_bytes()
