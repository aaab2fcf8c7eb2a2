#!/usr/bin/env bash
# The time a conversion takes with --optimize against without, on the clips bench/sizes.sh
# makes (run it first with the same WORK folder): RUNS alternating runs of each, every frame,
# the median wall and CPU seconds of each and their ratio. The goal is at most 1.15 x.
#
#   WORK=folder bench/optimize_time.sh [path/to/clipsmith-cli]    (RUNS=5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
CLI=${1:-$root/build/src/cli/clipsmith-cli}
RUNS=${RUNS:-5}
[[ -n "${WORK:-}" && -d "$WORK" ]] || { echo "optimize_time.sh: WORK must name the folder of bench/sizes.sh" >&2; exit 2; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
printf "%-10s %10s %10s %6s %10s %10s %6s\n" clip "wall" "optimize" ratio "cpu" "optimize" ratio
for clip in terminal scroll testsrc2 photo; do
  [[ -s "$WORK/$clip.mp4" ]] || continue
  : >"$WORK/times.plain"
  : >"$WORK/times.opt"
  for ((i = 0; i < RUNS; i++)); do
    for mode in plain opt; do
      opt=""
      [[ $mode == opt ]] && opt=--optimize
      # shellcheck disable=SC2086
      /usr/bin/time -f "%e %U %S" -a -o "$WORK/times.$mode" "$CLI" -q --step 1 --delay 40 $opt "$WORK/$clip.mp4" \
        "$WORK/time.gif" >/dev/null
    done
  done
  pw=$(awk '{print $1}' "$WORK/times.plain" | median) ow=$(awk '{print $1}' "$WORK/times.opt" | median)
  pc=$(awk '{print $2 + $3}' "$WORK/times.plain" | median) oc=$(awk '{print $2 + $3}' "$WORK/times.opt" | median)
  printf "%-10s %10s %10s %6.2f %10s %10s %6.2f\n" "$clip" "$pw" "$ow" "$(echo "$ow / $pw" | bc -l)" "$pc" "$oc" \
    "$(echo "$oc / $pc" | bc -l)"
done
