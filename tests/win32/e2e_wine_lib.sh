# What the end-to-end tests under Wine share: a work folder, the processes they start ended
# by their process id, the tmux screen, waits for text and for the call's end, and the
# failure report (the screen and the tail of every log in the work folder or in e2e_logs).
#   source e2e_wine_lib.sh NAME      makes $work, $home and $sock
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-wine-$1.XXXXXX")
home=$work/home
sock=$work/tmux.sock
mkdir -p "$home"
pids=()
e2e_logs=()
cleanup() {
  tmux -S "$sock" kill-server 2> /dev/null || true
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null && wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  tmux -S "$sock" capture-pane -p >&2 2> /dev/null || true
  for log in "$work"/*.log "${e2e_logs[@]}"; do
    [ -f "$log" ] || continue
    echo "--- $log:" >&2
    tail -20 "$log" >&2 2> /dev/null || true
  done
  exit 1
}
screen() { tmux -S "$sock" capture-pane -p; }
status_row() { screen | tail -1; }
# Waits up to $2 seconds (default 20) for the text on the screen.
wait_for() {
  local deadline=$((SECONDS + ${2:-20}))
  until screen 2> /dev/null | grep -qF -- "$1"; do
    [ $SECONDS -lt $deadline ] || fail "no \"$1\" on the screen"
    [ ! -s "$work/status" ] || fail "Kestrova ended with $(cat "$work/status") waiting for \"$1\""
    sleep 0.2
  done
}
wait_offline() {
  local deadline=$((SECONDS + 20))
  until status_row | grep -qF Offline; do
    [ $SECONDS -lt $deadline ] || fail "the call did not end"
    sleep 0.2
  done
}
