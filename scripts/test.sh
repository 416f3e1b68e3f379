#!/usr/bin/env bash
# Installs what is missing, builds Kelvo and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

# Program, state and parameter changes from another thread while the audio
# thread renders, under ThreadSanitizer in a build of its own.
echo "== ThreadSanitizer: message thread against audio thread"
KELVO_BUILD_DIR=build-tsan \
KELVO_CMAKE_ARGS="-DKELVO_SANITIZER=thread -DKELVO_COPY_PLUGINS=OFF -DKELVO_BUILD_BENCHMARKS=OFF" \
    scripts/build.sh kelvo_plugin_tests
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/kelvo_plugin_tests --gtest_filter='ProcessorThreads.*'

ctest --test-dir "${KELVO_BUILD_DIR:-build}" --output-on-failure

# Every reader of files from outside under libFuzzer and the sanitizers, in
# build-fuzz/ (clang), for a bounded time each; scripts/fuzz.sh runs longer.
scripts/fuzz.sh "${KELVO_FUZZ_SECONDS:-45}"
