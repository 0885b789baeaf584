#!/usr/bin/env bash
# Builds the engine's test programs with AddressSanitizer + UndefinedBehaviorSanitizer (clang, in
# the tree the state fuzzer also uses) and runs them, then builds the torture tests with
# ThreadSanitizer and runs the tests that render on one thread while another saves state, opens
# the editor or grabs voices.
#
# The VST3 host tests and the plug-in formats are left out: they exercise the same engine code,
# and a sanitized copy of the framework's VST3 hosting would double the build time.
#
#   scripts/sanitize.sh            both runs
#   scripts/sanitize.sh address    only ASan + UBSan
#   scripts/sanitize.sh thread     only TSan
set -euo pipefail
cd "$(dirname "$0")/.."

which_runs=${1:-all}
suppressions="$PWD/scripts/sanitizers"
source scripts/common.sh

if [ "$which_runs" = all ] || [ "$which_runs" = address ]; then
    build=$sanitized_tree
    programs=()
    for source in tests/*Tests.cpp; do
        name=$(basename "$source" .cpp)
        [ "$name" = PluginHostTests ] || programs+=("$name")
    done

    configure_sanitized_tree
    cmake --build "$build" -j "$jobs" --target "${programs[@]}"

    export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:suppressions=$suppressions/asan.supp"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"

    mkdir -p "$build/home"
    for program in "${programs[@]}"; do
        echo "== ASan + UBSan: $program"
        HOME="$PWD/$build/home" on_display "${no_aslr[@]}" "$build/quorvale/tests/$program"
    done
fi

if [ "$which_runs" = all ] || [ "$which_runs" = thread ]; then
    build=build/tsan
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
          -DQUORVALE_JUCE_ASSERTIONS=ON -DQUORVALE_WARNINGS_AS_ERRORS=ON \
          -DQUORVALE_SANITIZERS=thread -DQUORVALE_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
    cmake --build "$build" -j "$jobs" --target TortureTests

    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"

    mkdir -p "$build/home"
    echo "== TSan: TortureTests, cross-thread tests"
    HOME="$PWD/$build/home" on_display "${no_aslr[@]}" "$build/tests/TortureTests" --gtest_filter='CrossThread.*'
fi
