#!/usr/bin/env bash
# Builds the fuzz targets of the file readers (clang, libFuzzer, address and
# undefined-behaviour sanitizers) in build-fuzz/ and runs each for SECONDS
# (default 60). Fails on any crash, leak, sanitizer report, broken reader
# promise, timeout or excess memory, and prints how to reproduce it.
#
#   scripts/fuzz.sh [SECONDS] [--target NAME]... [libFuzzer flags]...
#   scripts/fuzz.sh 36000 --target xml -jobs=2     # one target for ten hours
#
# Each target starts from a copy of fuzz/corpus/NAME in build-fuzz/corpus/NAME,
# where the inputs it finds are kept too, so the repository is never written.
# What fails lands in build-fuzz/artifacts/NAME/, the full output in
# build-fuzz/logs/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=60
targets=()
flags=()
while [ $# -gt 0 ]; do
    case "$1" in
        --target) targets+=("$2"); shift 2 ;;
        --target=*) targets+=("${1#--target=}"); shift ;;
        -h|--help) sed -n '2,/^set /{/^#/{s/^# \{0,1\}//;p}}' "$0"; exit 0 ;;
        -*) flags+=("$1"); shift ;;
        *[!0-9]*|'') echo "fuzz.sh: not a number of seconds: $1" >&2; exit 2 ;;
        *) seconds=$1; shift ;;
    esac
done

scripts/setup.sh clang libclang-rt-14-dev

build_dir=build-fuzz
start=$SECONDS
CC=clang CXX=clang++ KELVO_BUILD_DIR=$build_dir KELVO_CMAKE_ARGS="-DKELVO_FUZZ=ON" scripts/build.sh
echo "== fuzz build: $((SECONDS - start)) s"

available=()
for binary in "$build_dir"/fuzz/kelvo_fuzz_*; do
    available+=("${binary##*/kelvo_fuzz_}")
done
if [ ${#targets[@]} -eq 0 ]; then
    targets=("${available[@]}")
fi
for target in "${targets[@]}"; do
    if [ ! -x "$build_dir/fuzz/kelvo_fuzz_$target" ]; then
        echo "fuzz.sh: no target \"$target\"; there are: ${available[*]}" >&2
        exit 2
    fi
done

# Every sanitizer report ends the run with a stack trace; libFuzzer treats a
# leak at the end of an input like a crash.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:symbolize=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

failed=()
logs="$root/$build_dir/logs"
mkdir -p "$logs"
for target in "${targets[@]}"; do
    binary="$root/$build_dir/fuzz/kelvo_fuzz_$target"
    corpus="$root/$build_dir/corpus/$target"
    artifacts="$root/$build_dir/artifacts/$target"
    log="$logs/$target.log"
    mkdir -p "$corpus" "$artifacts"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -n "fuzz/corpus/$target"/* "$corpus"/ || true # kept: an older copy, or a find
    fi

    dict=()
    [ -f "fuzz/$target.dict" ] && dict=("-dict=$root/fuzz/$target.dict")

    echo "== fuzzing $target for $seconds s"
    touch "$logs/$target.started"
    status=0
    # The readers take microseconds per input: a ten-second input is a
    # hang, and two gigabytes a runaway allocation. libFuzzer's -jobs
    # workers write their logs into the working folder.
    (cd "$logs" && "$binary" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "${dict[@]}" "${flags[@]}") >"$log" 2>&1 || status=$?

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    echo "   ${runs:-?} inputs, ${rate:-?} exec/s, corpus $(find "$corpus" -type f | wc -l) inputs"

    found=$(find "$artifacts" -type f -newer "$logs/$target.started")
    if [ "$status" -ne 0 ] || [ -n "$found" ]; then
        failed+=("$target")
        report="broken:|^==[0-9]+==ERROR|runtime error|ALARM|out-of-memory|deadly signal"
        if grep -Eq "$report" "$log"; then
            grep -E -A40 "$report" "$log" | head -60
        else
            tail -40 "$log"
        fi
        echo "!! $target failed (exit $status); full output: $log"
        for artifact in $found; do
            echo "!! reproduce: $binary $artifact"
        done
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "== fuzzing failed: ${failed[*]}"
    exit 1
fi
echo "== fuzzing passed: ${targets[*]}"
