#!/usr/bin/env bash
# Starts the standalone program on a virtual display with a private HOME and no audio device,
# checks that its window appears with the title "quorvale beta", takes a screenshot (by default
# build/smoke/standalone.png; QUORVALE_SMOKE_SCREENSHOT names another file, docs/window.png say),
# closes the window as a window manager would, and checks that the program exits cleanly, without
# leaks or framework assertions reported, and has written its settings file.
#
#   scripts/smoke-standalone.sh [path to the standalone program]
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-"build/tests/QuorvaleBeta_artefacts/RelWithDebInfo/Standalone/quorvale beta"}
screenshot=${QUORVALE_SMOKE_SCREENSHOT:-build/smoke/standalone.png}

if [ -z "${QUORVALE_SMOKE_ON_DISPLAY:-}" ]; then
    # -noreset keeps the atoms made below alive between the clients.
    exec xvfb-run -a -s "-screen 0 1600x1300x24 -noreset" env QUORVALE_SMOKE_ON_DISPLAY=1 "$0" "$@"
fi

[ -x "$program" ] || { echo "smoke: no program at $program" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "smoke: $*" >&2
    echo "--- program output:" >&2
    cat "$work/output.log" >&2 || true
    exit 1
}

cc -o "$work/x11-window" scripts/smoke/x11-window.c -lX11
"$work/x11-window" atoms

# No audio device: ALSA gets an empty configuration, and no JACK server is started.
mkdir -p "$work/home"
: > "$work/alsa.conf"
HOME="$work/home" ALSA_CONFIG_PATH="$work/alsa.conf" JACK_NO_START_SERVER=1 \
    "$program" > "$work/output.log" 2>&1 &
pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^quorvale beta$' | head -n 1) \
    || fail "no visible window titled \"quorvale beta\" within 30 s"

title=$(xprop -id "$window" WM_NAME | sed -n 's/^WM_NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p')
[ "$title" = "quorvale beta" ] || fail "window title is \"$title\""
kill -0 "$pid" 2> /dev/null || fail "the program ended on its own"

# Let the editor paint before the picture is taken.
sleep 2
mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot" || fail "no screenshot"

"$work/x11-window" close "$window" || fail "could not send the close request"

for _ in $(seq 1 100); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2> /dev/null && fail "still running 20 s after its window was closed"

status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"

grep -q "Leaked objects detected" "$work/output.log" && fail "the framework's leak detector reported leaks"

settings="$work/home/.config/quorvale beta.settings"
[ -s "$settings" ] || fail "no settings file at ~/.config/quorvale beta.settings"
grep -q 'name="filterState"' "$settings" || fail "the settings file holds no saved state"

# A framework assertion fails the test, with one exception. JUCE 8 asserts when it cannot open the
# ALSA sequencer, which is what a machine without MIDI devices gives (and this test's empty ALSA
# configuration, everywhere); it then carries on without MIDI devices, as JUCE 7 does silently.
# That assertion is accepted only when ALSA has said just before that the sequencer did not open.
assertions=$(grep "JUCE Assertion failure" "$work/output.log" || true)
if grep -q "snd_seq_open" "$work/output.log"; then
    assertions=$(grep -v "JUCE Assertion failure in juce_Midi_linux.cpp" <<< "$assertions" || true)
fi
[ -z "$assertions" ] || fail "the framework reported assertion failures: $(sort <<< "$assertions" | uniq -c)"

echo "smoke: window \"$title\" shown, closed, clean exit, settings written; screenshot in $screenshot"
