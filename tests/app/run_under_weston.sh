#!/usr/bin/env bash
# Runs a program as a client of a headless weston of its own: a fresh XDG_RUNTIME_DIR and socket
# (so it works as root in CI and beside a desktop's own compositor), WAYLAND_DISPLAY set,
# QT_QPA_PLATFORM=wayland and no X display. Exits 77, which CTest counts as skipped, with weston's
# log when weston cannot start a compositor here; otherwise with the program's status.
#   run_under_weston.sh WESTON PROGRAM [ARGS...]
set -u
weston=$1
shift
runtime=$(mktemp -d "${TMPDIR:-/tmp}/clipsmith-weston.XXXXXX") || exit 1
chmod 700 "$runtime"  # Wayland wants a runtime folder of the user's own
socket=wayland-clipsmith-test
log=$runtime/weston.log

XDG_RUNTIME_DIR=$runtime "$weston" --backend=headless-backend.so --socket="$socket" --idle-time=0 \
  --width=1280 --height=800 --log="$log" </dev/null >/dev/null 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT

# The socket appears once the compositor listens; an exit before that is a failure to start.
for ((i = 0; i < 300; i++)); do
  [[ -S $runtime/$socket ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -S $runtime/$socket ]]; then
  echo "SKIPPED: weston could not start its headless back end here; its log:"
  sed 's/^/  /' "$log" 2>/dev/null
  exit 77
fi

env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$@"
status=$?
if ! kill -0 "$pid" 2>/dev/null; then
  echo "weston ended while the program ran; its log:"
  sed 's/^/  /' "$log"
  [[ $status == 0 ]] && status=1
fi
exit "$status"
