#!/usr/bin/env bash
# Tried by hand, not in CTest (Ardour is a large package and its Lua tool
# now and then crashes on its own): does a cutoff set from the host survive
# saving and reopening an Ardour session, with Kelvo as LV2 and as VST3,
# with and without a factory program loaded first? Needs the Debian package
# ardour (7.3). Each round starts from a fresh home folder and runs every
# case; a case passes when the plug-in's own state after reopening (read
# from a snapshot saved then) holds the edit and, where the host follows
# the plug-in's values, the host's control does too.
#
#   tests/host/ardour_reopen.sh <build/Kelvo_artefacts/Release> [rounds]
set -euo pipefail
artefacts=$(cd "${1:?usage: ardour_reopen.sh <folder holding VST3/Kelvo.vst3 and LV2/Kelvo.lv2> [rounds]}" && pwd)
rounds=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour_reopen: needs the package ardour"; exit 77; }
[ -d "$artefacts/VST3/Kelvo.vst3" ] && [ -d "$artefacts/LV2/Kelvo.lv2" ] || { echo "ardour_reopen: no Kelvo.vst3 or Kelvo.lv2 in $artefacts"; exit 2; }

# format | program loaded first | cutoff set from the host (the host's unit:
# VST3 0..1, LV2 Hz) | the host's value after reopening ("-": Ardour 7.3
# keeps none for an LV2 parameter) | the plug-in's cutoff after reopening, Hz
cases=(
    "VST3|Acid Patch|0.6|0.6|2185.88"
    "VST3||0.6|0.6|2185.88"
    "LV2|Acid Patch|2186|-|2186"
    "LV2||2186|-|2186"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs an Ardour Lua script; a crash of the tool itself (a signal) is
# retried once, as it happens with Ardour's own plug-ins too.
run_lua()
{
    local output status
    for attempt in 1 2; do
        status=0
        output=$(ardour7-lua "$1" 2>&1) || status=$?
        [ $status -lt 128 ] && break
        echo "  (ardour7-lua stopped by signal $((status - 128)); run again)" >&2
    done
    printf '%s\n' "$output" | grep -E "^(edited|reopened|Error)" || true
}

# The cutoff in the Kelvo state block the snapshot "reopened" holds.
plugin_cutoff()
{
    local format=$1 session=$2
    if [ "$format" = VST3 ]; then
        # The VST3 chunk is plain base64 around the state block.
        sed -n '/<chunk>/,/<\/chunk>/p' "$session/reopened.ardour" | sed 's/<[^>]*>//g' | tr -d '[:space:]' | base64 -di 2>/dev/null
    else
        # The LV2 state string is the framework's own base64: "<size>." then
        # six bits a character, lowest bits first.
        local state
        state=$(ls -t "$session"/plugins/*/state*/state.ttl | head -1)
        perl -ne 'if (/StateString> "(\d+)\.([^"]*)"/) {
                      my ($size, $text) = ($1, $2);
                      my $alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
                      my $bits = join "", map { substr (unpack ("b8", chr (index ($alphabet, $_))), 0, 6) } grep { index ($alphabet, $_) >= 0 } split //, $text;
                      print substr (pack ("b*", $bits), 0, $size);
                  }' "$state"
    fi | grep -ao '<PARAM id="cutoff" value="[^"]*"' | sed 's/.*value="//; s/"//'
}

near()
{
    awk -v a="$1" -v b="$2" -v tolerance="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a != "" && d <= tolerance) }'
}

failures=0
for round in $(seq 1 "$rounds"); do
    export HOME=$work/home-$round
    mkdir -p "$HOME/.vst3" "$HOME/.lv2"
    # Times kept: Ardour trusts its VST3 scan only for a file older than the scan.
    cp -rp "$artefacts/VST3/Kelvo.vst3" "$HOME/.vst3/"
    cp -rp "$artefacts/LV2/Kelvo.lv2" "$HOME/.lv2/"
    # A first start sets up Ardour's configuration; the VST3 is then scanned.
    echo 'AudioEngine:set_backend ("None (Dummy)", "", "")' > "$work/first.lua"
    ardour7-lua "$work/first.lua" >/dev/null 2>&1 || true
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Kelvo.vst3" >/dev/null 2>&1

    for entry in "${cases[@]}"; do
        IFS='|' read -r format program value host_after plugin_after <<< "$entry"
        name="$format, ${program:-no program}"
        export KELVO_ARDOUR_SESSION=$work/session-$round-${format}-${program// /}
        export KELVO_FORMAT=$format KELVO_PROGRAM=$program KELVO_CUTOFF=$value
        edited=$(run_lua "$here/ardour/edit.lua")
        reopened=$(run_lua "$here/ardour/reopen.lua")
        host=$(awk '/^reopened: host cutoff/ { print $4 }' <<< "$reopened")
        plugin=$(plugin_cutoff "$format" "$KELVO_ARDOUR_SESSION" 2>/dev/null || true)

        verdict=pass
        if grep -q "^Error" <<< "$edited$reopened"; then
            verdict=FAIL
        elif [ "$host_after" != - ] && ! near "$host" "$host_after" 0.001; then
            verdict=FAIL
        elif ! near "$plugin" "$plugin_after" 1; then
            verdict=FAIL
        fi
        [ $verdict = pass ] || failures=$((failures + 1))
        echo "round $round, $name: host ${host:-?} (expected $host_after), plug-in ${plugin:-?} Hz (expected $plugin_after): $verdict"
        [ $verdict = pass ] || printf '  %s\n' "$edited" "$reopened"
    done
done
echo "ardour_reopen: $((rounds * ${#cases[@]})) cases, $failures failed"
[ $failures -eq 0 ]
