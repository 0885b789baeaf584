#!/usr/bin/env bash
# Builds the instrument and its tests against Debian's JUCE 7 and runs every test (the window
# tests on a virtual display), the standalone smoke test and both plug-in validators on the VST3
# bundle; then the same against JUCE 8; then the sanitizer runs and a bounded run of the state
# fuzzer, on JUCE 7 only. Each framework's tree is built once and serves its tests, its smoke test
# and its validators.
#
#   scripts/test.sh [--juce8 ARCHIVE_OR_FOLDER] [--validators FOLDER]
#
#   --juce8       the JUCE 8 source archive (.tar.gz, extracted into build/juce8-src) or a JUCE 8
#                 source folder; or set QUORVALE_JUCE8
#   --validators  the folder that holds pluginval and the VST3 SDK's validator; or set
#                 QUORVALE_VALIDATORS
#
# Without them the JUCE 8 run and the validators are skipped, and it says so. JOBS sets the number
# of parallel jobs (default: every core).
set -euo pipefail

usage() { sed -n '8,16s/^# \{0,1\}//p' "$0"; }

juce8=${QUORVALE_JUCE8:-}
validators=${QUORVALE_VALIDATORS:-}

while [ $# -gt 0 ]; do
    case $1 in
        --juce8)      juce8=${2:?--juce8 needs an archive or a folder}; shift 2 ;;
        --validators) validators=${2:?--validators needs a folder}; shift 2 ;;
        -h|--help)    usage; exit 0 ;;
        *)            echo "test.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done

# Paths as given, from where the command was started.
[ -z "$juce8" ] || juce8=$(realpath -e "$juce8")
[ -z "$validators" ] || validators=$(realpath -e "$validators")

cd "$(dirname "$0")/.."

scripts/install-deps.sh
source scripts/common.sh

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

step() {
    local name=$1 start=$SECONDS
    shift
    echo "=== $name"
    "$@"
    echo "=== $name: $((SECONDS - start)) s"
    echo "$name: $((SECONDS - start)) s" >> "$summary"
}

# The test trees: optimised, with the framework's assertions and leak detector, our own sources
# failing on any warning. Line tables are enough for a backtrace, at a fraction of the cost of full
# debug information.
configure_and_build() {
    local build=$1
    shift
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DQUORVALE_JUCE_ASSERTIONS=ON -DQUORVALE_WARNINGS_AS_ERRORS=ON "${launcher[@]}" "$@"
    cmake --build "$build" -j "$jobs"
}

run_tests() {
    local build=$1
    (cd "$build" && xvfb-run -a -s "-screen 0 1920x1400x24" ctest --output-on-failure -j "$jobs" --timeout 600) \
        | tee "$build/ctest.log"
    grep -E "tests passed|tests failed out of" "$build/ctest.log" | sed "s|^|$build: |" >> "$summary"
}

validate() {
    local build=$1
    QUORVALE_VALIDATION_LOGS="$build/validation" scripts/validate.sh \
        "$build/QuorvaleBeta_artefacts/RelWithDebInfo/VST3/quorvale beta.vst3" "$validators" \
        | tee "$build/validation.log"
    sed "s|^validate: |$build: |" "$build/validation.log" >> "$summary"
}

# One framework's tree, built once: its tests, its smoke test and, given them, the validators.
check_framework() {
    local name=$1 build=$2
    shift 2
    step "$name: build" configure_and_build "$build" "$@"
    step "$name: tests" run_tests "$build"
    step "$name: standalone smoke test" env QUORVALE_SMOKE_SCREENSHOT="$build/smoke/standalone.png" \
        scripts/smoke-standalone.sh "$build/QuorvaleBeta_artefacts/RelWithDebInfo/Standalone/quorvale beta"

    if [ -n "$validators" ]; then
        step "$name: plug-in validators" validate "$build"
    fi
}

# The archive unpacks into the build tree once; a different archive replaces it.
juce8_source_dir() {
    if [ -d "$juce8" ]; then
        echo "$juce8"
        return
    fi

    local into=build/juce8-src
    local stamp="$into/.unpacked-from" checksum
    checksum=$(sha256sum "$juce8" | cut -d ' ' -f 1)

    if [ "$(cat "$stamp" 2> /dev/null)" != "$checksum" ]; then
        rm -rf "$into"
        mkdir -p "$into"
        tar -xzf "$juce8" -C "$into"
        echo "$checksum" > "$stamp"
    fi

    echo "$PWD/$into"
}

if [ -z "$validators" ]; then
    echo "=== no validators given (--validators or QUORVALE_VALIDATORS): skipping pluginval and the VST3 validator"
fi

check_framework "JUCE 7" build/tests

if [ -n "$juce8" ]; then
    juce8_dir=$(juce8_source_dir)
    check_framework "JUCE 8" build/tests-juce8 -DQUORVALE_JUCE_SOURCE_DIR="$juce8_dir"
else
    echo "=== no JUCE 8 source given (--juce8 or QUORVALE_JUCE8): skipping the JUCE 8 build, tests, smoke test and validators"
fi

step "sanitizers" scripts/sanitize.sh
step "state fuzzer" scripts/fuzz.sh 60

# Every verdict again, last, so they close the whole run.
echo "=== summary"
cat "$summary"
