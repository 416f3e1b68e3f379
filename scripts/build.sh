#!/usr/bin/env bash
# Configures and builds Kelvo (targets as arguments, default all).
#   KELVO_BUILD_DIR   build folder (default build)
#   KELVO_CMAKE_ARGS  extra arguments for the first configure
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD" CCACHE_SLOPPINESS=time_macros
build_dir=${KELVO_BUILD_DIR:-build}

if [ ! -f "$build_dir/build.ninja" ]; then
    # shellcheck disable=SC2086
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release ${KELVO_CMAKE_ARGS:-} >/dev/null
fi
if [ $# -gt 0 ]; then
    cmake --build "$build_dir" --target "$@"
else
    cmake --build "$build_dir"
fi
