#!/usr/bin/env bash
# Wall time of --quality 90 from the video file (decoding included) against gifski 1.7.1 at
# quality 90 on the same frames already extracted as PNG files, its usual input, on the same
# cores; runs alternate, and the medians and their ratio are printed per clip.
#
#   bench/quality_time.sh [path/to/clipsmith-cli]
#
# Uses the clips, PNG frames and gifski that bench/quality.sh leaves in WORK (run it first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
CLI=${1:-$root/build/src/cli/clipsmith-cli}
WORK=${WORK:-$HOME/.cache/clipsmith-sizes}
RUNS=${RUNS:-3}
CLIPS=${CLIPS:-"terminal scroll testsrc2 photo"}
GIFSKI=$WORK/npm/node_modules/gifski/bin/debian/gifski
[[ -x "$GIFSKI" ]] || { echo "quality_time.sh: no gifski in $WORK (run bench/quality.sh first)" >&2; exit 2; }
out=$(mktemp -d -t clipsmith-qtime-XXXXXX)
trap 'rm -rf "$out"' EXIT
wall() { local t0 t1; t0=$(date +%s.%N); "$@" </dev/null >/dev/null 2>&1; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf "%-9s %12s %12s %8s\n" clip "ours q90 s" "gifski q90 s" ratio
for clip in $CLIPS; do
  png=$WORK/png-$clip
  [[ -s "$png/f00001.png" ]] || { echo "quality_time.sh: no PNG frames in $png" >&2; continue; }
  width=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$WORK/$clip.mp4")
  ours=() theirs=()
  for ((i = 0; i < RUNS; ++i)); do
    ours+=("$(wall "$CLI" -q --step 1 --delay 40 --quality 90 "$WORK/$clip.mp4" "$out/o.gif")")
    theirs+=("$(wall "$GIFSKI" --quiet --fps 25 --quality 90 --width "$width" -o "$out/g.gif" "$png"/f*.png)")
  done
  a=$(printf "%s\n" "${ours[@]}" | median) b=$(printf "%s\n" "${theirs[@]}" | median)
  printf "%-9s %12s %12s %8s\n" "$clip" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
done
