#!/usr/bin/env bash
# Installs what is missing, builds Kelvo and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh
ctest --test-dir "${KELVO_BUILD_DIR:-build}" --output-on-failure
