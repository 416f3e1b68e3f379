#!/usr/bin/env bash
# kelvo-render from the outside: a good render writes a complete WAV, and
# every kind of bad input gives one line on stderr, a non-zero exit and no
# output file, not even a partial one.
set -u
render="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The user preset library lives here, never in the real home.
export XDG_DATA_HOME="$work/data"
library="$XDG_DATA_HOME/Kelvo/Presets"
failures=0

check() { # name, condition
    if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

"$render" --help > /dev/null || { echo "render_cli: cannot run $render"; exit 1; }

printf 'MThd\0\0\0\6\0\2\0\1\0\140' > type2.mid
printf 'not midi at all' > garbage.mid
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\4\0\377\57\0' > empty0.mid
printf '! 19-tone equal\n19 tones\n19\n' > edo19.scl
awk 'BEGIN { for (step = 1; step <= 19; ++step) printf "%.5f\n", step * 1200 / 19 }' >> edo19.scl
printf 'two pitches announced\n2\n100.0\n' > short.scl
printf 'ratio zero\n1\n0/1\n' > zero.scl
printf '0\n0\n127\n60\n69\n440.0\n0\n' > plain.kbm
printf '0\n0\n200\n60\n69\n440.0\n0\n' > keys.kbm
head -c 4096 /dev/urandom > noise.scl
cp plain.kbm wrongkind.scl
# Hostile MIDI files: each is refused for its own reason, at once.
printf 'MThd\0\0\0\6\0\0\0\1\0\0MTrk\0\0\0\4\0\377\57\0' > division0.mid
printf 'MThd\0\0\0\6\0\0\0\1\347\0MTrk\0\0\0\4\0\377\57\0' > smpte0.mid
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\14\0\377\121\0\0\220\74\144\0\377\57\0' > tempo0.mid
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\40\0\220\74\144' > truncated.mid
# The note-off 2^28 - 1 ticks after the note-on: 16 days at 120 BPM.
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\17\0\220\74\144\377\377\377\177\200\74\0\0\377\57\0' > far.mid
mkfifo fifo.mid fifo.wav
mkdir folder.wav
# Hostile state files, as the framework wraps a state block: "VC2!", the
# text's length (little-endian), the text, a zero byte.
state_block() {
    local n=$(( ${#1} + 1 ))
    printf 'VC2!'
    printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8 & 255)))\\x$(printf %02x $((n >> 16 & 255)))\\x00"
    printf '%s\0' "$1"
}
state_block '<!DOCTYPE Kelvo [<!ENTITY a "x&a;">]><Kelvo>&a;</Kelvo>' > entity.state
state_block "<Kelvo program=\"3\">$(printf '<a><!--</a>-->%.0s' $(seq 40000))</Kelvo>" > comments.state
state_block '<Kelvo program="3"><TUNING scl="two pitches&#10;2&#10;100.0&#10;" sclName="broken.scl" kbm="" kbmName=""/></Kelvo>' > badtuning.state
mkfifo fifo.state
ln -s /dev/zero zero.state
mkdir folder.scl

# name | arguments | words the message must hold (optional)
bad_cases=(
    "FIFO as MIDI file|--quiet --save-state side.state --out out.wav fifo.mid|a FIFO"
    "MIDI time division 0|--quiet --save-state side.state --out out.wav division0.mid|division is 0"
    "MIDI SMPTE time with 0 ticks per frame|--quiet --out out.wav smpte0.mid|0 ticks per frame"
    "MIDI tempo event of 0 bytes|--quiet --out out.wav tempo0.mid|byte 23 (track 1): a tempo event must hold 3 bytes"
    "truncated MIDI track|--quiet --out out.wav truncated.mid|the track claims 32 bytes"
    "MIDI event 2^28 ticks away|--quiet --save-preset side.kelvopreset --out out.wav far.mid|--max-length SECONDS"
    "WAV larger than the free space|--quiet --max-length 1e7 --rate 384000 --format float32 --out out.wav far.mid|free"
    "output to a device|--quiet --out /dev/zero|/dev/zero: it is a device"
    "output to a FIFO|--quiet --out fifo.wav|it is a FIFO"
    "output to a folder|--quiet --out folder.wav|it is a folder"
    "state file to a device|--quiet --save-state /dev/full --out out.wav|/dev/full: it is a device"
    "missing MIDI file|--quiet --tail 0.1 --out out.wav missing.mid"
    "unreadable MIDI file|--quiet --tail 0.1 --out out.wav garbage.mid"
    "MIDI file type 2|--quiet --tail 0.1 --out out.wav type2.mid"
    "unknown preset name|--quiet --preset NoSuchPreset --out out.wav"
    "preset number out of range|--quiet --preset 99 --out out.wav"
    "unknown parameter id|--quiet --set nosuch=1 --out out.wav"
    "value above range|--quiet --set cutoff=50000 --out out.wav"
    "choice index out of range|--quiet --set vmode=2 --out out.wav"
    "value not a number|--quiet --set cutoff=nan --out out.wav"
    "unwritable output path|--quiet --tail 0.1 --out no/such/dir/out.wav"
    "missing state file|--quiet --state nosuch.state --out out.wav|does not exist"
    "FIFO as state file|--quiet --state fifo.state --out out.wav|a FIFO"
    "link to /dev/zero as state file|--quiet --state zero.state --out out.wav|a device"
    "state with a self-referring entity|--quiet --save-state side.state --state entity.state --out out.wav|DOCTYPE"
    "state nested behind comments|--quiet --state comments.state --out out.wav|nested more than 32 deep"
    "state whose tuning cannot be read|--quiet --save-state side.state --state badtuning.state --out out.wav|--scl or --kbm"
    "folder as scale file|--quiet --scl folder.scl --out out.wav|a folder"
    "preset by name that cannot be read|--quiet --preset Bomb --out out.wav|DOCTYPE"
    "unknown option|--quiet --frobnicate --out out.wav"
    "missing scale file|--quiet --scl nosuch.scl --out out.wav"
    "scale with too few pitches|--quiet --scl short.scl --out out.wav"
    "scale with a zero ratio|--quiet --scl zero.scl --out out.wav"
    "binary scale file|--quiet --scl noise.scl --out out.wav"
    "mapping with a key above 127|--quiet --kbm keys.kbm --out out.wav"
    "mapping given as a scale|--quiet --scl wrongkind.scl --out out.wav"
    "scale given as a mapping|--quiet --kbm edo19.scl --out out.wav"
    "missing preset file|--quiet --preset nosuch.kelvopreset --out out.wav"
    "unreadable preset file|--quiet --preset garbage.kelvopreset --out out.wav"
    "preset name in two categories|--quiet --preset Twin --out out.wav"
    "unwritable preset file|--quiet --tail 0.1 --save-preset no/such/dir/x.kelvopreset --out out.wav"
    "route to no destination|--quiet --pressure NOWHERE:0.5 --out out.wav|--pressure needs DEST:AMOUNT"
    "route amount out of range|--quiet --slide CUTOFF:2 --out out.wav|got \"CUTOFF:2\""
    "route without an amount|--quiet --pressure VCA --out out.wav|--pressure needs DEST:AMOUNT"
    "route amount not a number|--quiet --save-state side.state --slide RESO:nan --out out.wav|--slide needs"
)
printf 'not a preset' > garbage.kelvopreset
mkdir -p "$library/Bass" "$library/Lead"
# The library's worst files: one that crashed the old parser, a FIFO, a
# link to /dev/zero. Each costs its own entry and nothing more.
printf '<!DOCTYPE a [<!ENTITY a "x&a;">]><a>&a;</a>' > "$library/Bass/Bomb.kelvopreset"
mkfifo "$library/Bass/Pipe.kelvopreset"
ln -s /dev/zero "$library/Bass/Zero.kelvopreset"
"$render" --quiet --preset 1 --save-preset "$library/Bass/Twin.kelvopreset" --tail 0 --out twin1.wav
"$render" --quiet --preset 2 --save-preset "$library/Lead/Twin.kelvopreset" --tail 0 --out twin2.wav
for entry in "${bad_cases[@]}"; do
    IFS='|' read -r name args words <<< "$entry"
    eval "timeout 20 \"$render\" $args" > stdout.txt 2> stderr.txt
    code=$?
    check "$name: non-zero exit, no hang" "[ $code -ne 0 ] && [ $code -ne 124 ]"
    check "$name: one line on stderr" "[ \$(wc -l < stderr.txt) -eq 1 ]"
    [ -z "$words" ] || check "$name: says why" "grep -qF -- \"\$words\" stderr.txt"
    check "$name: no output file" "[ ! -e out.wav ] && [ ! -e side.state ] && [ ! -e side.kelvopreset ] && [ -z \"\$(ls -A | grep -E '\\.(part|tmp)\$')\" ]"
    rm -f out.wav
done

"$render" --quiet --preset "Init" --tail 0.5 --out init.wav
check "demo render exits 0" "[ $? -eq 0 ]"
check "demo render writes a RIFF/WAVE file" "[ \"\$(head -c 4 init.wav)\" = RIFF ] && [ \"\$(dd if=init.wav bs=1 skip=8 count=4 2>/dev/null)\" = WAVE ]"

"$render" --quiet --tail 0.2 --mono --format float32 --rate 44100 --out mono.wav empty0.mid
check "type 0 MIDI file, mono float render exits 0" "[ $? -eq 0 ] && [ -s mono.wav ]"

"$render" --quiet --set cutoff=800 --set vmode=MONO --save-state saved.state --tail 0.1 --out a.wav \
    && "$render" --quiet --state saved.state --tail 0.1 --out b.wav
check "a saved state loads back" "[ $? -eq 0 ] && [ -s b.wav ]"

"$render" --quiet --state badtuning.state --scl edo19.scl --tail 0.1 --out tuned.wav
check "a state's unreadable tuning is replaced by --scl" "[ $? -eq 0 ] && [ -s tuned.wav ]"

timeout 20 "$render" --list-presets > list.txt 2> /dev/null
check "--list-presets lists past the library's worst files" "[ $? -eq 0 ] && grep -q '^u  *Twin' list.txt && grep -q 'Pipe.*a FIFO' list.txt && grep -q 'Zero.*a device' list.txt && grep -q 'Bomb.*DOCTYPE' list.txt"

"$render" --quiet --scl edo19.scl --kbm plain.kbm --tail 0.1 --out tuned.wav
check "a render with a scale and a mapping exits 0" "[ $? -eq 0 ] && [ -s tuned.wav ]"

# A user preset renders sample for sample like the sound it was saved from,
# found by file, by name and by "Category/Name".
"$render" --quiet --preset "Acid Patch" --set cutoff=800 --set c2amt=-0.25 --save-preset "My Bass.kelvopreset" --tail 0.3 --out before.wav
check "--save-preset writes a preset file" "[ $? -eq 0 ] && grep -q '<KelvoPreset' 'My Bass.kelvopreset' && ! ls -A | grep -qE '\\.(part|tmp)\$'"
"$render" --quiet --preset "My Bass.kelvopreset" --tail 0.3 --out by-file.wav
check "a preset file renders as before saving" "cmp -s before.wav by-file.wav"
cp "My Bass.kelvopreset" "$library/Bass/"
"$render" --quiet --preset "my bass" --tail 0.3 --out by-name.wav
check "a user preset by name renders as before saving" "cmp -s before.wav by-name.wav"
"$render" --quiet --preset "Lead/Twin" --tail 0.3 --out twin.wav && "$render" --quiet --preset 2 --tail 0.3 --out two.wav
check "Category/Name picks one of two presets with one name" "cmp -s twin.wav two.wav"

# Interrupted renders: one line, exit 128 + the signal, no temporary file
# left and no state file (it is written only after a render succeeds).
for sig in INT TERM; do
    "$render" --quiet --preset "Self-Patch Chaos" --rate 96000 --tail 600 --save-state long.state --out long.wav 2> stderr.txt &
    pid=$!
    while [ ! -e .long.wav.part ] && kill -0 $pid 2> /dev/null; do sleep 0.05; done
    sleep 0.3
    kill -$sig $pid
    wait $pid
    code=$?
    check "SIG$sig: exit 128 + the signal" "[ $code -eq $((128 + $(kill -l $sig))) ]"
    check "SIG$sig: one line on stderr" "[ \$(wc -l < stderr.txt) -eq 1 ] && grep -q interrupted stderr.txt"
    check "SIG$sig: no output and no temporary file" "[ ! -e long.wav ] && [ ! -e .long.wav.part ] && [ ! -e long.state ]"
done

# A program change in the file switches the sound at its own sample: at
# 120 BPM and 96 ticks per quarter note, a note held from 0 to 2 s with
# program 4 chosen at 1 s (sample 48000). The render is the plain note's
# up to that sample and differs from it right there (a 24-bit stereo
# frame is 6 bytes after a 104-byte header); chosen at 0 s, it is the
# other preset's render exactly.
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\015\0\220\74\144\203\0\200\74\0\0\377\57\0' > note.mid
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\021\0\220\74\144\201\100\300\4\201\100\200\74\0\0\377\57\0' > change.mid
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\020\0\300\4\0\220\74\144\203\0\200\74\0\0\377\57\0' > change0.mid
for file in note change change0; do "$render" --quiet --preset 0 --tail 0.2 --out $file.wav $file.mid; done
"$render" --quiet --preset 4 --tail 0.2 --out note4.wav note.mid
first_difference=$(cmp change.wav note.wav | awk '{ print $5 }' | tr -d ,)
check "a program change mid-note changes the sound from its sample on" "[ \"$first_difference\" = $((104 + 48000 * 6 + 1)) ]"
check "a program change at 0 s renders as that preset" "cmp -s change0.wav note4.wav"

# MPE: at 96 ticks per quarter note and 120 BPM, channel 1 configures a
# lower zone of 15 (RPN 6), a note on member channel 2 is bent up (bend
# 10240, a quarter of the way up: 12 semitones at the zone's 48), pressed
# and slid after 0.5 s, and released at 1 s. The same notes without the
# configuration play the same with --mpe; without MPE the bend is the Bend
# knob's and pressure and slide go nowhere.
mpe_notes='\0\221\74\144\140\341\0\120\0\321\177\0\261\112\177\140\201\74\0\0\377\57\0'
printf "MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\043\0\260\145\0\0\260\144\6\0\260\6\17$mpe_notes" > mpe.mid
printf "MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\027$mpe_notes" > member.mid
"$render" --quiet --tail 0.2 --pressure VCA:0.7 --slide cutoff:0.6 --out mpe.wav mpe.mid
check "an MPE file renders" "[ $? -eq 0 ] && [ -s mpe.wav ]"
"$render" --quiet --tail 0.2 --mpe --save-state mpe.state --out member-mpe.wav member.mid
check "--mpe plays it as the configuration does, with the routes players expect" "cmp -s mpe.wav member-mpe.wav"
"$render" --quiet --tail 0.2 --state mpe.state --out member-state.wav member.mid
check "a saved state keeps MPE and its routes" "cmp -s mpe.wav member-state.wav"
"$render" --quiet --tail 0.2 --out member-plain.wav member.mid
"$render" --quiet --tail 0.2 --mpe --pressure OFF --slide OFF --out member-unrouted.wav member.mid
check "without MPE, or with both routes OFF, the render differs" "! cmp -s member-plain.wav member-mpe.wav && ! cmp -s member-unrouted.wav member-mpe.wav && ! cmp -s member-unrouted.wav member-plain.wav"

# Names and bytes from files reach the terminal escaped.
"$render" --quiet --out out.wav $'evil\r\e[2J.mid' 2> stderr.txt
check "a file name's control characters are escaped" "! grep -q \$'[\\r\\e]' stderr.txt && grep -qF 'evil\\r\\x1b[2J.mid' stderr.txt"

"$render" --list-presets > presets.txt
check "--list-presets lists the bank" "grep -q Init presets.txt"
"$render" --list-params > params.txt
check "--list-params lists 64 parameters" "[ \$(wc -l < params.txt) -eq 64 ]"
check "--list-params shows 0..1 parameters in percent" "grep -qE '^reso .* 0 to 100 %' params.txt && grep -qE '^c1amt .* -100 to 100 %' params.txt"
check "--list-presets lists user presets" "grep -q 'My Bass' presets.txt"

if [ $failures -eq 0 ]; then echo "render_cli: all checks passed"; exit 0; fi
echo "render_cli: $failures checks failed"
exit 1
