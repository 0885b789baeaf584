#!/usr/bin/env bash
# Builds the state fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer),
# writes its seed corpus of valid states and runs it for a bounded time. Any crash, hang
# (an input that takes over 10 s), leak, out-of-memory or sanitizer report fails the run, and the
# input that caused it lands in build/sanitized/artifacts.
#
#   scripts/fuzz.sh [seconds, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
source scripts/common.sh
build=$sanitized_tree

configure_sanitized_tree
cmake --build "$build" -j "$jobs" --target StateFuzzer MakeStateSeeds

rm -rf "$build/seeds" "$build/artifacts"
mkdir -p "$build/corpus" "$build/artifacts" "$build/home"
export HOME="$PWD/$build/home"
"$build/MakeStateSeeds" "$build/seeds"

# Any undefined behaviour ends the run, except the commented framework findings in ubsan.supp.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/scripts/sanitizers/ubsan.supp"

# fuzz/regressions holds inputs that once failed; they run first, every time.
"${no_aslr[@]}" "$build/StateFuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -dict=fuzz/state.dict -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    "$build/corpus" "$build/seeds" fuzz/regressions
