#!/usr/bin/env bash
# The standalone's window on Kelvo's own JACK client, used as a user would
# under a virtual display (xdotool): the Options menu's "Reset to default
# state" replaces the processor and the JACK client plays the new one
# (A4 into midi_in: an octave lower on "Acid Patch", at 440 Hz after the
# reset to Init); "Load a saved state..." refuses a FIFO with a message and
# restores a state file (written by kelvo-render, the second argument);
# "Save current state..." writes one; SIGTERM with the Audio/MIDI Settings
# dialog open ends Kelvo cleanly. Skips (exit 77) without jackd, xvfb-run, xdotool or python3.
set -u
app=$(realpath "$1")
render=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
for tool in jackd jack_lsp jack_connect jack_midiseq jack_rec xvfb-run xdotool python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "window: skipped: $tool is not installed (apt-get install jackd2 xvfb xdotool python3)"
        exit 77
    fi
done
if [ -z "${KELVO_UNDER_XVFB:-}" ]; then
    KELVO_UNDER_XVFB=1 exec xvfb-run -a -s '-screen 0 1400x1000x24' bash "$0" "$@"
fi

source "$(dirname "$(realpath "$0")")/test_support.sh"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="kelvo-window-$$"
unset NSM_URL
mkdir -p "$HOME"
cd "$work"

setsid jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 > jackd.log 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
if ! jack_lsp > /dev/null 2>&1; then
    echo "window: skipped: jackd -d dummy does not start here ($(tail -n 1 jackd.log))"
    exit 77
fi

"$app" --preset "Acid Patch" > app.log 2>&1 &
app_pid=$!
for _ in $(seq 60); do jack_lsp 2>/dev/null | grep -qx 'Kelvo:midi_in' && break; sleep 0.25; done
window=""
for _ in $(seq 40); do window=$(xdotool search --name '^Kelvo' 2>/dev/null | head -n 1); [ -n "$window" ] && break; sleep 0.25; done
check "the window opens and Kelvo's JACK client is up" "[ -n '$window' ] && jack_lsp | grep -qx Kelvo:midi_in"
eval "$(xdotool getwindowgeometry --shell "$window")"
sleep 1

setsid jack_midiseq seq 48000 0 69 40000 > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -qx 'seq:out' && break; sleep 0.2; done
jack_connect seq:out Kelvo:midi_in
sleep 0.5
pitch_of() { # wav file
    timeout 10 jack_rec -f "$1" -d 2 Kelvo:out_1 Kelvo:out_2 > /dev/null 2>&1
    python3 "$here/measure_pitch.py" "$1" | cut -d' ' -f2
}
near() { python3 -c "import sys; sys.exit(0 if abs($1 - $2) < $2 * 0.02 else 1)"; }

before=$(pitch_of before.wav)
echo "     A4 on \"Acid Patch\" (VCO 1 an octave down): $before Hz"
check "A4 on \"Acid Patch\" sounds an octave down (220 Hz)" "near $before 220"

# Options (the title bar's button), then its last item.
options() { # offset of the item below the button
    xdotool mousemove $((X + 30)) $((Y + 12)) click 1
    sleep 1
    xdotool mousemove $((X + 121)) $((Y + $1)) click 1
    sleep 2
}
options 108 # Reset to default state
after=$(pitch_of after.wav)
echo "     A4 after Options > Reset to default state: $after Hz"
check "after \"Reset to default state\" the JACK client plays the new processor (Init, 440 Hz)" "near $after 440"

# Options > Load a saved state... and Save current state...: the path is
# typed into the framework's file dialog's "file:" box; Return goes to its
# folder and leaves the name in the box, and a second Return chooses it.
choose_file() { # menu item offset, path
    options "$1"
    xdotool mousemove $((X + 605)) $((Y + 624)) click 1
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    xdotool key Return
    sleep 1
    xdotool key Return
    sleep 2
}
mkfifo pipe.state
choose_file 75 "$work/pipe.state" # Load a saved state...
check "loading a FIFO as a state: refused with a message, Kelvo does not hang" \
    "grep -q 'cannot read state file .*pipe.state: .*FIFO' app.log && xdotool search --name 'Error whilst loading' > /dev/null"
xdotool key Return # the message box's OK
sleep 1
choose_file 53 "$work/saved.state" # Save current state...
check "Save current state writes a state file" "[ \"\$(head -c 4 saved.state)\" = 'VC2!' ] && ! ls -A | grep -q '\.tmp\$'"
"$render" --quiet --preset "Acid Patch" --tail 0 --save-state acid.state --out acid.wav
choose_file 75 "$work/acid.state"
loaded=$(pitch_of loaded.wav)
echo "     A4 after loading a state saved on \"Acid Patch\": $loaded Hz"
check "Load a saved state restores the sound (220 Hz again)" "near $loaded 220"

options 23 # Audio/MIDI Settings...
check "the Audio/MIDI Settings dialog opens" "xdotool search --name 'Audio/MIDI Settings' > /dev/null"
kill -TERM "$app_pid"
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app_pid" 2>/dev/null; then code=running; else wait "$app_pid"; code=$?; fi
check "SIGTERM with the settings dialog open ends Kelvo cleanly (exit 0, was $code)" "[ '$code' = 0 ]"

[ "$failures" -eq 0 ] || tail -n 15 app.log | sed 's/^/     | /'
[ "$failures" -eq 0 ] && echo "window: all checks passed"
[ "$failures" -eq 0 ]
