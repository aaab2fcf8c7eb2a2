#!/usr/bin/env bash
# Our --quality curve beside every peer's point, clip by clip: bytes, PSNR against the source
# frames (RGB, as ffmpeg's psnr filter computes it) and seconds, then which peer points some
# quality level dominates (no more bytes, no lower PSNR; above 48 dB counts as equal), and a
# plot of bytes against PSNR per clip.
#
#   bench/quality.sh [path/to/clipsmith-cli]
#
# The clips are those of bench/sizes.sh (a typed terminal, a scrolling one, testsrc2, a photo
# panned across), made there: run it first with the same WORK folder, or let this script run
# it. Peers: gifski 1.7.1 at --quality 90 and 70 on the frames extracted as PNG files (its
# usual input; timed without the extraction), ffmpeg's difference mode with Floyd-Steinberg and
# with Bayer 5, ffmpeg's palette per frame, and our default GIF through gifsicle -O3 --lossy=20
# and =80. Peer rows are kept in WORK and measured again only when missing. QUALITIES=list
# chooses the levels (default 10 20 ... 100); CLIPS=list the clips. With gnuplot (Debian's
# gnuplot-nox) it draws the plot, docs/quality.png unless PLOT names another file.
#
# Ours starts one step after the start mark, so our GIFs are compared from the source's second
# frame; the GIFs are sampled at the clip's rate, so a merged frame stands for every source
# frame it covers.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
CLI=${1:-$root/build/src/cli/clipsmith-cli}
[[ -x "$CLI" ]] || { echo "quality.sh: no clipsmith-cli at $CLI" >&2; exit 2; }
WORK=${WORK:-$HOME/.cache/clipsmith-sizes}
QUALITIES=${QUALITIES:-"10 20 30 40 50 60 70 80 90 100"}
CLIPS=${CLIPS:-"terminal scroll testsrc2 photo"}
FPS=25
for clip in $CLIPS; do
  [[ -s "$WORK/$clip.mp4" ]] || { WORK=$WORK "$root/bench/sizes.sh" "$CLI" >/dev/null; break; }
done
GIFSKI=$WORK/npm/node_modules/gifski/bin/debian/gifski

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
psnr() {  # gif, clip, source frames to skip
  ffmpeg -nostdin -loglevel info -i "$1" -i "$2" -lavfi \
    "[0:v]fps=$FPS,format=rgb24[a];[1:v]trim=start_frame=$3,setpts=PTS-STARTPTS,format=rgb24[b];[a][b]psnr=shortest=1" \
    -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1 | sed 's/inf/99/'
}
row() { printf "%-9s %-30s %10s %7s %8s %s\n" "$@"; }

ours() {  # quality: one point of our curve for $clip
  local q=$1 out=$WORK/$clip.q$1.gif
  if [[ -n "${REUSE:-}" ]] && grep -q "^$clip ours-q$q " "$data"; then
    # shellcheck disable=SC2046
    row $(grep "^$clip ours-q$q " "$data" | head -1)
    return
  fi
  t0=$(now)
  "$CLI" -q --step 1 --delay $((1000 / FPS)) --quality "$q" "$src" "$out" </dev/null >/dev/null
  t1=$(now)
  line="$clip ours-q$q $(stat -c %s "$out") $(psnr "$out" "$src" 1) $(secs "$t0" "$t1")"
  echo "$line" >>"$data"
  # shellcheck disable=SC2086
  row $line
}

peers=$WORK/quality-peers.txt
touch "$peers"
data=$WORK/quality-data.txt
# REUSE=1 keeps the points of our curve measured by the last run (to redraw the plot).
if [[ -n "${REUSE:-}" && -s "$data" ]]; then
  grep ' ours-q' "$data" >"$data.ours" || true
  mv "$data.ours" "$data"
else
  : >"$data"
fi
row clip tool bytes "PSNR dB" seconds
for clip in $CLIPS; do
  src=$WORK/$clip.mp4
  # Our curve.
  for q in $QUALITIES; do ours "$q"; done
  # The peers, measured once.
  peer() {  # name, command producing $WORK/$clip.<name>.gif, source frames to skip
    local name=$1 cmd=$2 skip=$3 out=$WORK/$clip.$1.gif
    if ! grep -q "^$clip $name " "$peers"; then
      t0=$(now)
      eval "$cmd" >/dev/null 2>&1 || return 0
      t1=$(now)
      echo "$clip $name $(stat -c %s "$out") $(psnr "$out" "$src" "$skip") $(secs "$t0" "$t1")" >>"$peers"
    fi
    grep "^$clip $name " "$peers" | tail -1 >>"$data"
    # shellcheck disable=SC2046
    row $(grep "^$clip $name " "$peers" | tail -1)
  }
  plain=$WORK/$clip.default.gif
  peer default "\"$CLI\" -q --step 1 --delay $((1000 / FPS)) \"$src\" \"$plain\"" 1
  peer gifsicle-lossy20 "gifsicle -O3 --lossy=20 \"$plain\" -o \"$WORK/$clip.gifsicle-lossy20.gif\"" 1
  peer gifsicle-lossy80 "gifsicle -O3 --lossy=80 \"$plain\" -o \"$WORK/$clip.gifsicle-lossy80.gif\"" 1
  peer ffmpeg-diff-fs "ffmpeg -nostdin -y -loglevel error -i \"$src\" -vf \"split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=floyd_steinberg:diff_mode=rectangle\" \"$WORK/$clip.ffmpeg-diff-fs.gif\"" 0
  peer ffmpeg-diff-bayer5 "ffmpeg -nostdin -y -loglevel error -i \"$src\" -vf \"split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle\" \"$WORK/$clip.ffmpeg-diff-bayer5.gif\"" 0
  peer ffmpeg-per-frame "ffmpeg -nostdin -y -loglevel error -i \"$src\" -vf \"split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1\" \"$WORK/$clip.ffmpeg-per-frame.gif\"" 0
  if [[ -x "$GIFSKI" ]]; then
    png=$WORK/png-$clip
    if [[ ! -s "$png/f00001.png" ]]; then
      mkdir -p "$png" && ffmpeg -nostdin -loglevel error -i "$src" "$png/f%05d.png"
    fi
    width=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$src")
    for q in 90 70; do
      peer gifski-q$q "\"$GIFSKI\" --quiet --fps $FPS --quality $q --width $width -o \"$WORK/$clip.gifski-q$q.gif\" \"$png\"/f*.png" 0
    done
  fi
done

# A peer point that no level of the curve dominates may still lie under the curve between two
# levels: the largest level whose file is no larger than the peer's is found by halving
# between the two levels around the peer's bytes, and added to the curve.
for clip in $CLIPS; do
  src=$WORK/$clip.mp4
  awk -v c="$clip" '$1 == c && $2 !~ /^ours-q/ && $2 != "default" { print $2, $3 }' "$data" | while read -r tool bytes; do
    read -r lo hi < <(awk -v c="$clip" -v b="$bytes" '
      $1 == c && $2 ~ /^ours-q/ { q = substr($2, 7) + 0; if ($3 <= b && q > lo) lo = q; if ($3 > b && (hi == 0 || q < hi)) hi = q }
      END { print lo + 0, hi + 0 }' "$data")
    [[ $lo -gt 0 && $hi -gt $((lo + 1)) ]] || continue
    while [[ $hi -gt $((lo + 1)) ]]; do
      mid=$(((lo + hi) / 2))
      grep -q "^$clip ours-q$mid " "$data" || ours "$mid" >/dev/null
      if [[ $(awk -v c="$clip" -v t="ours-q$mid" '$1 == c && $2 == t { print $3; exit }' "$data") -le $bytes ]]; then
        lo=$mid
      else
        hi=$mid
      fi
    done
    # shellcheck disable=SC2046
    row $(grep "^$clip ours-q$lo " "$data" | head -1) "(for $tool)"
  done
done

echo
echo "Peer points dominated (some level with no more bytes and no lower PSNR; 48 dB and above equal):"
awk '
  { clip[NR] = $1; tool[NR] = $2; bytes[NR] = $3; psnr[NR] = ($4 > 48 ? 48 : $4); n = NR }
  END {
    for (i = 1; i <= n; ++i) {
      if (tool[i] ~ /^ours-q/ || tool[i] == "default") continue
      by = ""
      for (j = 1; j <= n; ++j)
        if (clip[j] == clip[i] && tool[j] ~ /^ours-q/ && bytes[j] <= bytes[i] && psnr[j] >= psnr[i])
          by = by (by == "" ? "" : ",") substr(tool[j], 6)
      printf "%-9s %-22s %s\n", clip[i], tool[i], by == "" ? "NOT dominated" : "by q " by
    }
  }' "$data"

if command -v gnuplot >/dev/null; then
  plot=${PLOT:-$root/docs/quality.png}
  mkdir -p "$(dirname "$plot")"
  script=$WORK/quality.gp
  {
    echo "set terminal pngcairo size 1400,1000 font 'sans,10'"
    echo "set output '$plot'"
    echo "set multiplot layout 2,2 title 'Bytes against PSNR (higher and further left is better); Clipsmith --quality N as a line; identical pictures at 60 dB'"
    echo "set logscale x; set xlabel 'bytes'; set ylabel 'PSNR dB'; set key below; set grid"
    for clip in $CLIPS; do
      echo "set title '$clip'"
      awk -v c="$clip" '$1 == c && $2 ~ /^ours-q/ { print substr($2, 7) + 0, $3, ($4 > 60 ? 60 : $4) }' "$data" | sort -n |
        cut -d' ' -f2- >"$WORK/q-$clip-ours.dat"
      printf "plot '%s' with linespoints lw 2 pt 7 title 'Clipsmith --quality'" "$WORK/q-$clip-ours.dat"
      for t in default gifski-q90 gifski-q70 ffmpeg-diff-fs ffmpeg-diff-bayer5 ffmpeg-per-frame gifsicle-lossy20 gifsicle-lossy80; do
        awk -v c="$clip" -v t="$t" '$1 == c && $2 == t { print $3, ($4 > 60 ? 60 : $4) }' "$data" >"$WORK/q-$clip-$t.dat"
        [[ -s "$WORK/q-$clip-$t.dat" ]] && printf ", '%s' with points pt 5 ps 1.5 title '%s'" "$WORK/q-$clip-$t.dat" "$t"
      done
      echo
    done
    echo "unset multiplot"
  } >"$script"
  gnuplot "$script" && echo "plot: $plot"
fi
