#!/usr/bin/env bash
# kestrova.exe under Wine in an 80x25 tmux window, with the virtual modem's pseudo-
# terminal as its COM1: dialling the demo board, the welcome screen in its colours, a
# Zmodem download from the board's file area landing intact in DOWNLOAD, and Alt-X
# ending the program with exit code 0.
#   e2e_wine_test.sh KESTROVA.EXE VMODEM DEMO-FOLDER
# Needs the environment of scripts/wine-prefix (WINEPREFIX, KESTROVA_WINE_PORTS).
set -euo pipefail
exe=$(realpath "$1")
vmodem=$(realpath "$2")
demo=$(realpath "$3")
ports=${KESTROVA_WINE_PORTS:?run through scripts/test-win32}
link=$ports/com1

source "$(dirname "$0")/e2e_wine_lib.sh" e2e
cp "$demo/KESTROVA.DIR" "$home/"

rm -f "$link"
"$vmodem" --phonebook "$demo/phonebook" --link "$link" --log "$work/vmodem.log" > "$work/vmodem.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -L "$link" ] && break; sleep 0.1; done
[ -L "$link" ] || fail "the virtual modem made no link"
# Never a real device: COM1 must be the link of this test, and the link the modem's pty.
[ "$(readlink "$WINEPREFIX/dosdevices/com1")" = "$link" ] || fail "COM1 of the prefix is not $link"
case "$(readlink "$link")" in /dev/pts/*) ;; *) fail "the link is not a pseudo-terminal";; esac

win_home="Z:${home//\//\\}"
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -e TERM=xterm-256color \
  "cd '$home' && KESTROVA_HOME='$win_home' wine '$exe'; echo \$? > '$work/status'"

wait_for "Alt-Z for Help" 30
wait_for "OK"
tmux -S "$sock" send-keys M-d
wait_for "Dialing Directory"
wait_for "Kestrova demo board"
tmux -S "$sock" send-keys Enter
wait_for "K E S T R O V A    D E M O    B O A R D" 30
wait_for "Online"
# The board's frame is bright cyan on blue, its title yellow, as the board sends them.
coloured=$(tmux -S "$sock" capture-pane -p -e | grep -F "K E S T R O V A")
case "$coloured" in *$'\e[96m\e[44m'*$'\e[93mK E S T R O V A'*) ;; *) fail "the welcome screen lost its colours: $coloured";; esac

tmux -S "$sock" send-keys d
wait_for "File number"
tmux -S "$sock" send-keys 2 Enter
wait_for "Transfer complete" 60
[ -f "$home/DOWNLOAD/PATTERN.BIN" ] || fail "no DOWNLOAD/PATTERN.BIN"
cmp "$home/DOWNLOAD/PATTERN.BIN" "$demo/files/PATTERN.BIN" || fail "PATTERN.BIN arrived damaged"
wait_for "Press a key for the menu"
tmux -S "$sock" send-keys x
sleep 1

tmux -S "$sock" send-keys M-x
wait_for "Exit Kestrova?"
tmux -S "$sock" send-keys y
wait_for "Hang-up the modem?"
tmux -S "$sock" send-keys y
for _ in $(seq 150); do [ -s "$work/status" ] && break; sleep 0.2; done
[ -s "$work/status" ] || fail "Kestrova did not end after Alt-X"
[ "$(cat "$work/status")" = 0 ] || fail "exit code $(cat "$work/status")"
echo "PASS"
