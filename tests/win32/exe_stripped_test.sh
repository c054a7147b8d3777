#!/usr/bin/env bash
# kestrova.exe as built is the stripped one: stripping it again changes nothing, it holds
# no debug sections and links to kestrova.exe.debug beside it, which holds the symbols.
#   exe_stripped_test.sh KESTROVA.EXE STRIP OBJDUMP
set -euo pipefail
exe=$1
strip=$2
objdump=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-strip.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/again.exe"
"$strip" --strip-all "$work/again.exe"
size=$(stat -c %s "$exe")
again=$(stat -c %s "$work/again.exe")
[ "$size" = "$again" ] || fail "kestrova.exe is $size bytes, $again stripped"
sections=$("$objdump" -h "$exe")
! grep -q '\.debug_' <<< "$sections" || fail "kestrova.exe has debug sections"
grep -q '\.gnu_debuglink' <<< "$sections" || fail "kestrova.exe has no debug link"
[ -f "$exe.debug" ] || fail "no kestrova.exe.debug beside the exe"
"$objdump" -h "$exe.debug" | grep -q '\.debug_info' || fail "kestrova.exe.debug holds no debug information"
echo "PASS: kestrova.exe is $size bytes"
