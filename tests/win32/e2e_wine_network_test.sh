#!/usr/bin/env bash
# kestrova.exe under Wine in an 80x25 tmux window making network calls to the test telnet
# server on 127.0.0.1: the command line's address (the board learns the terminal type and
# window, echoes a line, Alt-H ends the call), then a directory entry whose far end is sz,
# the Zmodem download over telnet landing intact in DOWNLOAD, and Alt-X ending it with 0.
#   e2e_wine_network_test.sh KESTROVA.EXE TELNET-SERVER
# Needs the environment of scripts/wine-prefix (WINEPREFIX, KESTROVA_WINE_PORTS). The
# program's port is COM4, whose link no test makes, so no serial line is ever opened.
set -euo pipefail
exe=$(realpath "$1")
server=$(realpath "$2")
ports=${KESTROVA_WINE_PORTS:?run through scripts/test-win32}

source "$(dirname "$0")/e2e_wine_lib.sh" net
files=$work/files
mkdir -p "$files"
# A telnet server on a free port: $1 its name, the rest its arguments.
start_server() {
  local name=$1
  shift
  python3 "$server" --port-file "$work/$name.port" --log "$work/$name.log" --workdir "$files" "$@" \
    > /dev/null 2> "$work/$name.err.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$name.port" ] && return; sleep 0.1; done
  fail "the $name server did not start"
}

[ ! -e "$ports/com4" ] || fail "COM4's link exists: another test uses it"
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 251) & 255 for i in range(150000)))" \
  > "$files/BOARD.BIN"
start_server board --board
start_server sender --exec sz -q BOARD.BIN
board=$(cat "$work/board.port")
sender=$(cat "$work/sender.port")
printf 'port=4\r\n' > "$home/KESTROVA.CFG"
echo "entry=Sender|telnet://127.0.0.1:$sender|115200|N|8|1|1|6|0|0|0|1|0|1|||0" > "$home/KESTROVA.DIR"

win_home="Z:${home//\//\\}"
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -e TERM=xterm-256color \
  "cd '$home' && KESTROVA_HOME='$win_home' wine '$exe' telnet://127.0.0.1:$board; echo \$? > '$work/status'"

wait_for "CONNECTED to telnet 127.0.0.1:$board" 30
wait_for "Welcome to the telnet test board"
wait_for "Terminal ansi, window 80x24"
status_row | grep -qF "TELNET FDX" || fail "the status line does not show the telnet call"
tmux -S "$sock" send-keys "hello there" Enter
wait_for "You typed: hello there"
tmux -S "$sock" send-keys M-h
wait_offline
for _ in $(seq 50); do grep -qF closed "$work/board.log" && break; sleep 0.1; done
grep -qF closed "$work/board.log" || fail "the board did not see the call end"

tmux -S "$sock" send-keys M-d
wait_for "Dialing Directory"
wait_for "Sender"
tmux -S "$sock" send-keys Enter
deadline=$((SECONDS + 60))
until cmp -s "$home/DOWNLOAD/BOARD.BIN" "$files/BOARD.BIN"; do
  [ $SECONDS -lt $deadline ] || fail "BOARD.BIN did not arrive intact"
  sleep 0.5
done
# The far side ends the call when sz ends.
wait_offline

tmux -S "$sock" send-keys M-x
wait_for "Exit Kestrova?"
tmux -S "$sock" send-keys y
for _ in $(seq 150); do
  [ -s "$work/status" ] && break
  if screen | grep -qF "Hang-up the modem?"; then tmux -S "$sock" send-keys y; fi
  sleep 0.2
done
[ -s "$work/status" ] || fail "Kestrova did not end after Alt-X"
[ "$(cat "$work/status")" = 0 ] || fail "exit code $(cat "$work/status")"
echo "PASS"
