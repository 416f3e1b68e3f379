#!/usr/bin/env bash
# Puts Kelvo in the desktop's application menu: a .desktop entry that starts
# the standalone app at the given path, and its icon, in the user's own
# data folder (${XDG_DATA_HOME:-~/.local/share}).
set -euo pipefail
cd "$(dirname "$0")/.."

app=$(realpath "$1")
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
cp resources/kelvo.svg "$data/icons/hicolor/scalable/apps/kelvo.svg"

# Exec takes the path quoted, as the desktop entry format asks for paths
# with spaces. The entry is the one the Debian package installs
# (resources/kelvo.desktop.in), with this build's app in it.
entry="$data/applications/kelvo.desktop"
EXEC="\"$app\"" awk 'i = index($0, "@EXEC@") { $0 = substr($0, 1, i - 1) ENVIRON["EXEC"] substr($0, i + 6) } 1' \
    resources/kelvo.desktop.in > "$entry.part"
mv "$entry.part" "$entry"
