#!/usr/bin/env bash
# The standalone app under a virtual display: with a JACK server running
# (dummy driver, no sound card) it plays through its own JACK client, whose
# output ports and MIDI input appear in the server's port list; with no
# server it still starts. Its
# settings go to $XDG_CONFIG_HOME/Kelvo. Installs jackd2 and xvfb when run
# as root and they are missing; otherwise says in one line why it skipped
# (exit 77).
set -u
app=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/test_support.sh"

if ! command -v jackd > /dev/null || ! command -v jack_lsp > /dev/null || ! command -v xvfb-run > /dev/null; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get > /dev/null; then
        apt-get update -qq > /dev/null 2>&1
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends jackd2 xvfb xauth > /dev/null 2>&1
    fi
fi
for tool in jackd jack_lsp xvfb-run; do
    if ! command -v "$tool" > /dev/null; then
        echo "standalone_jack: skipped: $tool is not installed (apt-get install jackd2 xvfb)"
        exit 77
    fi
done

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME"
cd "$work"

# Starts the app under its own virtual display, in its own process group.
start_app() { # log file
    setsid xvfb-run -a -s '-screen 0 1400x1000x24' "$app" > "$1" 2>&1 &
    pids+=($!)
    app_group=$!
}

# Without a JACK server: the app starts and keeps running.
export JACK_DEFAULT_SERVER="kelvo-absent-$$"
start_app no-jack.log
sleep 6
check "starts without a JACK server" "kill -0 $app_group 2>/dev/null"
check "settings folder under XDG_CONFIG_HOME" "[ -d '$XDG_CONFIG_HOME/Kelvo' ]"
kill -- -"$app_group" 2>/dev/null
sleep 1

# With a JACK server on the dummy driver.
export JACK_DEFAULT_SERVER="kelvo-test-$$"
setsid jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 > jackd.log 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
if ! jack_lsp > /dev/null 2>&1; then
    echo "standalone_jack: skipped the JACK part: jackd -d dummy does not start here ($(tail -n 1 jackd.log))"
    [ "$failures" -eq 0 ] || exit 1
    exit 77
fi

start_app jack.log
ports=""
for _ in $(seq 60); do
    ports=$(jack_lsp 2>/dev/null | grep -i '^kelvo:' || true)
    [ -n "$ports" ] && break
    sleep 0.5
done
echo "$ports" | sed 's/^/     port: /'
check "Kelvo's output ports appear in jack_lsp" "[ \$(echo \"\$ports\" | grep -c .) -ge 2 ]"
check "Kelvo's JACK client has a MIDI input, midi_in" "echo \"\$ports\" | grep -qx 'Kelvo:midi_in'"
check "the app is still running on JACK" "kill -0 $app_group 2>/dev/null"

[ "$failures" -eq 0 ] && echo "standalone_jack: all checks passed"
[ "$failures" -eq 0 ]
