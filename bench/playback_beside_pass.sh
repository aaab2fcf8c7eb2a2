#!/usr/bin/env bash
# The window's player beside the size figure's background pass: frames drawn and dropped in
# real-time playback and the lateness of a 10 ms timer on the user-interface thread, with no pass,
# with the pass (idle scheduling class) and with the same conversion at normal priority. Goal:
# the pass drops no more frames than no pass does, and the timer stays within a frame's time.
#
#   bench/playback_beside_pass.sh [path/to/playback_beside_pass]
#     SECONDS_PLAYED=10; SIZE=1280x720; FPS=30; WORK=folder to keep the clip
set -euo pipefail
BIN=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/bench/playback_beside_pass}
[[ -x "$BIN" ]] || { echo "playback_beside_pass.sh: build the target playback_beside_pass first" >&2; exit 2; }
SIZE=${SIZE:-1280x720} FPS=${FPS:-30}
if [[ -n "${WORK:-}" ]]; then mkdir -p "$WORK"; else WORK=$(mktemp -d -t clipsmith-playback-XXXXXX); trap 'rm -rf "$WORK"' EXIT; fi
CLIP=$WORK/testsrc2-$SIZE-${FPS}fps.mp4
[[ -s "$CLIP" ]] || ffmpeg -nostdin -y -loglevel error -f lavfi -i "testsrc2=size=$SIZE:rate=$FPS" -t 10 \
  -c:v libx264 -preset fast -pix_fmt yuv420p "$CLIP"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $SIZE at $FPS fps"
"$BIN" "$CLIP" "${SECONDS_PLAYED:-10}"
