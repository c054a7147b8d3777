#!/usr/bin/env bash
# The demo board that the virtual modem runs for 5551000 (see demo/phonebook).
# Standard input and output are the call; it speaks CP437 with ANSI colours, like the
# boards Kestrova was made for. Keys from the caller are only ever compared, never run.
#   KESTROVA_DEMO_FILES    the file area (default: files/ beside this script)
#   KESTROVA_DEMO_UPLOADS  where uploads land (default: a new temporary folder)
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
files_dir=${KESTROVA_DEMO_FILES:-$here/files}
uploads_dir=${KESTROVA_DEMO_UPLOADS:-}
idle_seconds=300

ESC=$'\033'
nl=$'\r\n'

out() { printf '%s' "$@"; }
color() { out "${ESC}[$1m"; }
at() { out "${ESC}[$1;$2H"; }
# A CP437 character n times.
rep() {
  local s
  printf -v s '%*s' "$2" ''
  out "${s// /$1}"
}

H=$'\xcd' V=$'\xba' TL=$'\xc9' TR=$'\xbb' BL=$'\xc8' BR=$'\xbc'
LIGHT=$'\xb0' MEDIUM=$'\xb1' DARK=$'\xb2' FULL=$'\xdb' DOT=$'\xfa'

welcome() {
  color 0; out "${ESC}[2J"; at 1 1
  # The frame, bright cyan on blue.
  color '1;36;44'
  at 2 3; out "$TL"; rep "$H" 74; out "$TR"
  local row
  for row in 3 4 5 6 7; do
    at "$row" 3; out "$V"; rep ' ' 74; out "$V"
  done
  at 8 3; out "$BL"; rep "$H" 74; out "$BR"
  color '1;33;44'; at 4 20; out "K E S T R O V A    D E M O    B O A R D"
  color '0;37;44'; at 6 17; out "a local host at the other end of the virtual modem"
  # A shaded bar through the colours.
  at 10 3
  local c
  for c in 31 33 32 36 34 35; do
    color "1;$c;40"; out "$LIGHT$LIGHT$MEDIUM$MEDIUM$DARK$DARK$FULL$FULL$FULL$FULL$DARK$DARK$MEDIUM"
  done
  color 0
  at 12 5; color '0;37'; out "You are connected through "; color '1;37'; out "vmodem"
  color '0;37'; out ", Kestrova's virtual Hayes modem."
  at 13 5; out "Files come to you by Zmodem; uploads go up the same way."
}

menu() {
  at 15 1; out "${ESC}[J"
  local row=15 item
  for item in "F|File area: what there is to download" "D|Download a file (Zmodem)" \
              "U|Upload a file (Zmodem)" "G|Goodbye: hang up"; do
    at "$row" 8
    color '1;36'; out "[${item%%|*}]"; color '0;37'; out "  ${item#*|}"
    row=$((row + 1))
  done
  at 20 8; color '1;33'; out "Your choice: "; color 0
}

# One key from the caller; fails when the caller has been idle too long or is gone.
read_key() {
  IFS= read -r -s -n 1 -t "$idle_seconds" key || return 1
  return 0
}

# A short line of digits with echo and backspace; the caller's text stays data.
read_number() {
  number=
  local k
  while read_key; do
    k=$key
    case "$k" in
      [0-9]) if [ ${#number} -lt 3 ]; then number+=$k; out "$k"; fi ;;
      $'\b'|$'\x7f') if [ -n "$number" ]; then number=${number%?}; out $'\b \b'; fi ;;
      ''|$'\r'|$'\n') return 0 ;;
      $'\x1b') number=; return 0 ;;
    esac
  done
  return 1
}

list_files() {
  area=()
  local f
  for f in "$files_dir"/*; do
    [ -f "$f" ] && area+=("$f")
  done
}

show_files() {
  list_files
  at 15 1; out "${ESC}[J"
  color '1;37'; at 15 8; out "The file area"; color 0
  local i size
  for i in "${!area[@]}"; do
    size=$(wc -c <"${area[$i]}")
    at "$((16 + i))" 8
    color '1;36'; printf '%2d' "$((i + 1))"; color '0;37'
    printf '  %-14s %8d bytes' "$(basename "${area[$i]}")" "$size"
  done
  [ ${#area[@]} -eq 0 ] && { at 16 8; out "(empty)"; }
}

pause() {
  at 24 8; color '0;36'; out "Press a key for the menu"; color 0
  read_key || goodbye idle
}

download() {
  show_files
  [ ${#area[@]} -gt 0 ] || { pause; return; }
  at 22 8; color '1;33'; out "File number (Enter for none): "; color 0
  read_number || goodbye idle
  if [ -z "$number" ] || [ "$number" -lt 1 ] || [ "$number" -gt ${#area[@]} ]; then
    at 23 8; out "No file sent."; pause; return
  fi
  local file=${area[$((number - 1))]}
  at 23 8; out "Sending $(basename "$file") by Zmodem; Ctrl-X five times cancels.$nl"
  local ok=0
  (cd "$(dirname "$file")" && sz -q -b -- "$(basename "$file")") && ok=1
  # The caller's program may still be closing its transfer; text sent now could be lost.
  sleep 1
  if [ $ok = 1 ]; then
    out "${nl}Transfer complete.$nl"
  else
    out "${nl}The transfer did not finish.$nl"
  fi
  pause
}

upload() {
  if [ -z "$uploads_dir" ]; then
    uploads_dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-demo-uploads.XXXXXX") || { out "No room for uploads.$nl"; return; }
  fi
  mkdir -p "$uploads_dir"
  at 15 1; out "${ESC}[J"
  at 16 8; out "Start your Zmodem upload now; Ctrl-X five times cancels.$nl"
  local before after
  before=$(ls -A "$uploads_dir" | wc -l)
  local ok=0
  (cd "$uploads_dir" && rz -q -E -b) && ok=1
  sleep 1
  if [ $ok = 1 ]; then
    after=$(ls -A "$uploads_dir" | wc -l)
    out "${nl}Received $((after - before)) file(s). Thank you!$nl"
  else
    out "${nl}The upload did not finish.$nl"
  fi
  pause
}

goodbye() {
  color 0; at 22 1; out "${ESC}[J"
  if [ "${1:-}" = idle ]; then
    color '1;31'; at 22 8; out "Idle too long: hanging up."
  else
    color '1;32'; at 22 8; out "Thank you for calling the Kestrova demo board. Goodbye!"
  fi
  color 0; out "$nl"
  sleep 0.5
  exit 0
}

welcome
menu
while read_key; do
  case "$key" in
    f|F) show_files; pause ;;
    d|D) download ;;
    u|U) upload ;;
    g|G) goodbye ;;
    *) continue ;;
  esac
  welcome
  menu
done
goodbye idle
