#!/usr/bin/env bash
# The cost of knowing and of choosing the size: clipsmith-cli --estimate and --max-size beside
# one plain conversion of the same clip and options, and how much of each limit the chosen GIF
# uses. Goals: --estimate costs about what the conversion does (it is the conversion, counted
# instead of written); --max-size takes at most 2.5 x the plain conversion's time, is never over
# its limit, and uses at least 90 % of it when the full-size GIF is larger.
#
#   bench/max_size.sh [path/to/clipsmith-cli]
#     RUNS=3 by default (medians of wall time); WORK=folder to keep files; OPTIONS="..." extra
#     options for every run (say "--optimize" or "--step 1"); LIMITS="0.9 0.5 0.2 0.05" the
#     limits as shares of the full-size GIF; SOURCE=mandelbrot (or another lavfi video source)
#     instead of testsrc2.
set -euo pipefail

RUNS=${RUNS:-3}
CLI=${1:-}
LIMITS=${LIMITS:-"1.1 0.9 0.5 0.2 0.05"}
read -r -a EXTRA <<<"${OPTIONS:-}"
if [[ -z "$CLI" ]]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  for c in "$root"/build/src/cli/clipsmith-cli "$root"/build-*/src/cli/clipsmith-cli; do
    if [[ -x "$c" ]]; then CLI=$c; break; fi
  done
fi
[[ -x "$CLI" ]] || { echo "max_size.sh: no clipsmith-cli found; pass its path" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "max_size.sh: ffmpeg is missing" >&2; exit 2; }

if [[ -n "${WORK:-}" ]]; then
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d -t clipsmith-max-size-XXXXXX)
  trap 'rm -rf "$WORK"' EXIT
fi

W=640 H=480 FPS=25 SECONDS_LONG=10 SOURCE=${SOURCE:-testsrc2}
CLIP=$WORK/$SOURCE-${W}x${H}-${FPS}fps-${SECONDS_LONG}s.mp4
if [[ ! -s "$CLIP" ]]; then
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "$SOURCE=size=${W}x${H}:rate=${FPS}" -t "$SECONDS_LONG" \
    -c:v libx264 -preset medium -pix_fmt yuv420p "$CLIP"
fi

# Median wall and CPU (user + system) seconds of RUNS runs of the command, as "wall cpu"; the
# standard output of the last run is kept in $WORK/out and its standard error in $WORK/err. On
# a machine that others share, the CPU time is the steadier figure.
median() {
  local walls=() cpus=() w u s
  for ((r = 0; r < RUNS; r++)); do
    /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >"$WORK/out" 2>"$WORK/err" || {
      # A limit that nothing meets is refused: that is an answer too.
      if grep -q "no GIF of these options fits" "$WORK/err"; then echo refused; return; fi
      echo "max_size.sh: failed: $*" >&2
      cat "$WORK/err" >&2
      exit 1
    }
    read -r w u s <"$WORK/time"
    walls+=("$w")
    cpus+=("$(echo "$u + $s" | bc -l)")
  done
  local mw mc
  mw=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  mc=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$mw $mc"
}

echo "clip: $CLIP (${W}x${H}, ${SECONDS_LONG} s at ${FPS} fps); options: -q ${EXTRA[*]:-}; median of $RUNS runs"
printf '%-26s %8s %6s %8s %6s  %s\n' "" "wall s" "x" "cpu s" "x" "bytes"
read -r pw pc < <(median "$CLI" -q "${EXTRA[@]}" "$CLIP" "$WORK/plain.gif")
full=$(stat -c %s "$WORK/plain.gif")
read -r ew ec < <(median "$CLI" -q --estimate "${EXTRA[@]}" "$CLIP")
got=$(cat "$WORK/out")
printf '%-26s %8.2f %6.2f %8.2f %6.2f  %s\n' "plain conversion" "$pw" 1 "$pc" 1 "$full"
printf '%-26s %8.2f %6.2f %8.2f %6.2f  %s%s\n' "--estimate" "$ew" "$(echo "$ew / $pw" | bc -l)" "$ec" \
  "$(echo "$ec / $pc" | bc -l)" "$got" "$([[ "$got" == "$full" ]] && echo "  (= the file)" || echo "  DIFFERS from the file")"
fail=0
[[ "$got" == "$full" ]] || fail=1
for share in $LIMITS; do
  limit=$(echo "$full * $share / 1" | bc)
  read -r tw tc < <(median "$CLI" -q --max-size "$limit" "${EXTRA[@]}" "$CLIP" "$WORK/max.gif")
  if [[ "$tw" == refused ]]; then
    printf '%-26s %s\n' "--max-size ${share} x full" "refused: not even 16 pixels on the shorter side fit in $limit"
    continue
  fi
  bytes=$(stat -c %s "$WORK/max.gif")
  chosen=$(grep -o '[0-9]* x [0-9]*' "$WORK/err" | head -1)
  rw=$(echo "$tw / $pw" | bc -l)
  rc=$(echo "$tc / $pc" | bc -l)
  used=$(echo "100 * $bytes / $limit" | bc -l)
  note=""
  if ((bytes > limit)); then note="  OVER THE LIMIT"; fail=1; fi
  if (($(echo "$rw > 2.5 && $rc > 2.5" | bc -l))); then note="$note  slower than 2.5 x"; fail=1; fi
  if ((full > limit)) && (($(echo "$used < 90" | bc -l))); then note="$note  under 90 %"; fail=1; fi
  printf '%-26s %8.2f %6.2f %8.2f %6.2f  %s = %5.1f %% of %s (%s)%s\n' "--max-size ${share} x full" "$tw" "$rw" \
    "$tc" "$rc" "$bytes" "$used" "$limit" "$chosen" "$note"
done
exit $fail
