#!/usr/bin/env bash
# Runs the two plug-in validators on a built VST3 bundle: pluginval at its strictest level (on a
# virtual display, with a private HOME) and the VST3 SDK's validator with its extensive suite.
# pluginval must report SUCCESS; the SDK's validator may fail "Scan Programs" alone, since the
# instrument's single program has an empty name on purpose. Anything else fails, with the log shown.
#
#   scripts/validate.sh <path to "quorvale beta.vst3"> <folder holding pluginval and validator>
set -euo pipefail
cd "$(dirname "$0")/.."

bundle=${1:?the VST3 bundle to validate}
validators=${2:?the folder that holds pluginval and validator}
logs=${QUORVALE_VALIDATION_LOGS:-build/validation}

[ -d "$bundle" ] || { echo "validate: no VST3 bundle at $bundle" >&2; exit 1; }
for tool in pluginval validator; do
    [ -x "$validators/$tool" ] || { echo "validate: no $tool in $validators" >&2; exit 1; }
done

mkdir -p "$logs"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

show() {
    echo "--- $1:" >&2
    cat "$1" >&2
    echo "---" >&2
}

# pluginval: the random seed it prints at the top replays a run with --random-seed.
pluginval_log="$logs/pluginval.log"
status=0
HOME="$home" xvfb-run -a -s "-screen 0 1920x1400x24" \
    "$validators/pluginval" --strictness-level 10 --validate "$bundle" > "$pluginval_log" 2>&1 || status=$?

if [ "$status" -ne 0 ] || ! tail -n 3 "$pluginval_log" | grep -qx "SUCCESS"; then
    show "$pluginval_log"
    echo "validate: pluginval failed (exit status $status)" >&2
    exit 1
fi
echo "validate: pluginval, strictness level 10, $(grep -m1 "Random seed" "$pluginval_log"): SUCCESS"

# The SDK's validator: every test heads its output with "[name]" and ends it with "[Succeeded]"
# or "[XXXXXXX Failed]".
validator_log="$logs/validator.log"
"$validators/validator" -e "$bundle" > "$validator_log" 2>&1 || true

failed=$(awk '/^\[XXXXXXX Failed\]$/ { print name; next }
              /^\[Succeeded\]$/      { next }
              /^\[.*\]$/             { name = substr ($0, 2, length ($0) - 2) }' "$validator_log")
result=$(grep -m1 "^Result:" "$validator_log" || true)
unexpected=$(grep -vx "Scan Programs" <<< "$failed" || true)
failed_count=$(sed -n 's/.*, \([0-9][0-9]*\) tests failed$/\1/p' <<< "$result")

if [ -z "$result" ] || [ -n "$unexpected" ] || [ "${failed_count:-x}" != "$(grep -c . <<< "$failed" || true)" ]; then
    show "$validator_log"
    echo "validate: the VST3 validator failed: ${unexpected:-see its result line}" >&2
    exit 1
fi
echo "validate: VST3 validator -e: $result (the one accepted failure is \"Scan Programs\": the program's name is empty by design)"
