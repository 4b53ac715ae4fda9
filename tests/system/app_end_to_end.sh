#!/usr/bin/env bash
# Masters a file with the real application as a person would, on the test
# display: BROWSE and type the path, PROCESS and confirm, wait for the processed
# waveform, read the loudness readouts and hold the source's to the command
# line's report, SAVE as WAVE 24bit, then check the saved file. Leaves
# screenshots in the build folder.
set -euo pipefail

build="${TARNWELL_BUILD_DIR:?}"
app="$build/src/Tarnwell"
tool="$build/tests/x11_window_tool"
master="$build/tools/tarnwell-master/tarnwell-master"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "$*"; echo "--- application output:"; tail -n 40 "$work/out.txt"; exit 1; }

# shellcheck source=lib/wait_for.sh
source "$(dirname "$0")/lib/wait_for.sh"

find_window() { { xdotool search --name "$1" 2>/dev/null || true; } | head -n 1; }
has_window() { [ -n "$(find_window "$1")" ]; }
output_has() { grep -q -- "$1" "$work/out.txt"; }
output_count() { grep -c -- "$1" "$work/out.txt" || true; }
# A slow (sanitized) build may not take keys the moment its window appears:
# press Return until the window has gone.
press_return_until_closed() {
    for _ in $(seq 20); do
        local box
        box="$(find_window "$1")"
        [ -n "$box" ] || return 0
        xdotool windowfocus --sync "$box" 2>/dev/null || true
        xdotool key Return
        sleep 0.5
    done
    fail "the '$1' window did not close"
}
# A click on a window that is still settling in (a loaded machine, a slow
# build) can be lost: click again until the window it opens has appeared.
click_until_window() { # x, y in the main window, title of the window the click opens
    for _ in 1 2 3; do
        window="$(find_window 'Tarnwell$')"
        xdotool mousemove --window "$window" "$1" "$2" click 1
        poll_for 5 has_window "$3" && return 0
    done
    fail "timed out waiting for the '$3' window"
}
both_drawn() { [ "$(output_count '^drawing samples : 144000$')" -ge 2 ]; }
both_read() { [ "$(output_count '^Readout [AB] ')" -ge 2 ]; }

python3 - "$work/song.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    frames = bytearray()
    for i in range(48000 * 3):
        env = 0.3 + 0.7 * abs(math.sin(i / 9000.0))
        left = env * (0.5 * math.sin(i * 0.0157) + 0.3 * math.sin(i * 0.311))
        right = env * (0.5 * math.sin(i * 0.0161) + 0.3 * math.sin(i * 0.297))
        frames += struct.pack("<hh", int(left * 30000), int(right * 30000))
    w.writeframes(bytes(frames))
PY

"$tool" intern
HOME="$work" "$app" >"$work/out.txt" 2>&1 &
pid=$!
# Found only once start-up has ended: the window made first is replaced when
# the native title bar is switched on.
wait_for "start-up" 20 output_has '^App initialized$'
wait_for "the main window" 10 has_window 'Tarnwell$'
window="$(find_window 'Tarnwell$')"
sleep 0.5

# BROWSE, then type the path into the chooser's file box.
click_until_window 750 22 'Open some wave file'
chooser="$(find_window 'Open some wave file')"
sleep 0.3
xdotool windowfocus --sync "$chooser"
xdotool mousemove --window "$chooser" 300 436 click 1
xdotool type --delay 5 "$work/song.wav"
# The first Return goes to the typed file's folder and selects it, the second opens it.
xdotool key Return
sleep 0.3
xdotool key Return
wait_for "the source to load" 20 output_has "^drawing samples : 144000$"
sleep 0.5

# PROCESS, confirmed with the box's default button.
click_until_window 665 22 'Process entire track!'
press_return_until_closed 'Process entire track!'
wait_for "the job" 120 output_has "^Tasks complete 14$"
wait_for "the processed waveform" 20 both_drawn
wait_for "the loudness readouts" 30 both_read
sleep 1
import -window "$window" "$build/end-to-end-processed.png"

# Both readouts show figures equal to tarnwell-master's report: A the source's,
# B the written master's (the same preset and default output settings).
HOME="$work" "$master" "$work/song.wav" "$work/report.wav" --report --json --quiet >"$work/report.json" ||
    fail "tarnwell-master failed"
python3 - "$work/out.txt" "$work/report.json" <<'PY' || fail "the readouts do not match the report"
import json, re, sys
readouts = {}
for line in open(sys.argv[1]):
    m = re.match(r"^Readout ([AB])  (-?\d+\.\d) LUFS  (-?\d+\.\d) dBTP", line)
    if m:
        readouts[m.group(1)] = (float(m.group(2)), float(m.group(3)))
assert set(readouts) == {"A", "B"}, f"readouts: {readouts}"
report = json.load(open(sys.argv[2]))
for side, key in (("A", "source"), ("B", "result")):
    lufs, peak = readouts[side]
    assert abs(lufs - report[key]["integratedLufs"]) <= 0.1, (side, lufs, report[key])
    assert abs(peak - report[key]["truePeakDbtp"]) <= 0.1, (side, peak, report[key])
assert readouts["B"][0] > readouts["A"][0], f"the master reads louder: {readouts}"
assert readouts["B"][1] <= -1.0, f"B is held under the ceiling: {readouts}"
print(f"readouts: A {readouts['A']}, B {readouts['B']}; report: {report['source']}, {report['result']}")
PY

# SAVE, WAVE 24bit, accepting the offered name next to the source.
xdotool mousemove --window "$window" 580 22 click 1
sleep 0.5
xdotool mousemove --window "$window" 452 185 click 1
wait_for "the save dialog" 10 has_window 'Save as'
press_return_until_closed 'Save as'
wait_for "the saved file" 20 test -s "$work/song.tarnwell.wav"
sleep 0.5

python3 - "$work/song.tarnwell.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "rb") as w:
    shape = (w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())
    assert shape == (2, 48000, 3, 144000), f"saved file is {shape}"
print("saved: 2 channels, 48000 Hz, 24 bit, 144000 frames")
PY

"$tool" close "$window"
wait_for "the application to quit" 10 bash -c "! kill -0 $pid 2>/dev/null"
wait "$pid" || fail "exit status $?"
pid=""
echo "mastered, saved and closed cleanly; screenshot: $build/end-to-end-processed.png"
