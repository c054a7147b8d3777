#!/usr/bin/env bash
# kestrova.exe under Wine in tmux beside the Linux build in a tmux window of its own, each
# on a virtual modem, given the same keys: after every step the two windows must show the
# same text. In an 80x25 window: offline AT lines typed one by one until the screen has
# scrolled well past its height, the help pop-up closed by a lone Esc, the settings'
# paths page and the download window's folder (a settings file written with '/' shown
# with '\' only, and written back so), a Ymodem download that waits for a sender aborted
# by Esc. In a 100x30 window, where the screen sits in the middle: the AT lines again, a
# call whose host streams numbered lines through the whole screen and then inside a
# region, and a pop-up over the scrolled text. In 80x25 again, a UTF-8 host's line of
# accented letters, symbols, CJK, a mark and a malformed byte, and a row of wide characters
# wrapped at the margin.
#   e2e_wine_console_test.sh KESTROVA.EXE VMODEM LINUX-KESTROVA
# Needs the environment of scripts/wine-prefix (WINEPREFIX, KESTROVA_WINE_PORTS). The
# program's port is COM3, which no other test uses; the Linux build's COM3 is its own
# virtual modem's pseudo-terminal.
set -euo pipefail
exe=$(realpath "$1")
vmodem=$(realpath "$2")
linux=$(realpath "$3")
ports=${KESTROVA_WINE_PORTS:?run through scripts/test-win32}
link=$ports/com3

source "$(dirname "$0")/e2e_wine_lib.sh" console
lsock=$work/linux.sock
lhome=$work/linux-home
mkdir -p "$lhome"
trap 'tmux -S "$lsock" kill-server 2> /dev/null || true; cleanup' EXIT

lscreen() { tmux -S "$lsock" capture-pane -p; }
# The Linux build's screen in the Windows build's words for the system's own things.
lscreen_in_windows_words() {
  lscreen | sed -e 's/Shell command\.\.\.\.\.Alt-V/DOS command.......Alt-V/' \
                -e 's/File functions\.\.\.\.\.Alt-F/DOS Functions......Alt-F/' \
                -e 's/Shell\.\.\.\.\.\.\.\.\.\.\.\.\.\.Alt-J/Jump to DOS shell..Alt-J/'
}
# Both windows show the same text, within 10 seconds; each step waits first for what it
# brings to be there.
same() {
  local deadline=$((SECONDS + 10))
  until [ "$(screen)" = "$(lscreen_in_windows_words)" ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "--- Linux build:" >&2
      lscreen >&2
      fail "after $1 the Windows console does not show what the Linux build does"
    fi
    sleep 0.2
  done
}
# Until the text has gone from the Windows console.
wait_gone() {
  local deadline=$((SECONDS + 10))
  while screen | grep -qF -- "$1"; do
    [ $SECONDS -lt $deadline ] || fail "$2"
    sleep 0.2
  done
}
both() {
  tmux -S "$sock" send-keys "$@"
  tmux -S "$lsock" send-keys "$@"
}
lwait_for() {
  local deadline=$((SECONDS + ${2:-20}))
  until lscreen | grep -qF -- "$1"; do
    [ $SECONDS -lt $deadline ] || { lscreen >&2; fail "no \"$1\" in the Linux build's window"; }
    sleep 0.2
  done
}
both_wait_for() {
  wait_for "$1" "${2:-20}"
  lwait_for "$1" "${2:-20}"
}

# The host of the call: a stream through the whole screen, then (after a key) inside a
# region in the middle, the region lifted and the whole screen scrolled again.
numbered() {
  local i
  for i in $(seq "$2" "$(($2 + $3 - 1))"); do printf '%s line %d of the stream, scrolled into place\r\n' "$1" "$i"; done
}
{ numbered first 1 70; printf 'PART-ONE-END\r\n'; } > "$work/one.txt"
{
  printf '\033[6;15r\033[15;1H'
  numbered region 1 25
  printf '\033[r\033[24;1H'
  numbered after 1 5
  printf '\033[6;15r\033[6;1H\033[2M\033[r\033[24;1HDONE-MARK'
} > "$work/two.txt"
printf 'stty raw -echo\ncat one.txt\nhead -c 1 > /dev/null\ncat two.txt\nsleep 60\n' > "$work/host.sh"
# A UTF-8 host's line: accented letters, symbols, CJK and Hangul in two cells each, a
# combining mark, a malformed byte; then a row of wide characters that wraps at the margin.
{
  printf '\033[2J\033[Hh\303\251llo w\303\266rld \342\206\222 \342\234\223 \342\227\217 '
  printf '\344\270\255\346\226\207 \355\225\234\352\270\200 cafe\314\201 bad\377! UTF8-END\r\n'
  printf 'a'; for i in $(seq 40); do printf '\344\270\255'; done; printf 'X\r\nWRAP-END'
} > "$work/utf8.txt"
printf 'stty raw -echo\ncat utf8.txt\nsleep 60\n' > "$work/utf8-host.sh"
printf '5551000 = exec:cd %s && sh host.sh\n5551001 = exec:cd %s && sh utf8-host.sh\n' "$work" "$work" > "$work/phonebook"

win_home="Z:${home//\//\\}"
# Settings as the Linux build writes them: the folders with '/'.
settings() {
  printf 'port=3\r\ndowndir="%s"\r\ncapfile="logs/KESTROVA.CAP"\r\ncharset=%s\r\n' "$1" "$charset" > "$2/KESTROVA.CFG"
}
charset=CP437

start_pair() {
  local columns=$1 rows=$2
  rm -f "$link" "$work/linux-com3" "$work/status"
  "$vmodem" --phonebook "$work/phonebook" --link "$link" --log "$work/vmodem.log" > /dev/null 2>&1 &
  pids+=($!)
  "$vmodem" --phonebook "$work/phonebook" --link "$work/linux-com3" --log "$work/linux-vmodem.log" > /dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -L "$link" ] && [ -L "$work/linux-com3" ] && break; sleep 0.1; done
  [ -L "$link" ] && [ -L "$work/linux-com3" ] || fail "the virtual modems made no links"
  # Never a real device: COM3 must be the link of this test, and the link a pseudo-terminal.
  [ "$(readlink "$WINEPREFIX/dosdevices/com3")" = "$link" ] || fail "COM3 of the prefix is not $link"
  case "$(readlink "$link")" in /dev/pts/*) ;; *) fail "the link is not a pseudo-terminal";; esac
  settings "$(printf '%s' "$win_home" | tr '\\' /)/down/" "$home"
  settings "$lhome/down/" "$lhome"
  tmux -S "$sock" -f /dev/null new-session -d -x "$columns" -y "$rows" -e TERM=xterm-256color -e LC_ALL=C.UTF-8 \
    "cd '$home' && KESTROVA_HOME='$win_home' wine '$exe'; echo \$? > '$work/status'"
  tmux -S "$lsock" -f /dev/null new-session -d -x "$columns" -y "$rows" -e TERM=xterm-256color -e LC_ALL=C.UTF-8 \
    "cd '$lhome' && KESTROVA_HOME='$lhome' KESTROVA_COM3='$work/linux-com3' '$linux'"
  both_wait_for "Alt-Z for Help" 30
  both_wait_for "AT&C1&D2"
  wait_for "OK" && lwait_for "OK"
  sleep 0.5
  # The banners name their systems: the comparison starts on a cleared screen.
  both M-c
  wait_gone "AT&C1&D2" "Alt-C did not clear the screen"
  same "Alt-C"
}

stop_pair() {
  tmux -S "$sock" kill-server 2> /dev/null || true
  tmux -S "$lsock" kill-server 2> /dev/null || true
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null && wait "$pid" 2> /dev/null || true; done
  pids=()
  sleep 0.5
}

at_lines() {
  local i
  for i in $(seq 1 16); do
    both "ATS0?$i" Enter
    both_wait_for "ATS0?$i"
    same "ATS0?$i"
  done
}

# --- 80x25
start_pair 80 25
at_lines
both M-z
both_wait_for "Command Summary"
same "the help pop-up"
both Escape
wait_gone "Command Summary" "a lone Esc left the help pop-up open"
same "Esc over the help pop-up"

# The paths page and the download window show the folders in this system's form.
both M-o
both_wait_for "Configure Kestrova"
both Down Down Down Down Enter
wait_for "Capture file name"
page=$(screen)
grep -qF 'logs\KESTROVA.CAP' <<< "$page" || fail "the paths page does not show logs\\KESTROVA.CAP"
! grep -q '[A-Za-z0-9]/[A-Za-z0-9.]' <<< "$page" || fail "the paths page shows a path with '/'"
tmux -S "$sock" send-keys Escape
wait_for "Configure Kestrova"
tmux -S "$sock" send-keys Down Down Down Down Enter
wait_for "Setup written to disk"
tmux -S "$sock" send-keys Escape
wait_gone "Configure Kestrova" "Esc did not close the setup menu"
for key in downdir capfile usefile image printfile; do
  value=$(grep -a "^$key=" "$home/KESTROVA.CFG" | tr -d '\r')
  [ -n "$value" ] || fail "the settings file has no $key"
  case "$value" in */*) fail "the settings file holds $value";; esac
done
grep -aqF "downdir=\"$win_home\\down\\\"" "$home/KESTROVA.CFG" || fail "downdir is not $win_home\\down\\"
tmux -S "$lsock" send-keys Escape
lwait_for "Configure Kestrova"
tmux -S "$lsock" send-keys Escape
same "the setup menu closed"

both PageDown
wait_for "Download directory:"
field=$(screen | grep -A1 "Download directory:" | tail -1)
# The field is narrower than the folder: its start, with '\' only.
grep -qF "${win_home:0:20}" <<< "$field" || fail "the download window does not show $win_home\\down\\: $field"
! grep -qF / <<< "$field" || fail "the download window shows a path with '/': $field"
both y
both_wait_for "press Esc to abort"
both Escape
wait_for "Warning, download was aborted!" 15
lwait_for "Warning, download was aborted!" 15
same "a Ymodem download aborted by Esc"
stop_pair

# --- 100x30: the screen in the middle of the window
start_pair 100 30
at_lines
both ATDT5551000 Enter
both_wait_for "PART-ONE-END" 30
same "the streamed lines"
both x
both_wait_for "DONE-MARK" 30
same "the lines streamed in a region"
both M-z
both_wait_for "Command Summary"
same "a pop-up over the scrolled text"
both Escape
wait_gone "Command Summary" "a lone Esc left the help pop-up open"
same "the pop-up closed over the scrolled text"
stop_pair

# --- 80x25, a UTF-8 host: the Windows console shows the line as the Linux build does,
# each character in its columns.
charset=UTF-8
start_pair 80 25
both ATDT5551001 Enter
both_wait_for "WRAP-END" 30
# The console keeps a zero-width space in a wide character's second cell, and e with a mark
# as the one letter é: the same on the screen, other characters in the text.
same_text() {
  local deadline=$((SECONDS + 10))
  until [ "$(screen | sed 's/\xe2\x80\x8b//g')" = "$(lscreen | sed 's/e\xcc\x81/\xc3\xa9/g')" ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "--- Linux build:" >&2
      lscreen >&2
      fail "after $1 the Windows console does not show what the Linux build does"
    fi
    sleep 0.2
  done
}
same_text "a UTF-8 host's line"
grep -qF "$(printf 'h\303\251llo w\303\266rld')" <<< "$(screen)" || fail "the accented letters are not shown"
stop_pair
echo "PASS"
