#!/usr/bin/env bash
# Builds the instrument (standalone program and VST3 bundle) and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVALE_BUILD_TESTS=OFF -DQUORVALE_BUILD_BENCH=OFF
cmake --build build/release --target QuorvaleBeta_Standalone QuorvaleBeta_VST3 -j "$(nproc)"

exec "build/release/QuorvaleBeta_artefacts/Release/Standalone/quorvale beta" "$@"
