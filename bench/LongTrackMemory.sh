#!/usr/bin/env bash
# tarnwell-master on long tracks: for each length, the wall time, CPU time and
# peak memory (maximum resident set, /usr/bin/time -v) with the track's buffers
# in memory and in temporary files (TARNWELL_MEMORY_BUDGET_MB=0), and whether
# both wrote the same bytes, and that TMPDIR holds no more files than before.
# The in-memory run is skipped unless it fits in half the available memory.
# Not run in CI: a full run takes minutes and the disk's speed.
#
#   [RATE=48000] bench/LongTrackMemory.sh [BUILD_DIR] [MINUTES...]
#   (defaults: build, 3, 10 and 40 minutes; stereo 44.1 kHz 24-bit)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift $(( $# < 1 ? $# : 1 ))
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(3 10 40)

master="$build/tools/tarnwell-master/tarnwell-master"
[ -x "$master" ] || { echo "build tarnwell-master first ($master)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" # the factory presets, whatever the user has
rate="${RATE:-44100}"
temporary="${TMPDIR:-/tmp}"
available_kb="$(awk '/MemAvailable/ { print $2 }' /proc/meminfo)"

run() { # label budget input output
    /usr/bin/time -v -o "$work/time" env TARNWELL_MEMORY_BUDGET_MB="$2" "$master" --quiet "$3" "$4"
    awk -v label="$1" '
        /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); wall = (n == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2]) }
        /User time/ { user = $NF } /System time/ { sys = $NF }
        /Maximum resident/ { rss = $NF }
        END { printf "%-10s %10.1f %10.1f %10.1f %12.0f\n", label, wall, user, sys, rss / 1024 }' "$work/time"
}

printf "stereo %d Hz, on %d cores; TMPDIR=%s\n" "$rate" "$(nproc)" "$temporary"
for minutes in "${lengths[@]}"; do
    input="$work/mix.wav"
    sox -n -r "$rate" -c 2 -b 24 "$input" synth "$((minutes * 60))" pinknoise vol 0.5 2>/dev/null
    printf '\n%d minutes\n%-10s %10s %10s %10s %12s\n' "$minutes" "path" "wall s" "user s" "sys s" "peak MiB"
    # 48 bytes a frame in memory, as the tool reckons it.
    if [ $((minutes * 60 * rate * 48 / 1024)) -lt $((available_kb / 2)) ]; then
        run memory 1000000 "$input" "$work/memory.wav"
    fi
    before="$(find "$temporary" -maxdepth 1 | wc -l)"
    run files 0 "$input" "$work/files.wav"
    after="$(find "$temporary" -maxdepth 1 | wc -l)"
    [ "$after" -le "$before" ] && echo "nothing left in TMPDIR" || echo "TMPDIR GAINED $((after - before)) ENTRIES"
    if [ -f "$work/memory.wav" ]; then
        cmp -s "$work/memory.wav" "$work/files.wav" && echo "same bytes" || echo "BYTES DIFFER"
    fi
    rm -f "$work/memory.wav" "$work/files.wav" "$input"
done
