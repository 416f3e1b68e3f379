#!/usr/bin/env bash
# Installs what is missing, builds Kelvo and starts the standalone app.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh Kelvo_Standalone Kelvo_VST3 Kelvo_LV2

app="${KELVO_BUILD_DIR:-build}/Kelvo_artefacts/Release/Standalone/Kelvo"
scripts/install-desktop-entry.sh "$app"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Kelvo needs a display to open its window (DISPLAY is not set); start it from a desktop session, or under a virtual one with: xvfb-run -a $app (or render without a window: ${KELVO_BUILD_DIR:-build}/tools/kelvo-render --preset \"Pluck Patch\" --out pluck.wav)" >&2
    exit 2
fi
exec "$app" "$@"
