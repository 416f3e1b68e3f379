#!/usr/bin/env bash
# Configures and builds Kelvo into build/ (targets as arguments, default all).
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD" CCACHE_SLOPPINESS=time_macros
build_dir=${KELVO_BUILD_DIR:-build}

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if [ $# -gt 0 ]; then
    cmake --build "$build_dir" --target "$@"
else
    cmake --build "$build_dir"
fi
