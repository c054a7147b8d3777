#!/usr/bin/env bash
# The bash completion script under bash: options, their values, the devices present under
# a stand-in root, and the directory's entries for /D.
#   completion_test.sh COMPLETION-SCRIPT
set -uo pipefail
script=${1:?usage: completion_test.sh COMPLETION-SCRIPT}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/dev/serial/by-id" "$work/home"
# Stand-ins of names no real device has, so nothing here can stand for one: the patterns
# ttyUSB* and ttyACM* take the first two, and a ttyS* name is not offered.
touch "$work/root/dev/ttyUSBKESTROVA" "$work/root/dev/ttyACMKESTROVA" "$work/root/dev/ttySKESTROVA" \
      "$work/root/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"
printf '; Kestrova dialing directory\r\nentry=Demo board|5551000|115200|N|8|1|1|6|0|0|0|1|0|1|||0\r\nentry=||115200|N|8|1|1|6|0|0|0|1|0|1|||0\r\nentry=U-Boot console|/dev/ttyUSBKESTROVA|115200|N|8|1|1|6|0|0|0|1|0|1|||0\r\n' \
    >"$work/home/KESTROVA.DIR"

# What completing the last word of the line offers, sorted, one a line.
complete_line()
{
    KESTROVA_DEVICE_ROOT=$work/root KESTROVA_HOME=$work/home bash --norc --noprofile -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _kestrova
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$script" kestrova "$@"
}

status=0
expect()
{
    local want=$1; shift
    local got
    got=$(complete_line "$@" | paste -sd' ')
    if [[ $got != "$want" ]]; then
        echo "completing '$*': got '$got', want '$want'"
        status=1
    fi
}

expect "--databits" --data
expect "--log --log-raw" --lo
expect "even" --parity e
expect "none" --flow n
expect "ICRNL,IGNCR ICRNL,INLCR" --map ICRNL,I
expect "115200" -b 1152
expect "4000000" --baud 40
expect "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0 /dev/ttyACMKESTROVA /dev/ttyUSBKESTROVA" ""
expect "/dev/ttyUSBKESTROVA" -b 9600 /dev/ttyU
expect "/D1 /D3" /D
expect "/D3" /Du-boot
expect "-d1" -ddemo
expect "/P" /P
mkdir -p "$work/scripts/logins"
touch "$work/scripts/login.lua" "$work/scripts/notes.txt"
expect "$work/scripts/login.lua $work/scripts/logins" --script "$work/scripts/lo"
expect "--script" --scr
exit $status
