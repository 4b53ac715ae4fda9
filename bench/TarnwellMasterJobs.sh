#!/usr/bin/env bash
# tarnwell-master's thread budget on a set: masters the same files with each
# --jobs value and prints the wall time, the speed-up over the first value and
# the peak memory (maximum resident set, /usr/bin/time -v), and checks that
# every budget wrote the same bytes. Not run in CI: a full run takes minutes.
#
#   bench/TarnwellMasterJobs.sh [BUILD_DIR] [FILES] [SECONDS] [JOBS...]
#   (defaults: build, 10 files, 180 seconds each, --jobs 1 and 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
files="${2:-10}"
seconds="${3:-180}"
shift $(( $# < 3 ? $# : 3 ))
budgets=("$@")
[ ${#budgets[@]} -gt 0 ] || budgets=(1 2)

master="$build/tools/tarnwell-master/tarnwell-master"
[ "$seconds" -gt 0 ] || { echo "SECONDS must be at least 1" >&2; exit 2; }
[ -x "$master" ] || { echo "build tarnwell-master first ($master)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" # the factory presets, whatever the user has

# Stereo 44.1 kHz 24-bit mixes, each with its own tone and level.
inputs=()
for i in $(seq 1 "$files"); do
    input="$work/mix$i.wav"
    sox -n -r 44100 -c 2 -b 24 "$input" synth "$seconds" pinknoise synth sine mix "$((55 * i))" \
        vol "0.$((2 + i % 7))" 2>/dev/null
    inputs+=("$input")
done

printf "%d files of %d s, stereo 44.1 kHz, on %d cores\n" "$files" "$seconds" "$(nproc)"
printf '%-8s %10s %10s %14s\n' "--jobs" "seconds" "speed-up" "peak memory"
first=""
for jobs in "${budgets[@]}"; do
    out="$work/out$jobs"
    /usr/bin/time -v -o "$work/time$jobs" "$master" --quiet --jobs "$jobs" --output-dir "$out" "${inputs[@]}"
    elapsed="$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time$jobs")"
    kilobytes="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time$jobs")"
    first="${first:-$elapsed}"
    printf '%-8s %10.1f %10.2f %11d MB\n' "$jobs" "$elapsed" "$(echo "$first / $elapsed" | bc -l)" "$((kilobytes / 1024))"
    if [ "$out" != "$work/out${budgets[0]}" ]; then
        diff -r "$work/out${budgets[0]}" "$out" >/dev/null || { echo "--jobs $jobs wrote other bytes" >&2; exit 1; }
    fi
done
