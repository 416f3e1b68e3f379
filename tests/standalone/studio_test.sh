#!/usr/bin/env bash
# The standalone from a studio's side, with no display: its command line
# (answers and refusals), --headless without a display stopping on
# signals, and on a JACK server with the dummy driver its own client: the
# name it is given, out_1/out_2/midi_in, no connection unless --connect,
# notes sent into midi_in coming out at their pitch and on their frame
# (with kelvo_jack_probe and kelvo-render, the second and third
# arguments), a server that goes away and comes back. Installs jackd2 when run as root and it is missing;
# otherwise skips the JACK part saying why (exit 77 if nothing else ran).
set -u
app=$(realpath "$1")
probe=${2:+$(realpath "$2")}
render=${3:+$(realpath "$3")}
here=$(dirname "$(realpath "$0")")
source "$(dirname "$(realpath "$0")")/test_support.sh"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" JACK_NO_AUDIO_RESERVATION=1
unset DISPLAY WAYLAND_DISPLAY NSM_URL
mkdir -p "$HOME"
cd "$work"

# --- The command line, answered before anything else starts -------------
"$app" --help > help.txt 2> help.err
check "--help exits 0 with nothing on stderr" "[ $? -eq 0 ] && [ ! -s help.err ]"
for option in --help --version --headless --jack-name --connect --preset --state --scl --kbm; do
    check "--help lists $option on a line of its own" "[ \$(grep -c -- '^  $option ' help.txt) -eq 1 ]"
done
"$app" --version > version.txt 2>&1
check "--version prints the version" "[ $? -eq 0 ] && grep -Eq '^kelvo [0-9]+\\.[0-9]+\\.[0-9]+\$' version.txt"

# name | arguments (split on spaces)
bad_command_lines=(
    "unknown option|--bogus"
    "unknown short option|-x"
    "a word that is no option|song.mid"
    "--jack-name without a value|--jack-name"
    "--jack-name empty|--jack-name="
    "--jack-name with a colon|--jack-name a:b"
    "--jack-name too long|--jack-name $(printf 'k%.0s' $(seq 64))"
    "--preset without a value|--preset"
    "--state without a value|--state"
    "--preset and --state together|--preset 3 --state x.state"
    "--preset given twice|--preset 3 --preset 4"
    "--scl of the wrong kind|--scl tuning.txt"
    "--kbm of the wrong kind|--kbm tuning.scl"
    "a flag with a value|--headless=yes"
    "--help after an unknown option|--nope --help"
)
for case in "${bad_command_lines[@]}"; do
    IFS='|' read -r name arguments <<< "$case"
    # shellcheck disable=SC2086
    timeout 10 "$app" $arguments > out.txt 2> err.txt
    code=$?
    check "refused ($name): exit 2, one line on stderr, nothing on stdout" \
        "[ $code -eq 2 ] && [ \$(wc -l < err.txt) -eq 1 ] && [ ! -s out.txt ]"
done

# Files that cannot be loaded end the start with one line and exit 1,
# before a window, a display or a device is needed.
printf 'not a state' > garbage.state
printf 'not a preset' > garbage.kelvopreset
mkfifo fifo.state
printf 'two pitches announced\n2\n100.0\n' > short.scl
# name | arguments
bad_files=(
    "missing state file|--headless --state missing.state"
    "state file that is no state|--headless --state garbage.state"
    "FIFO as state file|--headless --state fifo.state"
    "missing preset file|--headless --preset missing.kelvopreset"
    "preset file that is no preset|--headless --preset garbage.kelvopreset"
    "unknown preset name|--headless --preset NoSuchSound"
    "preset number out of range|--headless --preset 24"
    "unreadable scale|--headless --scl short.scl"
    "missing mapping|--headless --kbm missing.kbm"
)
for case in "${bad_files[@]}"; do
    IFS='|' read -r name arguments <<< "$case"
    # shellcheck disable=SC2086
    JACK_DEFAULT_SERVER="kelvo-absent-$$" timeout 20 "$app" $arguments > out.txt 2> err.txt
    code=$?
    check "refused ($name): exit 1, one line on stderr" "[ $code -eq 1 ] && [ \$(wc -l < err.txt) -eq 1 ]"
done
timeout 10 "$app" --preset 3 > out.txt 2> err.txt
check "the window without a display: one line, exit 1, no crash" "[ $? -eq 1 ] && [ \$(wc -l < err.txt) -eq 1 ] && grep -q -- --headless err.txt"

# Starts the app in its own process group; sets app_pid.
start_app() { # log file, arguments...
    local log=$1
    shift
    setsid "$app" "$@" > "$log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
}
# Waits up to ten seconds for a child process to end; sets code to its
# exit code, or to "running".
wait_exit() {
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$1" 2>/dev/null; then code=running; else wait "$1"; code=$?; fi
}

# --- Headless without a display or a JACK server -------------------------
export JACK_DEFAULT_SERVER="kelvo-absent-$$"
for signal in TERM INT; do
    start_app headless-$signal.log --headless --preset "Init"
    sleep 3
    check "headless without a display runs (SIG$signal case)" "kill -0 $app_pid 2>/dev/null"
    kill -"$signal" "$app_pid"
    wait_exit "$app_pid"
    check "headless stops cleanly on SIG$signal (exit 0)" "[ '$code' = 0 ] && grep -q 'stopping on SIG$signal' headless-$signal.log"
done

# --- On a JACK server -----------------------------------------------------
if ! command -v jackd > /dev/null && [ "$(id -u)" -eq 0 ] && command -v apt-get > /dev/null; then
    apt-get update -qq > /dev/null 2>&1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends jackd2 > /dev/null 2>&1
fi
for tool in jackd jack_lsp jack_connect jack_midiseq jack_rec python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "studio: skipped the JACK part: $tool is not installed (apt-get install jackd2 python3)"
        [ "$failures" -eq 0 ] || exit 1
        exit 77
    fi
done

export JACK_DEFAULT_SERVER="kelvo-studio-$$"
start_jackd() {
    setsid jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 > jackd.log 2>&1 &
    jackd_pid=$!
    pids+=("$jackd_pid")
    for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && return 0; sleep 0.2; done
    return 1
}
if ! start_jackd; then
    echo "studio: skipped the JACK part: jackd -d dummy does not start here ($(tail -n 1 jackd.log))"
    [ "$failures" -eq 0 ] || exit 1
    exit 77
fi
# Waits up to 30 s for a port to appear (or, with "gone", to disappear).
wait_port() { # port [gone]
    for _ in $(seq 150); do
        if jack_lsp 2>/dev/null | grep -qx "$1"; then [ -z "${2:-}" ] && return 0; else [ -n "${2:-}" ] && return 0; fi
        sleep 0.2
    done
    return 1
}

start_app studio.log --headless --jack-name "Studio Synth" --preset Init
studio_pid=$app_pid
wait_port "Studio Synth:midi_in"
check "--jack-name: midi_in registered under the given name" "jack_lsp | grep -qx 'Studio Synth:midi_in'"
check "--jack-name: out_1 and out_2 registered" "jack_lsp | grep -qx 'Studio Synth:out_1' && jack_lsp | grep -qx 'Studio Synth:out_2'"
check "headless prints the ports it opened" "grep -q 'Studio Synth:out_1, Studio Synth:out_2, Studio Synth:midi_in' studio.log"
check "without --connect nothing is connected" "[ -z \"\$(jack_lsp -c 'Studio Synth:out_1' | grep '^ ')\" ]"

# Silence before any note, then A4 (note 69, 440 Hz) held for most of each second.
timeout 10 jack_rec -f before.wav -d 1 "Studio Synth:out_1" "Studio Synth:out_2" > /dev/null 2>&1
read -r rms_before _ < <(python3 "$here/measure_pitch.py" before.wav)
check "silent before a note (RMS $rms_before)" "python3 -c 'import sys; sys.exit(0 if $rms_before < 1e-4 else 1)'"

setsid jack_midiseq seq 48000 0 69 40000 > /dev/null 2>&1 &
pids+=($!)
wait_port "seq:out"
jack_connect seq:out "Studio Synth:midi_in"
sleep 0.5
timeout 10 jack_rec -f note.wav -d 2 "Studio Synth:out_1" "Studio Synth:out_2" > /dev/null 2>&1
read -r rms pitch < <(python3 "$here/measure_pitch.py" note.wav)
echo "     A4 into midi_in: RMS $rms, pitch $pitch Hz"
check "a note into midi_in sounds on the outputs" "python3 -c 'import sys; sys.exit(0 if $rms > 0.01 else 1)'"
check "the note sounds at its pitch (440 Hz within 1 %)" "python3 -c 'import sys; sys.exit(0 if abs($pitch - 440) < 4.4 else 1)'"

# Sample accuracy: two identical notes sent at frames that sit at
# different places within a period (229 and 73 of 256) start sounding the
# same number of frames after their events; a MIDI path that played events
# at the start of their period would part them by 156 frames. A dry sound
# (no reverb, 1 ms attack and release) leaves silence between the notes.
if [ -n "$probe" ] && [ -n "$render" ]; then
    "$render" --quiet --preset Init --set rmix=0 --set e1a=0.001 --set e1r=0.001 --tail 0 --save-state dry.state --out dry.wav
    start_app frames.log --headless --jack-name Frames --state dry.state
    wait_port "Frames:midi_in"
    # Note on and off of A4 at 24037 and 48201 (each 2000 frames long).
    "$probe" Frames 1.5 frames.f32 24037:904564 26037:804500 48201:904564 50201:804500 > probe.txt 2> probe.err || sed "s/^/     probe: /" probe.err
    python3 - frames.f32 "$(cut -d' ' -f2 probe.txt)" > frames.txt << 'PYTHON'
import array, sys
samples = array.array("f")
with open(sys.argv[1], "rb") as f:
    samples.frombytes(f.read())
period = int(sys.argv[2])
def onset(after):
    return next(i for i in range(after, len(samples)) if abs(samples[i]) > 1e-4)
delays = [onset(e - period) - e for e in (24037, 48201)]
print(delays[0], delays[1], period)
PYTHON
    read -r delay1 delay2 period < frames.txt
    echo "     notes at frames 24037 and 48201 start sounding $delay1 and $delay2 frames later (period $period)"
    check "notes sound on their own frame within the period" "[ -n '$delay2' ] && [ \$(( delay1 - delay2 )) -le 2 ] && [ \$(( delay2 - delay1 )) -le 2 ]"
    # A period of JACK's own (the probe is run before and after Kelvo, or
    # the loop is cut a period late) and the first few samples of the
    # attack below the threshold.
    check "and within a period and a few samples of their event" "[ -n '$delay2' ] && [ $delay1 -ge 0 ] && [ $delay1 -le \$(( period + 16 )) ]"
    kill -TERM "$app_pid"
    wait_exit "$app_pid"
else
    echo "     (sample accuracy not checked: give kelvo_jack_probe and kelvo-render as arguments)"
fi

# The server goes away and comes back: Kelvo keeps running and returns.
kill -- -"$jackd_pid"
for _ in $(seq 50); do grep -q 'JACK server went away' studio.log && break; sleep 0.2; done
check "a server that goes away is reported" "grep -q 'JACK server went away' studio.log"
check "Kelvo keeps running without its server" "kill -0 $studio_pid 2>/dev/null"
# The same name again only once the old server has left the registry.
for _ in $(seq 50); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.2; done
start_jackd
check "Kelvo reconnects when a server is back" "wait_port 'Studio Synth:midi_in' && grep -q 'reconnected' studio.log"

kill -TERM "$studio_pid"
wait_exit "$studio_pid"
check "headless on JACK stops cleanly on SIGTERM (exit 0)" "[ '$code' = 0 ]"
check "its ports go with it" "wait_port 'Studio Synth:midi_in' gone"

# --scl and --kbm tune the running synth: in 19 equal steps with A4 at
# 440 Hz, the key above A4 sounds 440 * 2^(1/19) = 456.35 Hz (466.16 Hz
# in twelve steps).
printf '! 19-tone equal\n19 tones\n19\n' > edo19.scl
awk 'BEGIN { for (step = 1; step <= 19; ++step) printf "%.5f\n", step * 1200 / 19 }' >> edo19.scl
printf '0\n0\n127\n60\n69\n440.0\n0\n' > a440.kbm
start_app tuned.log --headless --jack-name Tuned --preset Init --scl edo19.scl --kbm a440.kbm
tuned_pid=$app_pid
wait_port "Tuned:midi_in"
setsid jack_midiseq seq19 48000 0 70 40000 > /dev/null 2>&1 &
pids+=($!)
wait_port "seq19:out"
jack_connect seq19:out Tuned:midi_in
sleep 0.5
timeout 10 jack_rec -f tuned.wav -d 2 Tuned:out_1 Tuned:out_2 > /dev/null 2>&1
read -r _ tuned_pitch < <(python3 "$here/measure_pitch.py" tuned.wav)
echo "     the key above A4 with --scl edo19.scl --kbm a440.kbm: $tuned_pitch Hz"
check "--scl and --kbm tune the synth (456.35 Hz within 0.5 %)" "python3 -c 'import sys; sys.exit(0 if abs($tuned_pitch - 456.35) < 2.3 else 1)'"
kill -TERM "$tuned_pid"
wait_exit "$tuned_pid"

# --connect connects the outputs to the playback ports, and only those.
start_app connect.log --headless --connect
wait_port "Kelvo:midi_in"
check "--connect: out_1 to system:playback_1" "jack_lsp -c Kelvo:out_1 | grep -qx '   system:playback_1'"
check "--connect: out_2 to system:playback_2" "jack_lsp -c Kelvo:out_2 | grep -qx '   system:playback_2'"
check "--connect leaves midi_in alone" "[ -z \"\$(jack_lsp -c Kelvo:midi_in | grep '^ ')\" ]"
kill -INT "$app_pid"
wait_exit "$app_pid"
check "stops on SIGINT (exit 0)" "[ '$code' = 0 ]"

[ "$failures" -eq 0 ] && echo "studio: all checks passed"
[ "$failures" -eq 0 ]
