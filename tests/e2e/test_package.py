"""The Debian package made from the release build (cpack -G DEB in build/release): the agent's
executable, its desktop entry and its icons, version 0.3.0, and a package that Debian's own checks
(lintian, desktop-file-validate) pass."""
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


def test_executable_desktop_entry_and_icons(unpacked, tmp_path):
    binary = unpacked / "usr/bin/velmordesk-agent"
    assert os.access(binary, os.X_OK)
    # The build's executable, without its symbols.
    run("strip", "-o", str(tmp_path / "stripped"), str(AGENT_BINARY))
    assert binary.read_bytes() == (tmp_path / "stripped").read_bytes()
    assert binary.stat().st_size < AGENT_BINARY.stat().st_size
    entry = (unpacked / "usr/share/applications/com.velmor.desktop-agent.desktop").read_text()
    lines = dict(line.split("=", 1) for line in entry.splitlines() if "=" in line)
    assert lines["Name"] == "VelmorDesk Agent"
    assert lines["Exec"] == "velmordesk-agent"
    assert lines["Icon"] == "com.velmor.desktop-agent"
    for size in (16, 24, 32, 48, 64, 128, 256):
        icon = unpacked / f"usr/share/icons/hicolor/{size}x{size}/apps/com.velmor.desktop-agent.png"
        assert icon.read_bytes() == (ROOT / f"assets/icons/{size}x{size}.png").read_bytes()


def test_lintian_finds_nothing_to_mend():
    # Errors and warnings; lintian's notes about running as root go to standard error.
    found = run("lintian", str(PACKAGE), check=False)
    tags = [line for line in found.stdout.splitlines() if line[:2] in ("E:", "W:")]
    assert tags == [], found.stdout
    assert found.returncode == 0, found.stdout + found.stderr


def test_the_desktop_entry_passes_the_validator_silently(unpacked):
    entry = unpacked / "usr/share/applications/com.velmor.desktop-agent.desktop"
    checked = run("desktop-file-validate", str(entry), check=False)
    assert (checked.returncode, checked.stdout, checked.stderr) == (0, "", "")


def test_manual_page_changelog_and_copyright(unpacked):
    # lintian reads the manual page's markup; here: it names the program and its one option.
    shown = run("man", "-l", str(unpacked / "usr/share/man/man1/velmordesk-agent.1.gz"),
                env={**os.environ, "MANWIDTH": "100"}).stdout
    assert "velmordesk-agent - desktop agent for workforce activity tracking" in shown
    assert "--automation" in shown
    doc = unpacked / "usr/share/doc/velmordesk-agent"
    changelog = run("zcat", str(doc / "changelog.gz")).stdout
    assert changelog.startswith("velmordesk-agent (0.3.0) ")
    maintainer = run("dpkg-deb", "-f", str(PACKAGE), "Maintainer").stdout.strip()
    assert f" -- {maintainer}  " in changelog
    # The page built into the executable carries Preact, whose license asks for its notice.
    assert "Copyright: 2015-present Jason Miller\nLicense: Expat" in (doc / "copyright").read_text()
