#!/usr/bin/env bash
# Builds the instrument and its tests and runs every test, the window tests on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
build=build/tests

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVALE_JUCE_ASSERTIONS=ON
cmake --build "$build" -j "$jobs"

cd "$build"
xvfb-run -a -s "-screen 0 1920x1400x24" ctest --output-on-failure -j "$jobs" --timeout 600
