#!/usr/bin/env bash
# Opens files given on the command line, as a file manager's "Open with" does:
# a start with a file while Tarnwell runs hands the file to the running window
# and ends at once; a start with another HOME never meets that window, but loads
# its file and shows the waveform in a window of its own; and a socket left by a
# killed instance does not stop the next start from serving.
set -euo pipefail

build="${TARNWELL_BUILD_DIR:?}"
app="$build/src/Tarnwell"
tool="$build/tests/x11_window_tool"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "$*"
    for out in "$work"/*.out; do echo "--- $out:"; tail -n 20 "$out"; done
    exit 1
}

# shellcheck source=lib/wait_for.sh
source "$(dirname "$0")/lib/wait_for.sh"

windows() { xdotool search --name 'Tarnwell$' 2>/dev/null | wc -l; }
has_line() { grep -qx -- "$2" "$work/$1.out"; }
not_running() { ! kill -0 "$1" 2>/dev/null; }

write_song() { # file, frames
    python3 - "$1" "$2" <<'PY'
import math, struct, sys, wave
frames = int(sys.argv[2])
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<hh", int(20000 * math.sin(i * 0.02) * abs(math.sin(i / 7000.0))),
                                        int(15000 * math.sin(i * 0.03))) for i in range(frames)))
PY
}

start() { # name, home, arguments... (runs in $work, so relative names are relative to it)
    local name="$1" home="$2"
    shift 2
    (cd "$work" && HOME="$home" exec "$app" "$@") >"$work/$name.out" 2>&1 &
    last_pid=$!
}

mkdir -p "$work/home" "$work/other-home" "$work/songs"
write_song "$work/songs/first song.wav" 96000
write_song "$work/songs/second.wav" 72000
unset XDG_RUNTIME_DIR # the socket then lives in each HOME's data folder, where this test can see it
"$tool" intern

# 1. A first start without a file serves the hand-over for its HOME.
start first "$work/home"
first=$last_pid
pids+=("$first")
wait_for "the first window" 20 has_line first "App initialized"
has_line first "Serving file hand-over at $work/home/.config/Orlent/Tarnwell/instance.socket" ||
    fail "the first start does not serve the hand-over"

# 2. A second start with a file (named relative to its working folder) hands it
#    over and ends at once, successfully; the running window loads and draws it.
start second "$work/home" "songs/first song.wav"
second=$last_pid
wait_for "the second start to end" 30 not_running "$second"
wait "$second" || fail "the second start ended with status $?"
has_line second "Handed to the running window: $work/songs/first song.wav" || fail "the second start did not hand over"
wait_for "the handed-over file's waveform" 20 has_line first "drawing samples : 96000"
has_line first "Handed over: $work/songs/first song.wav" || fail "the first window did not report the hand-over"
[ "$(windows)" -eq 1 ] || fail "a second window opened"

# 2b. A file handed to a window that already shows one replaces it and is drawn.
start replace "$work/home" "$work/songs/second.wav"
replace=$last_pid
wait_for "the replacing start to end" 30 not_running "$replace"
wait "$replace" || fail "the replacing start ended with status $?"
wait_for "the replacing file's waveform" 20 has_line first "drawing samples : 72000"

# 3. Another HOME is another user's data folder: no hand-over, but a window of its
#    own that loads the file named on its command line and shows its waveform.
start other "$work/other-home" "$work/songs/second.wav"
other=$last_pid
pids+=("$other")
wait_for "the other HOME's own waveform" 20 has_line other "drawing samples : 72000"
kill -0 "$other" 2>/dev/null || fail "the start with another HOME ended"
[ "$(windows)" -eq 2 ] || fail "expected two windows, one per HOME"
! grep -q "Handed" "$work/other.out" || fail "the start with another HOME handed over"
window="$(xdotool search --all --onlyvisible --pid "$other" --name 'Tarnwell$' | head -n 1)"
xdotool windowraise "$window" # both windows sit in the centre; an obscured one reads as black
# The upper waveform view (10, 40, 780 x 100) shows the file: many of its pixels are lit.
lit=0
for _ in $(seq 20); do
    import -window "$window" "$work/other.png"
    lit="$(convert "$work/other.png" -crop 780x100+10+40 -colorspace gray -threshold 20% -format '%[fx:mean]' info:)"
    python3 -c "import sys; sys.exit(0 if $lit > 0.05 else 1)" && break
    sleep 0.5
done
python3 -c "import sys; sys.exit(0 if $lit > 0.05 else 1)" || fail "the waveform view stays dark ($lit)"

# 4. A killed instance leaves its socket behind; the next start still serves.
socket="$work/home/.config/Orlent/Tarnwell/instance.socket"
kill -9 "$first"
wait "$first" 2>/dev/null || true
[ -S "$socket" ] || fail "the killed instance's socket is gone; this step tests nothing"
start third "$work/home"
third=$last_pid
pids+=("$third")
wait_for "a fresh window after the crash" 20 has_line third "App initialized"
has_line third "Serving file hand-over at $socket" || fail "the start after the crash does not serve"
start fourth "$work/home" "$work/songs/second.wav"
fourth=$last_pid
wait_for "the fourth start to end" 30 not_running "$fourth"
wait "$fourth" || fail "the fourth start ended with status $?"
wait_for "the hand-over after the crash" 20 has_line third "drawing samples : 72000"

for p in "$other" "$third"; do
    for w in $(xdotool search --all --pid "$p" --name 'Tarnwell$' 2>/dev/null); do "$tool" close "$w"; done
    wait_for "instance $p to quit" 10 not_running "$p"
    wait "$p" || fail "instance $p ended with status $?"
done
[ ! -e "$socket" ] || fail "the socket outlived its instance"
echo "opened from the command line, handed over, kept HOMEs apart, recovered from a stale socket"
