#!/usr/bin/env bash
# Times this tree's engine against revision REV's, block by block in one
# process (benchmarks/compare/EngineCompare.cpp), and says whether their
# samples differ: a comparison that a busy machine does not upset.
#
#   scripts/compare-engine.sh REV [PRESET BLOCK_SIZE]...
#
# Default pairs: "Init" and "Self-Patch Chaos" at 256 and 32 samples.
#   KELVO_COMPARE_DIR  where REV's tree and build are kept (default
#                      /tmp/kelvo-compare); a second run reuses them
#   KELVO_COMPARE_RENDERS  10 s renders per pair (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ $(( ($# - 1) % 2 )) -ne 0 ]; then
    echo "usage: scripts/compare-engine.sh REV [PRESET BLOCK_SIZE]..." >&2
    exit 2
fi
rev=$(git rev-parse --verify --quiet "$1^{commit}") || { echo "compare: no such revision: $1" >&2; exit 2; }
shift
pairs=("$@")
[ ${#pairs[@]} -gt 0 ] || pairs=(0 256 0 32 19 256 19 32)

# The other revision's engine, its namespaces renamed so that both link into
# one program.
rename="-Dkelvo=kelvo_then -Dashgrove=ashgrove_then"
then_dir=${KELVO_COMPARE_DIR:-/tmp/kelvo-compare}/$rev
if [ ! -f "$then_dir/build/libkelvo_core.a" ]; then
    rm -rf "$then_dir"
    mkdir -p "$then_dir/src"
    git archive "$rev" | tar -x -C "$then_dir/src"
    cmake -S "$then_dir/src" -B "$then_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_PLUGIN=OFF -DKELVO_BUILD_TESTS=OFF \
        -DKELVO_BUILD_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS=$rename" >/dev/null
fi
cmake --build "$then_dir/build" --target kelvo_core >/dev/null

# This tree's engine, in the benchmarks' own Release tree.
KELVO_BUILD_DIR=build-perf KELVO_CMAKE_ARGS="-DKELVO_COPY_PLUGINS=OFF" scripts/build.sh kelvo_core >/dev/null

bin="$then_dir/engine-compare"
cxx=${CXX:-c++}
# shellcheck disable=SC2086
"$cxx" -O2 -std=c++17 -DCOMPARE_SIDE=then $rename -I "$then_dir/src/source" -c benchmarks/compare/CompareSide.cpp -o "$bin-then.o"
"$cxx" -O2 -std=c++17 -DCOMPARE_SIDE=now -I source -c benchmarks/compare/CompareSide.cpp -o "$bin-now.o"
"$cxx" -O2 -std=c++17 -I source benchmarks/compare/EngineCompare.cpp "$bin-then.o" "$bin-now.o" "$then_dir/build/libkelvo_core.a" \
    build-perf/libkelvo_core.a -o "$bin"

echo "this tree against $(git log -1 --format='%h %s' "$rev")"
for ((i = 0; i < ${#pairs[@]}; i += 2)); do
    "$bin" "${pairs[i]}" "${pairs[i + 1]}" "${KELVO_COMPARE_RENDERS:-5}"
done
