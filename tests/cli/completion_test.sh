#!/usr/bin/env bash
# clipsmith-cli's bash completion in a real bash: every option of --help offered, nothing after an
# option that takes a value, videos for INPUT, GIFs for OUTPUT, folders for both.
#   completion_test.sh COMPLETION CLI
set -u
completion=$1 cli=$2
source "$completion" || { echo "FAIL: $completion does not load"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir clips "my clips" .cache
touch a.mp4 B.MKV c.webm notes.txt out.gif OLD.GIF image.png clips/d.mov "my clips/e.avi" .hidden.mp4

failed=0 checks=0
# complete LINE: COMPREPLY for the last word of LINE (a trailing space starts a new, empty word),
# the words split as bash splits them, ':' a word of its own.
complete_line() {
  read -ra COMP_WORDS <<<"${1//:/ : }"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$1 COMP_POINT=${#1}
  COMPREPLY=()
  _clipsmith_cli clipsmith-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local line=$1 want=$2 got
  got=$(complete_line "$line")
  checks=$((checks + 1))
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line': expected '$want', got '$got'"
    failed=$((failed + 1))
  fi
}

# Every option name the help lists, and only those.
want=$("$cli" --help | grep -E '^  -' | sed -E 's/^  //; s/  .*//; s/, /\n/g' | awk '{ print $1 }' |
       LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[[ $(wc -w <<<"$want") -ge 10 ]] || { echo "FAIL: too few options in the help: $want"; exit 1; }
expect "clipsmith-cli -" "$want"
expect "clipsmith-cli --st" "--start --step"
expect "clipsmith-cli --no" "--no-open"
# Values: times, numbers, sizes and rectangles have nothing to offer.
expect "clipsmith-cli --start " ""
expect "clipsmith-cli --crop " ""
expect "clipsmith-cli --size 320x --delay " ""
expect "clipsmith-cli --start 1:3" ""
# INPUT: videos (any case of extension) and folders.
expect "clipsmith-cli " "B.MKV a.mp4 c.webm clips my clips"
expect "clipsmith-cli --step 3 --start 1:30 --end 2 " "B.MKV a.mp4 c.webm clips my clips"
expect "clipsmith-cli clips/" "clips/d.mov"
expect "clipsmith-cli ." ". .. .cache .hidden.mp4"
expect "clipsmith-cli --info " "B.MKV a.mp4 c.webm clips my clips"
# OUTPUT: GIFs and folders; after both, nothing.
expect "clipsmith-cli a.mp4 " "OLD.GIF clips my clips out.gif"
expect "clipsmith-cli --step 3 --start 1:30 a.mp4 --size 320x " "OLD.GIF clips my clips out.gif"
expect "clipsmith-cli -q -- a.mp4 " "OLD.GIF clips my clips out.gif"
expect "clipsmith-cli a.mp4 out.gif " ""
expect "clipsmith-cli --info a.mp4 " ""
# After --, a name that starts with a dash is a file name, not an option.
expect "clipsmith-cli -- -" ""

echo "$((checks - failed)) passed, $failed failed"
[[ $failed == 0 ]]
