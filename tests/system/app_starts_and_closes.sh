#!/usr/bin/env bash
# Starts the real application on the test display, checks its window and its
# start-up lines, closes it as a window manager's close button does, and
# expects a clean exit.
set -euo pipefail

build="${TARNWELL_BUILD_DIR:?}"
app="$build/src/Tarnwell"
tool="$build/tests/x11_window_tool"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# JUCE only looks these atoms up; without a window manager someone must create them first.
"$tool" intern

HOME="$work" "$app" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!

# The window is looked for only once start-up has ended: JUCE makes it twice
# (switching on the native title bar replaces the first one), and a window
# found earlier may be the first, which is gone by the time it is asked to close.
for _ in $(seq 400); do
    grep -q '^App initialized$' "$work/out.txt" && break
    sleep 0.05
done
grep -q '^App initialized$' "$work/out.txt" || { echo "start-up did not end"; cat "$work/out.txt" "$work/err.txt"; exit 1; }

window=""
for _ in $(seq 200); do
    window="$(xdotool search --name 'Tarnwell$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.05
done
[ -n "$window" ] || { echo "no Tarnwell window appeared"; cat "$work/err.txt"; exit 1; }
[ "$(xdotool search --name 'Tarnwell$' 2>/dev/null | wc -l)" -eq 1 ] || { echo "more than one Tarnwell window"; exit 1; }

size="$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
[ "$size" = "800x400" ] || { echo "client area is $size, not 800x400"; exit 1; }

folder="$work/.config/Orlent/Tarnwell/"
expected=("Created dir : $folder" "xml elems : 5" "Mastering Quick Win" "EDM" "Loading app settings" "App initialized")
position=0
while IFS= read -r line; do
    if [ $position -lt ${#expected[@]} ] && [ "$line" = "${expected[$position]}" ]; then
        position=$((position + 1))
    fi
done <"$work/out.txt"
if [ $position -ne ${#expected[@]} ]; then
    echo "start-up lines out of order; missing '${expected[$position]}' in:"
    cat "$work/out.txt"
    exit 1
fi
[ -f "$folder/presets.xml" ] || { echo "no presets file created"; exit 1; }

"$tool" close "$window" || { echo "could not ask window $window to close"; exit 1; }
for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the application did not quit after WM_DELETE_WINDOW"
    exit 1
fi
wait "$pid"
status=$?
[ $status -eq 0 ] || { echo "exit status $status"; exit 1; }
echo "window 800x400, start-up lines in order, clean exit"
