#!/usr/bin/env bash
# File sizes side by side: for each clip of a set (a screen recording of typing in a terminal, a
# scrolling terminal, testsrc2, a photo panned across), every frame converted by clipsmith-cli (plain,
# and with each extra option set given), gifsicle -O3 of the plain GIF, gifski and ffmpeg's
# difference mode; bytes, PSNR against the source frames and seconds for each, and whether
# each of our GIFs shows, frame for frame, the same pictures as the plain one (decoded by ffmpeg).
#
#   bench/sizes.sh [path/to/clipsmith-cli] [-- "extra options" ...]
#
# With no extra options the runs are plain and --optimize. WORK=folder keeps the clips (the
# screen recordings take a while) and the GIFs between runs.
#
# Needs: ffmpeg, Xvfb, xterm and xdotool (to record the terminals), gifsicle, and gifski 1.7.1
# (`npm install --prefix "$WORK/npm" gifski@1.7.1`, done here when npm is there); the photo is
# skimage's motorcycle picture, taken from Debian's python3-skimage package without installing it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
CLI=$root/build/src/cli/clipsmith-cli
if [[ $# -gt 0 && "$1" != "--" ]]; then CLI=$1; shift; fi
[[ "${1:-}" == "--" ]] && shift
RUNS=("" "--optimize")
[[ $# -gt 0 ]] && RUNS=("" "$@")
[[ -x "$CLI" ]] || { echo "sizes.sh: no clipsmith-cli at $CLI" >&2; exit 2; }
for tool in ffmpeg gifsicle Xvfb xterm xdotool; do
  command -v $tool >/dev/null || { echo "sizes.sh: $tool is missing (apt-get install gifsicle xvfb xterm xdotool ffmpeg)" >&2; exit 2; }
done

if [[ -n "${WORK:-}" ]]; then mkdir -p "$WORK"; else
  WORK=$(mktemp -d -t clipsmith-sizes-XXXXXX)
  trap 'rm -rf "$WORK"' EXIT
fi
GIFSKI=$WORK/npm/node_modules/gifski/bin/debian/gifski
if [[ ! -x "$GIFSKI" ]] && command -v npm >/dev/null; then
  npm install --silent --prefix "$WORK/npm" gifski@1.7.1 >/dev/null 2>&1 || true
fi
[[ -x "$GIFSKI" ]] || echo "sizes.sh: gifski not found; its rows are left out" >&2

FPS=25
now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# A terminal on a virtual display, recorded as a screen recorder does (H.264, 25 fps), while
# the commands in $2 run in it.
record() {  # name, script run in the terminal, seconds
  local out=$WORK/$1.mp4 disp=:$((70 + RANDOM % 20))
  [[ -s "$out" ]] && return
  Xvfb "$disp" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  sleep 1
  DISPLAY=$disp xterm -geometry 170x44+0+0 -fa Monospace -fs 10 -bg '#1e1e1e' -fg '#d0d0d0' \
    -e bash --norc -c "$2; sleep 60" >/dev/null 2>&1 &
  local term=$!
  sleep 1
  DISPLAY=$disp ffmpeg -nostdin -y -loglevel error -f x11grab -framerate $FPS -video_size 1024x640 -i "$disp" \
    -t "$3" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p "$out.tmp.mp4"
  kill $term $xvfb 2>/dev/null || true
  wait $term $xvfb 2>/dev/null || true
  mv "$out.tmp.mp4" "$out"
}

typing='cd /usr/share/doc; for c in "ls -l | head -30" "echo typed input goes here, one letter at a time" "wc -l bash/README*" "date -u +%F"; do
  printf "\$ "; for ((i = 0; i < ${#c}; i++)); do printf %s "${c:i:1}"; sleep 0.09; done; echo; eval "$c"; sleep 0.8; done'
scrolling='for i in $(seq 1 2000); do echo "line $i: $(printf "%0.s=" $(seq 1 $((i % 90))))"; sleep 0.006; done'

record terminal "$typing" 12
record scroll "$scrolling" 8
[[ -s "$WORK/testsrc2.mp4" ]] ||
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "testsrc2=size=640x480:rate=$FPS" -t 4 -c:v libx264 -crf 18 \
    -pix_fmt yuv420p "$WORK/testsrc2.mp4"
if [[ ! -s "$WORK/photo.mp4" ]]; then
  if [[ ! -s "$WORK/photo.png" ]]; then
    (cd "$WORK" && apt-get download python3-skimage >/dev/null 2>&1 && dpkg -x python3-skimage_*.deb skim &&
      cp skim/usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png photo.png && rm -rf skim python3-skimage_*.deb)
  fi
  ffmpeg -nostdin -y -loglevel error -loop 1 -i "$WORK/photo.png" \
    -vf "scale=1400:-2,crop=640:480:x='n*5':y='n*2',fps=$FPS" -frames:v 100 \
    -c:v libx264 -crf 18 -pix_fmt yuv420p "$WORK/photo.mp4"
fi

# PSNR of a GIF against the clip, on RGB as ffmpeg's psnr filter computes it; the GIF is
# sampled at the clip's rate, so a frame shown twice as long stands for two source frames.
# skip: source frames before the GIF's first (ours starts one step after the start mark).
psnr() {  # gif, clip, skip
  ffmpeg -nostdin -loglevel info -i "$1" -i "$2" -lavfi \
    "[0:v]fps=$FPS,format=rgb24[a];[1:v]trim=start_frame=$3,setpts=PTS-STARTPTS,format=rgb24[b];[a][b]psnr=shortest=1" \
    -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}
frames_md5() { ffmpeg -nostdin -loglevel error -i "$1" -vf "fps=$FPS,format=rgb24" -f framemd5 - | grep -v '^#' | awk '{print $NF}' | md5sum | cut -c1-12; }

row() { printf "%-10s %-34s %12s %8s %8s %s\n" "$@"; }
row clip tool bytes "PSNR dB" seconds "same picture"
for clip in terminal scroll testsrc2 photo; do
  src=$WORK/$clip.mp4
  plain=""
  for opts in "${RUNS[@]}"; do
    name=$(echo "ours $opts" | xargs)
    out=$WORK/$clip.ours$(echo "$opts" | tr -c 'a-z0-9' '_').gif
    t0=$(now)
    # shellcheck disable=SC2086
    "$CLI" -q --step 1 --delay $((1000 / FPS)) $opts "$src" "$out" >/dev/null
    t1=$(now)
    same=""
    if [[ -z "$plain" ]]; then
      plain=$out plainsecs=$(secs "$t0" "$t1") plainmd5=$(frames_md5 "$out")
    else
      [[ $(frames_md5 "$out") == "$plainmd5" ]] && same=yes || same=NO
    fi
    row "$clip" "$name" "$(stat -c %s "$out")" "$(psnr "$out" "$src" 1)" "$(secs "$t0" "$t1")" "$same"
  done

  t0=$(now)
  gifsicle -O3 "$plain" -o "$WORK/$clip.gifsicle.gif"
  t1=$(now)
  gs=$WORK/$clip.gifsicle.gif
  [[ $(frames_md5 "$gs") == "$plainmd5" ]] && same=yes || same=NO
  row "$clip" "gifsicle -O3 of ours (+ ours)" "$(stat -c %s "$gs")" "$(psnr "$gs" "$src" 1)" \
    "$(secs "$t0" "$t1") (+$plainsecs)" "$same"

  if [[ -x "$GIFSKI" ]]; then
    rm -rf "$WORK/png" && mkdir -p "$WORK/png"
    ffmpeg -nostdin -loglevel error -i "$src" "$WORK/png/f%05d.png"
    # gifski makes large clips smaller unless told the width.
    width=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$src")
    for q in 90 70; do
      t0=$(now)
      "$GIFSKI" --quiet --fps $FPS --quality $q --width "$width" -o "$WORK/$clip.gifski$q.gif" "$WORK"/png/f*.png
      t1=$(now)
      row "$clip" "gifski 1.7.1 --quality $q" "$(stat -c %s "$WORK/$clip.gifski$q.gif")" \
        "$(psnr "$WORK/$clip.gifski$q.gif" "$src" 0)" "$(secs "$t0" "$t1")"
    done
  fi

  t0=$(now)
  ffmpeg -nostdin -y -loglevel error -i "$src" -vf \
    "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle" "$WORK/$clip.ffdiff.gif"
  t1=$(now)
  row "$clip" "ffmpeg stats_mode=diff, rectangle" "$(stat -c %s "$WORK/$clip.ffdiff.gif")" \
    "$(psnr "$WORK/$clip.ffdiff.gif" "$src" 0)" "$(secs "$t0" "$t1")"
done
