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
# with spaces.
entry="$data/applications/kelvo.desktop"
cat > "$entry.part" <<ENTRY
[Desktop Entry]
Type=Application
Name=Kelvo
GenericName=Synthesizer
Comment=Eight-voice semi-modular subtractive synthesizer
Exec="$app"
Icon=kelvo
Terminal=false
Categories=AudioVideo;Audio;Music;Midi;
Keywords=synth;synthesizer;music;midi;jack;
ENTRY
mv "$entry.part" "$entry"
