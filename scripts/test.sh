#!/usr/bin/env bash
# Builds the instrument and its tests and runs every test, the window tests on a virtual display;
# then the standalone smoke test, the sanitizer runs and a bounded run of the state fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
build=build/tests

step() {
    local name=$1 start=$SECONDS
    shift
    echo "=== $name"
    "$@"
    echo "=== $name: $((SECONDS - start)) s"
}

run_tests() {
    (cd "$build" && xvfb-run -a -s "-screen 0 1920x1400x24" ctest --output-on-failure -j "$jobs" --timeout 600) \
        | tee "$build/ctest.log"
}

step "build" bash -c "cmake -S . -B '$build' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_JUCE_ASSERTIONS=ON && cmake --build '$build' -j '$jobs'"
step "tests" run_tests
step "standalone smoke test" scripts/smoke-standalone.sh "$build/QuorvaleBeta_artefacts/RelWithDebInfo/Standalone/quorvale beta"
step "sanitizers" scripts/sanitize.sh
step "state fuzzer" scripts/fuzz.sh 60

# The test suite's verdict again, last, so it is the closing line of the whole run.
echo "=== test suite"
grep -E "tests passed|tests failed out of" "$build/ctest.log"
