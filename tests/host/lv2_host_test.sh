#!/usr/bin/env bash
# The built LV2 bundle as LV2 hosts see it.
#
#   lv2_host_test.sh validate <folder holding Kelvo.lv2> <plugin uri>
#       lv2_validate finds no error in any of the bundle's files, and lilv
#       (what most LV2 hosts read descriptions with) parses them without a
#       complaint and lists the 24 factory presets.
#   lv2_host_test.sh jalv <folder holding Kelvo.lv2> <plugin uri>
#       runs the bundle in jalv.gtk3 (a JACK client, here inside a JACK
#       server with the dummy driver, under a virtual display) and reads the
#       patch:Set messages the plug-in sends (jalv -d prints them): all 64
#       values at start, and a preset's values after --preset loads it.
#
# Installs what it needs when run as root (CI); otherwise, with something
# missing, it prints one line saying what and exits 77 (CTest: skipped).
set -uo pipefail

mode=${1:-}
bundle_dir=${2:-}
uri=${3:-}
if [[ $mode != validate && $mode != jalv ]] || [ ! -f "$bundle_dir/Kelvo.lv2/manifest.ttl" ] || [ -z "$uri" ]; then
    echo "usage: lv2_host_test.sh validate|jalv <folder holding Kelvo.lv2> <plugin uri>" >&2
    exit 2
fi
bundle_dir=$(cd "$bundle_dir" && pwd)
bundle=$bundle_dir/Kelvo.lv2

# command -> Debian package
declare -A providers=([lv2_validate]=lv2-dev [sord_validate]=sordi [lv2info]=lilv-utils
                      [jackd]=jackd2 [jack_wait]=jackd2 [jalv.gtk3]=jalv [xvfb-run]=xvfb [xauth]=xauth)
needed=(lv2_validate sord_validate lv2info)
[ "$mode" = jalv ] && needed+=(jackd jack_wait jalv.gtk3 xvfb-run xauth)
missing=()
for command in "${needed[@]}"; do
    command -v "$command" >/dev/null || missing+=("${providers[$command]}")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "lv2_host_test: skipped: needs ${missing[*]} (install them, or run as root to have them installed)"
        exit 77
    fi
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    for command in "${needed[@]}"; do
        if ! command -v "$command" >/dev/null; then
            echo "lv2_host_test: skipped: could not install ${providers[$command]}"
            exit 77
        fi
    done
fi

work=$(mktemp -d)
jackd_pid=""
cleanup()
{
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A host of our own: its own HOME (no stray bundle from ~/.lv2) and a search
# path holding only the build's bundle.
mkdir -p "$work/home" "$work/lv2"
ln -s "$bundle" "$work/lv2/Kelvo.lv2"
export HOME=$work/home LV2_PATH=$work/lv2

failures=0
fail()
{
    echo "FAIL $*"
    failures=$((failures + 1))
}

# The values an object in a Turtle file gives each parameter: prints
# "id value" for every "plug:id ... value" line inside the block of
# `subject` (up to its closing " ." line), or for lv2:default lines inside
# each parameter block when `subject` is "defaults".
values_in()
{
    local file=$1 subject=$2
    awk -v subject="$subject" '
        subject == "defaults" && /^plug:[a-zA-Z0-9]+$/ { id = substr($1, 6) }
        subject == "defaults" && id != "" && /^\tlv2:default/ { v = $2; print id, v; id = "" }
        subject != "defaults" && $1 == subject { inside = 1; next }
        inside && /^\t\tplug:[a-zA-Z0-9]+ "/ {
            id = substr($1, 6); v = $2; gsub(/"|\^\^xsd:float|;/, "", v)
            if (id != "Program") print id, v
        }
        inside && /^\t\] \.$/ { inside = 0 }' "$file"
}

# The last value the plug-in sent for each parameter, from jalv's dump.
reported_values()
{
    awk -v prefix="<$uri:" '
        /^\tpatch:property / { id = $2; sub(prefix, "", id); sub(/>$/, "", id) }
        /^\tpatch:value / && id != "" { v = $2; gsub(/"|\^\^xsd:float/, "", v); last[id] = v; id = "" }
        END { for (id in last) print id, last[id] }' "$1" | sort
}

# Compares "id value" lists: every expected id reported, within 1e-4 of the
# value's magnitude (the plug-in reports a value after a round trip through
# its 0..1 range).
compare()
{
    local what=$1 expected=$2 reported=$3
    local count
    count=$(wc -l < "$reported")
    [ "$count" -eq 64 ] || fail "$what: the plug-in reported $count of the 64 parameters"
    while read -r id want; do
        got=$(awk -v id="$id" '$1 == id { print $2 }' "$reported")
        if [ -z "$got" ]; then
            fail "$what: no value reported for $id"
        elif ! awk -v a="$got" -v b="$want" 'BEGIN { d = a - b; if (d < 0) d = -d; m = (b < 0 ? -b : b); exit !(d <= 1e-4 * (m > 1 ? m : 1)) }'; then
            fail "$what: $id is $got, expected $want"
        fi
    done < "$expected"
}

if [ "$mode" = validate ]; then
    (cd "$bundle" && lv2_validate ./*.ttl) > "$work/validate.txt" 2>&1
    if ! grep -q "^Found 0 errors" "$work/validate.txt" || grep -qi "^error\|Skipping file .*Kelvo" "$work/validate.txt"; then
        grep -v "^Skipping file /usr" "$work/validate.txt" | head -40
        fail "lv2_validate reports errors"
    fi
    lv2info "$uri" > "$work/info.txt" 2> "$work/info.err"
    if [ -s "$work/info.err" ]; then
        head -5 "$work/info.err"
        fail "lilv complains about the bundle"
    fi
    presets=$(awk '/^\tPresets:/ { on = 1; next } on && /^\t +[^ ]/ { n++; next } { on = 0 } END { print n + 0 }' "$work/info.txt")
    [ "$presets" -eq 24 ] || fail "lv2info lists $presets presets, expected 24"
    [ $failures -eq 0 ] || exit 1
    echo "lv2_validate: no error in $(cd "$bundle" && ls ./*.ttl | wc -l) files; lv2info lists $presets presets"
    exit 0
fi

# jalv: one JACK server with the dummy driver, named for this run.
export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=kelvo-lv2-test-$$
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! jack_wait -w -t 20 >/dev/null 2>&1; then
    cat "$work/jackd.log"
    echo "FAIL the JACK server did not start"
    exit 1
fi

# Runs jalv until the plug-in has reported all 64 values (or 60 s pass) and
# leaves the last value of each in $work/$name.reported.
run_jalv()
{
    local name=$1
    shift
    timeout -k 5 60 xvfb-run -a stdbuf -oL jalv.gtk3 -d "$@" "$uri" > "$work/$name.out" 2> "$work/$name.err" &
    local pid=$!
    for _ in $(seq 1 120); do
        sleep 0.5
        reported_values "$work/$name.out" > "$work/$name.reported"
        [ "$(wc -l < "$work/$name.reported")" -ge 64 ] && break
        kill -0 "$pid" 2>/dev/null || break
    done
    sleep 1 # messages still on their way
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    reported_values "$work/$name.out" > "$work/$name.reported"
    if [ ! -s "$work/$name.reported" ]; then
        tail -5 "$work/$name.err"
    fi
}

# At start: every parameter at the default the description declares, and
# three checked by hand against the parameter table.
run_jalv start
values_in "$bundle/dsp.ttl" defaults | sort > "$work/defaults"
printf '%s\n' "cutoff 1200" "e1s 0.8" "volume -6" >> "$work/defaults"
compare "at start" "$work/defaults" "$work/start.reported"

# After loading "Acid Patch" (program 4, preset5): every value the preset
# file lists, and a few from the preset table by hand.
run_jalv preset "--preset=$uri:preset5"
values_in "$bundle/presets.ttl" "plug:preset5" > "$work/acid"
[ "$(wc -l < "$work/acid")" -eq 64 ] || fail "presets.ttl lists $(wc -l < "$work/acid") values for preset5, expected 64"
printf '%s\n' "cutoff 180" "reso 0.8" "glide 0.06" "v1oct 1" "volume -6" >> "$work/acid"
compare "after loading Acid Patch" "$work/acid" "$work/preset.reported"

echo "jalv: $(wc -l < "$work/start.reported") values reported at start, $(wc -l < "$work/preset.reported") after a preset load; $failures failed"
[ $failures -eq 0 ]
