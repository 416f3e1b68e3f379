#!/usr/bin/env bash
# Tried by hand, not in CTest (Ardour is a large package and its Lua tool
# now and then crashes on its own): does an edit made after loading a
# factory program survive saving and reopening an Ardour session with the
# VST3? Needs the Debian package ardour (7.3).
#
#   tests/host/ardour_reopen.sh <path/to/Kelvo.vst3>
set -euo pipefail
vst3=$(cd "$(dirname "${1:?usage: ardour_reopen.sh <Kelvo.vst3>}")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour_reopen: needs the package ardour"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home KELVO_ARDOUR_SESSION=$work/session
mkdir -p "$HOME/.vst3"
cp -r "$vst3" "$HOME/.vst3/"
# A first start sets up Ardour's configuration; the VST3 is then scanned.
echo 'AudioEngine:set_backend ("None (Dummy)", "", "")' > "$work/first.lua"
ardour7-lua "$work/first.lua" >/dev/null 2>&1 || true
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Kelvo.vst3" >/dev/null 2>&1
ardour7-lua "$here/ardour/edit_after_program.lua" 2>&1 | grep -E "^(after|Error)"
ardour7-lua "$here/ardour/reopen.lua" 2>&1 | grep -E "^(after|Error)"
