#!/usr/bin/env bash
# Takes a picture of the standalone instrument's window on a virtual display, at its opening size
# or at the program window's size given as WIDTHxHEIGHT, title bar and frame included: 8 x 34 px
# more than the instrument's own size, which keeps to its limits (1108x1074 shows the smallest,
# 1708x1384 the largest).
#
#   scripts/screenshot.sh [output.png [WIDTHxHEIGHT]]        (default: docs/window.png)
#
# It builds the standalone program in build/release, or in QUORVALE_BUILD_DIR when that names an
# existing build tree, and starts it with an empty settings folder so it opens as a new user sees it.
set -euo pipefail
cd "$(dirname "$0")/.."

output=$(realpath -m "${1:-docs/window.png}")
size=${2:-}
if [ -n "$size" ] && ! [[ "$size" =~ ^[0-9]+x[0-9]+$ ]]; then
    echo "The size must read WIDTHxHEIGHT, for example 1700x1350" >&2
    exit 1
fi
build=${QUORVALE_BUILD_DIR:-build/release}

scripts/install-deps.sh

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVALE_BUILD_TESTS=OFF -DQUORVALE_BUILD_BENCH=OFF
fi
cmake --build "$build" --target QuorvaleBeta_Standalone -j "$(nproc)"

program=$(find "$build/QuorvaleBeta_artefacts" -path "*/Standalone/quorvale beta" -type f | head -n 1)
if [ -z "$program" ]; then
    echo "No standalone program found in $build" >&2
    exit 1
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$(dirname "$output")"

# Inside the virtual display: start the program, wait for its window, let it paint, take the picture.
HOME="$home" xvfb-run -a -s "-screen 0 1920x1400x24" bash -c '
    set -euo pipefail
    "$1" > "$HOME/program.log" 2>&1 &
    program_pid=$!
    trap "kill $program_pid 2>/dev/null || true; wait $program_pid 2>/dev/null || true" EXIT

    window=""
    for attempt in $(seq 1 100); do
        window=$(xdotool search --onlyvisible --name "^quorvale beta$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        echo "The window did not open:" >&2
        cat "$HOME/program.log" >&2
        exit 1
    fi

    # The picture holds only what lies on the screen, so a larger window moves to its corner first.
    if [ -n "$3" ]; then
        xdotool windowmove "$window" 0 0
        xdotool windowsize "$window" "${3%x*}" "${3#*x}"
    fi

    sleep 2
    import -window "$window" "$2"
' screenshot "$program" "$output" "$size"

echo "Saved $output ($(identify -format "%w x %h" "$output"))"
