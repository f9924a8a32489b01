"""Sign-in, session restore, session end and sign-out in the real agent, against the
reference organisation server (https on 127.0.0.1) and a real Secret Service."""
import json
import os
import ssl
import subprocess
import sys

import pytest

from conftest import ROOT, run, start_private_bus, wait_until
from webdriver import ScriptError

sys.path.insert(0, str(ROOT / "tools/agent-server"))
from server import AgentServer  # noqa: E402

ENDED = "Your session has ended. Please sign in again."
INSECURE = {"acceptInsecureCerts": True}  # the server's certificate is self-signed


@pytest.fixture
def keyring(tmp_path):
    """A private session bus with gnome-keyring and an unlocked login keyring on it; yields the
    environment that reaches it. The desktop's own bus may already have a Secret Service that
    was started on demand without a keyring, which would ask for a password."""
    bus, address = start_private_bus(tmp_path / "keyring-bus.log")
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address,
               HOME=str(tmp_path / "keyring-home"), XDG_DATA_HOME=str(tmp_path / "keyring-home/data"))
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    daemon.stdin.write(b"\n")  # the login keyring's (empty) password
    daemon.stdin.close()
    # Ask nothing of the service before the daemon owns the name: a call would start another one.
    wait_until(lambda: "true" in run("dbus-send", f"--bus={env['DBUS_SESSION_BUS_ADDRESS']}", "--print-reply",
                                     "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets",
                                     check=False).stdout,
               what="the Secret Service")
    yield env
    daemon.terminate()
    daemon.wait(5)
    bus.terminate()
    bus.wait(5)


@pytest.fixture
def server(tmp_path):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    srv = AgentServer(tls=tls).start()
    yield srv
    srv.stop()


def stored_token(env):
    result = run("secret-tool", "lookup", "service", "com.velmor.desktop-agent", "account", "agent-token",
                 check=False, env=env)
    return result.stdout.strip() if result.returncode == 0 else ""


def settings(agent):
    path = agent.data_dir / "agent-config.json"
    return json.loads(path.read_text()) if path.exists() else {}


def wait_text(agent, text, deadline=20.0):
    agent.wd.wait_for("return document.body.innerText.includes(arguments[0])", text, deadline=deadline)


def replace_text(agent, css, text):
    """Empties a field the way the page sees it, then types into it."""
    agent.wd.execute("const f = document.querySelector(arguments[0]); f.value = '';"
                     "f.dispatchEvent(new Event('input', {bubbles: true}))", css)
    agent.wd.type_text(css, text)


def sign_in(agent, email, password, server_text=None):
    agent.wd.wait_for("return !!document.getElementById('agent-email')", deadline=20)
    replace_text(agent, "#agent-email", email)
    agent.wd.type_text("#agent-password", password)
    if server_text is not None:
        agent.wd.click('button[aria-controls="agent-server-field"]')
        agent.wd.wait_for("return !!document.getElementById('agent-server')")
        replace_text(agent, "#agent-server", server_text)
        agent.wd.click("#agent-email")  # the server field loses the focus
    agent.wd.click('button[type="submit"]')


def restart(agent, start_agent, extra_env=None):
    agent.close_from_page()
    assert agent.exit_code() == 0
    return start_agent(home=agent.home, extra_env=extra_env, capabilities=INSECURE)


def test_sign_in_with_workspace_choice_and_two_factor_then_sign_out(start_agent, server, tmp_path):
    origin = f"https://127.0.0.1:{server.port}"
    agent = start_agent(home=tmp_path / "home", capabilities=INSECURE)

    # A bare host name becomes the https address when the field loses the focus.
    sign_in(agent, "sam@example.com", "s3cret pass", server_text=f"  127.0.0.1:{server.port}/ ")
    wait_text(agent, "Choose a workspace")
    assert "sam@example.com belongs to more than one workspace." in agent.wd.execute(
        "return document.body.innerText")
    agent.wd.click('[aria-label="Your workspaces"] li:nth-child(2) button')
    agent.wd.wait_for("return document.activeElement && document.activeElement.id === 'mfa-code'")
    agent.wd.type_text("#mfa-code", "123456")
    agent.wd.click('button[type="submit"]')
    wait_text(agent, "Sign out")

    register = server.requests("register")
    assert [r.status for r in register] == [409, 401, 200]
    assert not [r.errors for r in server.requests() if r.errors]
    assert register[0].member_order == ["email", "password", "hostname", "os", "agentVersion"]
    assert register[0].json["password"] == "s3cret pass"
    assert register[1].json["tenantSlug"] == "globex"
    assert register[2].member_order == ["mfaToken", "mfaCode", "hostname", "os", "agentVersion"]
    (issued,) = server.agents.values()
    config = wait_until(lambda: settings(agent).get("session"), what="the stored session")
    assert "apiToken" not in config
    assert config["serverUrl"] == origin and config["tenantSlug"] == "globex"
    assert issued.token not in (agent.data_dir / "agent-config.json").read_text()
    assert settings(agent)["lastLogin"] == {"email": "sam@example.com", "serverUrl": origin}

    # The user signs out: lastLogin and session are gone, the server hears of it.
    agent.wd.click('button[aria-label="Sign out"]')
    agent.wd.wait_for("return !!document.getElementById('agent-email')")
    wait_until(lambda: not {"lastLogin", "session"} & set(settings(agent)), what="lastLogin and session removed")
    assert agent.wd.execute("return document.getElementById('agent-email').value") == ""
    assert agent.wd.execute("return document.getElementById('login-error')") is None
    (logout,) = wait_until(lambda: server.requests("logout"), what="the logout call")
    assert logout.header("authorization") == f"Bearer {issued.token}"


def test_token_in_secret_service_restore_online_then_refused(keyring, start_agent, server, tmp_path):
    origin = f"https://127.0.0.1:{server.port}"
    bus = {"DBUS_SESSION_BUS_ADDRESS": keyring["DBUS_SESSION_BUS_ADDRESS"]}
    agent = start_agent(home=tmp_path / "home", extra_env=bus, capabilities=INSECURE)
    try:
        agent.wd.invoke("load_agent_token")
    except ScriptError as refused:
        if "not managed" in str(refused):
            pytest.skip("the agent does not manage its token vault yet")
        raise

    sign_in(agent, "ana@example.com", "correct horse", server_text=f"127.0.0.1:{server.port}")
    wait_text(agent, "Sign out")
    (issued,) = server.agents.values()
    # The token is in the Secret Service and nowhere in the settings file.
    assert wait_until(lambda: stored_token(keyring), what="the token in the Secret Service") == issued.token
    assert "Secure credential storage is unavailable" not in agent.wd.execute("return document.body.innerText")
    wait_until(lambda: settings(agent).get("session"), what="the stored session")
    assert issued.token not in (agent.data_dir / "agent-config.json").read_text()

    # Restart: the session is checked with the server and restored online.
    server.clear_requests()
    agent = restart(agent, start_agent, bus)
    wait_text(agent, "Online")
    (beat,) = server.requests("heartbeat")
    assert beat.status == 200 and beat.header("authorization") == f"Bearer {issued.token}"
    assert beat.header("x-tenant-id") == "t-acme" and beat.json == {"agentId": issued.agent_id, "status": "online"}

    # Next start: a 403 whose body never ends; the restore gives up within its 10 s, offline.
    server.script("heartbeat", status=403, stall_body=True,
                  body={"error": {"code": "USER_INACTIVE", "message": "x" * 4096}})
    agent = restart(agent, start_agent, bus)
    stalled = wait_until(lambda: [r for r in server.requests("heartbeat") if r.status == 403], deadline=20,
                         what="the stalled session check")[0]
    assert stalled.status == 403
    wait_text(agent, "Offline", deadline=20)  # without the body's time limit: the restore screen for good
    assert "Sign out" in agent.wd.execute("return document.body.innerText")

    # Next start: the server refuses the token; the sign-in screen says why, prefilled.
    server.script("heartbeat", status=401, body={"error": {"code": "UNAUTHORIZED"}})
    agent = restart(agent, start_agent, bus)
    agent.wd.wait_for("return !!document.getElementById('login-error')", deadline=20)
    assert agent.wd.text("#login-error") == ENDED
    assert agent.wd.execute("return document.getElementById('agent-email').value") == "ana@example.com"
    assert f"Server: {origin}" in agent.wd.execute("return document.body.innerText")
    wait_until(lambda: "session" not in settings(agent), what="the session removed")
    assert settings(agent)["lastLogin"] == {"email": "ana@example.com", "serverUrl": origin}
    wait_until(lambda: stored_token(keyring) == "", what="the token cleared")
