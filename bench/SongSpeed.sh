#!/usr/bin/env bash
# Two tarnwell-master programs (say, main's and a branch's) on the same generated
# three-minute stereo 44.1 kHz song: each run RUNS times, the two interleaved so
# that the machine's load falls on both alike; the median wall time of each, the
# ratio, their mean processor times, and whether they wrote the same bytes. For
# the default settings, and for QUALITY 1.0 with the ceiling off.
# Not run in CI: it measures, and CI machines are shared.
#
#   bench/SongSpeed.sh BEFORE AFTER [RUNS] [SECONDS]
#   (BEFORE and AFTER: tarnwell-master programs or build folders; 5 runs, 180 s)
set -euo pipefail
program() {
    if [ -d "$1" ]; then echo "$1/tools/tarnwell-master/tarnwell-master"; else echo "$1"; fi
}
[ $# -ge 2 ] || { sed -n '2,10p' "$0" >&2; exit 2; }
before="$(program "$1")"
after="$(program "$2")"
runs="${3:-5}"
seconds="${4:-180}"
for master in "$before" "$after"; do
    [ -x "$master" ] || { echo "not a program: $master" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" # the factory presets, whatever the user has
input="$work/song.wav"
sox -n -r 44100 -c 2 -b 24 "$input" synth "$seconds" pinknoise vol 0.3 2>/dev/null

timed() { # program output settings... -> "wall user+system"
    local master="$1" output="$2"
    shift 2
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$master" --quiet "$input" "$output" "$@"
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

compare() { # label settings...
    local label="$1"
    shift
    : >"$work/before.times"
    : >"$work/after.times"
    for _ in $(seq "$runs"); do
        timed "$before" "$work/before.wav" "$@" >>"$work/before.times"
        timed "$after" "$work/after.wav" "$@" >>"$work/after.times"
    done
    local same="different bytes"
    cmp -s "$work/before.wav" "$work/after.wav" && same="same bytes"
    python3 - "$label" "$work/before.times" "$work/after.times" "$same" <<'EOF'
import statistics, sys
label, before_file, after_file, same = sys.argv[1:]
def read(path):
    rows = [tuple(map(float, line.split())) for line in open(path)]
    return statistics.median(r[0] for r in rows), statistics.mean(r[1] for r in rows)
(bw, bc), (aw, ac) = read(before_file), read(after_file)
print(f"{label:28} before {bw:5.2f} s ({bc:5.2f} s CPU)  after {aw:5.2f} s ({ac:5.2f} s CPU)  "
      f"{bw / aw:4.2f}x faster, {same}")
EOF
}

printf "%d s stereo 44.1 kHz, median of %d runs each, on %d cores (load %s)\n" \
    "$seconds" "$runs" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
compare "defaults"
compare "quality 1.0, ceiling off" --set quality=1 --ceiling off
