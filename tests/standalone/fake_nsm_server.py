#!/usr/bin/env python3
"""A small stand-in for a session manager's server, to drive Kelvo through
the NSM protocol over UDP on loopback: announce, open with a client id,
save writing the file, dirty after a change, clean after a save, show and
hide, a corrupt state file, an unwritable path, hostile datagrams, SIGTERM.

usage: fake_nsm_server.py KELVO_APP WORK_FOLDER PROBE [--gui]
(PROBE: kelvo_jack_probe, which sends a program change to change the sound)
Prints "ok   ..." or "FAIL ..." per check; exits 1 if any check failed."""
import os
import signal
import socket
import struct
import subprocess
import sys
import time

app, work, probe = sys.argv[1], sys.argv[2], sys.argv[3]
gui = "--gui" in sys.argv
failures = 0


def check(name, condition):
    global failures
    print(("ok   " if condition else "FAIL ") + name, flush=True)
    if not condition:
        failures += 1


# --- OSC, as much as the test needs -------------------------------------
def pad(data):
    return data + b"\0" * (4 - len(data) % 4)


def encode(path, *args):
    tags, body = ",", b""
    for a in args:
        if isinstance(a, int):
            tags += "i"
            body += struct.pack(">i", a)
        else:
            tags += "s"
            body += pad(a.encode())
    return pad(path.encode()) + pad(tags.encode()) + body


def decode(data):
    def string(at):
        end = data.index(b"\0", at)
        return data[at:end].decode(), (end + 4) & ~3
    path, at = string(0)
    tags, at = string(at)
    args = []
    for t in tags[1:]:
        if t == "s":
            value, at = string(at)
        elif t == "i":
            value, at = struct.unpack(">i", data[at:at + 4])[0], at + 4
        else:
            raise ValueError("type " + t)
        args.append(value)
    return path, args


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
url = "osc.udp://127.0.0.1:%d/" % sock.getsockname()[1]
client_address = None
received = []  # every message from Kelvo, in order


def wait_for(path, first_arg=None, seconds=8.0):
    """The first message with this path (and first argument) not yet taken."""
    global client_address
    deadline = time.time() + seconds
    while True:
        for i, (p, a, sender) in enumerate(received):
            if p == path and (first_arg is None or (a and a[0] == first_arg)):
                del received[i]
                return a, sender
        left = deadline - time.time()
        if left <= 0:
            return None, None
        sock.settimeout(left)
        try:
            data, sender = sock.recvfrom(65536)
        except socket.timeout:
            return None, None
        try:
            p, a = decode(data)
        except Exception:
            continue
        received.append((p, a, sender))


def send(path, *args):
    sock.sendto(encode(path, *args), client_address)


def jack_ports():
    return subprocess.run(["jack_lsp"], capture_output=True, text=True).stdout.split("\n")


env = dict(os.environ, NSM_URL=url)
command = ([] if not gui else ["xvfb-run", "-a", "-s", "-screen 0 1400x1000x24"]) + [app] + ([] if gui else ["--headless"])
log = open(os.path.join(work, "kelvo-nsm%s.log" % ("-gui" if gui else "")), "w")
kelvo = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)

try:
    args, client_address = wait_for("/nsm/server/announce", seconds=20)
    check("announce arrives", args is not None)
    if args is None:
        sys.exit(1)
    check("announce: name, capabilities, executable, API 1.x, pid",
          len(args) == 6 and args[0] == "Kelvo" and ":switch:" in args[1] and ":dirty:" in args[1]
          and args[2] == "Kelvo" and args[3] == 1 and (args[5] == kelvo.pid or (gui and args[5] > 0)))
    check("announce offers optional-gui exactly when there is a window", (":optional-gui:" in args[1]) == gui)
    sock.sendto(encode("/reply", "/nsm/server/announce", "welcome", "fake server", ":server-control:"), client_address)

    # Not named before the session says how.
    time.sleep(1)
    check("no JACK client before open", not any(p.startswith("Kelvo") for p in jack_ports()))

    session = os.path.join(work, "session-gui" if gui else "session")
    client_id = "Kelvo.nTEST" + ("G" if gui else "H")
    send("/nsm/client/open", session, "Test Session", client_id)
    args, sender = wait_for("/reply", "/nsm/client/open")
    check("open is answered with /reply", args is not None)
    check("replies come from the socket the announce came from", sender == client_address)
    deadline = time.time() + 8
    while time.time() < deadline and client_id + ":midi_in" not in jack_ports():
        time.sleep(0.2)
    check("the JACK client is named with the client id", client_id + ":midi_in" in jack_ports())
    state = os.path.join(session, "Kelvo.state")
    check("a new session writes nothing before save", not os.path.exists(state))

    send("/nsm/client/save")
    args, _ = wait_for("/reply", "/nsm/client/save")
    check("save is answered with /reply", args is not None)
    check("save writes the state file", os.path.isfile(state) and open(state, "rb").read(4) == b"VC2!")
    check("no temporary file is left", not [f for f in os.listdir(session) if f.endswith(".tmp")])

    # A change: a connection made to one of Kelvo's ports.
    wait_for("/nsm/client/is_clean", seconds=1)
    subprocess.run(["jack_connect", client_id + ":out_1", "system:playback_1"])
    args, _ = wait_for("/nsm/client/is_dirty", seconds=5)
    check("is_dirty after a change of routes", args is not None)
    send("/nsm/client/save")
    wait_for("/reply", "/nsm/client/save")
    args, _ = wait_for("/nsm/client/is_clean", seconds=5)
    check("is_clean after save", args is not None)

    # A change of sound: a program change into midi_in, sent once the
    # probe's connection (itself a change of routes) has been saved.
    go = os.path.join(work, "go" + ("-gui" if gui else ""))
    # The probe stays connected until it is ended, so its leaving cannot
    # be what makes the session dirty.
    sender = subprocess.Popen([probe, client_id, "60", "/dev/null", "--after", go, "2400:c003"], stdout=subprocess.DEVNULL)
    args, _ = wait_for("/nsm/client/is_dirty", seconds=10)
    send("/nsm/client/save")
    wait_for("/reply", "/nsm/client/save")
    args, _ = wait_for("/nsm/client/is_clean", seconds=5)
    check("is_clean after saving the probe's connection", args is not None)
    open(go, "w").close()
    args, _ = wait_for("/nsm/client/is_dirty", seconds=10)
    check("is_dirty after a change of sound (program change 3)", args is not None)
    sender.terminate()
    sender.wait(20)
    send("/nsm/client/save")
    wait_for("/reply", "/nsm/client/save")
    args, _ = wait_for("/nsm/client/is_clean", seconds=5)
    check("is_clean after save", args is not None)

    if gui:
        send("/nsm/client/hide_optional_gui")
        args, _ = wait_for("/nsm/client/gui_is_hidden", seconds=5)
        check("hide_optional_gui: gui_is_hidden", args is not None)
        send("/nsm/client/show_optional_gui")
        args, _ = wait_for("/nsm/client/gui_is_shown", seconds=5)
        check("show_optional_gui: gui_is_shown", args is not None)

    # Hostile datagrams and messages of the wrong shape change nothing
    # (hundreds of random ones: liblo alone crashes on some).
    for junk in [b"", b"\0", b"/nsm/client/open\0\0\0\0,sss\0\0\0\0", os.urandom(512), b"#bundle\0" + os.urandom(64),
                 encode("/nsm/client/open", 1, 2, 3), encode("/nsm/client/open", "x" * 9000, "y", "z"),
                 encode("/nsm/client/save", "extra"), encode("/reply", 5), encode("/some/thing/else", "a")] \
            + [b"/" + os.urandom(n % 700) for n in range(1, 400)] + [os.urandom(n % 700) for n in range(1, 400)]:
        sock.sendto(junk, client_address)
    # A burst can fill the socket's buffer, and UDP then drops what
    # follows: the save is asked again until it is answered.
    for attempt in range(10):
        send("/nsm/client/save")
        args, _ = wait_for("/reply", "/nsm/client/save", seconds=3)
        if args is not None:
            break
    check("after hostile datagrams Kelvo still runs and answers", args is not None and kelvo.poll() is None)

    # A path Kelvo cannot create or write is refused; the session goes on.
    send("/nsm/client/open", "/proc/kelvo-session", "Nowhere", client_id)
    args, _ = wait_for("/error", "/nsm/client/open")
    check("an open path Kelvo cannot write: /error", args is not None and len(args) == 3 and args[1] < 0)
    send("/nsm/client/open", "relative/path", "Nowhere", client_id)
    args, _ = wait_for("/error", "/nsm/client/open")
    check("a relative open path: /error", args is not None)
    send("/nsm/client/save")
    args, _ = wait_for("/reply", "/nsm/client/save")
    check("the session open before still saves", args is not None and os.path.isfile(state))

    # A corrupt state file: Init plays, the file is kept until a save.
    broken = os.path.join(work, "session-broken" + ("-gui" if gui else ""))
    os.makedirs(broken, exist_ok=True)
    broken_state = os.path.join(broken, "Kelvo.state")
    with open(broken_state, "wb") as f:
        f.write(b"this is not a state")
    # The switch capability: a second open, under another client id.
    switched_id = client_id + "S"
    send("/nsm/client/open", broken, "Broken", switched_id)
    args, _ = wait_for("/reply", "/nsm/client/open")
    check("a corrupt state file opens, saying so", args is not None and "not a Kelvo state" in args[1] and "kept until you save" in args[1])
    deadline = time.time() + 8
    while time.time() < deadline and switched_id + ":midi_in" not in jack_ports():
        time.sleep(0.2)
    ports = jack_ports()
    check("a second open renames the JACK client", switched_id + ":midi_in" in ports and client_id + ":midi_in" not in ports)
    time.sleep(1.5)
    check("the corrupt file is kept until a save", open(broken_state, "rb").read() == b"this is not a state")
    send("/nsm/client/save")
    wait_for("/reply", "/nsm/client/save")
    check("a save replaces it with a state", open(broken_state, "rb").read(4) == b"VC2!")

    # SIGTERM ends Kelvo at once.
    started = time.time()
    os.killpg(kelvo.pid, signal.SIGTERM) if not gui else os.kill(
        int(subprocess.run(["pgrep", "-P", str(kelvo.pid), "-x", "Kelvo"], capture_output=True, text=True).stdout.split()[0]), signal.SIGTERM)
    try:
        code = kelvo.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    check("SIGTERM ends Kelvo at once (exit 0 within 10 s)", code == 0)
finally:
    if kelvo.poll() is None:
        os.killpg(kelvo.pid, signal.SIGKILL)
    if failures:
        log.flush()
        print("     Kelvo's exit status: %s; the end of its log:" % kelvo.poll())
        with open(log.name, errors="replace") as f:
            for line in f.readlines()[-12:]:
                print("     | " + line.rstrip()[:160])
sys.exit(1 if failures else 0)
