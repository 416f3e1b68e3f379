#!/usr/bin/env bash
# The standalone in a session manager's session, driven by a fake server
# (fake_nsm_server.py, with kelvo_jack_probe, the second argument, to
# change the sound) over UDP on loopback, on a JACK server with the dummy
# driver: headless, then with its window under a virtual display (show and
# hide). Also NSM_URL pointing nowhere or at no address: Kelvo says so and
# starts on its own. Skips (exit 77) when jackd or python3 is missing.
set -u
app=$(realpath "$1")
probe=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
source "$(dirname "$(realpath "$0")")/test_support.sh"
for tool in jackd jack_lsp jack_connect python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "nsm: skipped: $tool is not installed (apt-get install jackd2 python3)"
        exit 77
    fi
done

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="kelvo-nsm-$$"
unset NSM_URL
mkdir -p "$HOME"
cd "$work"

setsid jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 > jackd.log 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
if ! jack_lsp > /dev/null 2>&1; then
    echo "nsm: skipped: jackd -d dummy does not start here ($(tail -n 1 jackd.log))"
    exit 77
fi

echo "-- headless in a session"
(unset DISPLAY WAYLAND_DISPLAY; python3 "$here/fake_nsm_server.py" "$app" "$work" "$probe") || failures=$((failures + 1))
if command -v xvfb-run > /dev/null; then
    echo "-- with its window in a session"
    python3 "$here/fake_nsm_server.py" "$app" "$work" "$probe" --gui || failures=$((failures + 1))
else
    echo "     (the window part skipped: xvfb-run is not installed)"
fi

# NSM_URL pointing nowhere, or not an address at all: Kelvo says so and
# starts as it would without a session manager.
unused_port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for url in "osc.udp://127.0.0.1:$unused_port/" "not a url"; do
    (unset DISPLAY WAYLAND_DISPLAY; NSM_URL="$url" exec setsid "$app" --headless > nowhere.log 2>&1) &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 60); do jack_lsp 2>/dev/null | grep -qx 'Kelvo:midi_in' && break; sleep 0.2; done
    check "NSM_URL \"$url\": Kelvo starts on its own" "jack_lsp | grep -qx 'Kelvo:midi_in'"
    check "NSM_URL \"$url\": it says why" "grep -q 'without' nowhere.log"
    kill -TERM "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    check "NSM_URL \"$url\": stops on SIGTERM" "! kill -0 $pid 2>/dev/null"
    for _ in $(seq 25); do jack_lsp 2>/dev/null | grep -qx 'Kelvo:midi_in' || break; sleep 0.2; done
done

[ "$failures" -eq 0 ] && echo "nsm: all checks passed"
[ "$failures" -eq 0 ]
