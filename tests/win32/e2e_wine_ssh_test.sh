#!/usr/bin/env bash
# kestrova.exe under Wine in an 80x25 tmux window calling OpenSSH's sshd on 127.0.0.1, which
# this test starts with its own config and keys: the unknown host key asked about and
# recorded in the known_hosts of HOME's .ssh, the user's key logging in, the shell with the
# emulation's terminal type and size, a line echoed; the second call goes straight in.
#   e2e_wine_ssh_test.sh KESTROVA.EXE
# Needs the environment of scripts/wine-prefix. Exits 77 (skipped) where sshd cannot run.
set -euo pipefail
exe=$(realpath "$1")
ports=${KESTROVA_WINE_PORTS:?run through scripts/test-win32}
[ -x /usr/sbin/sshd ] || { echo "sshd is not installed"; exit 77; }

source "$(dirname "$0")/e2e_wine_lib.sh" ssh
srv=$work/server
mkdir -p "$home/.ssh" "$srv"
e2e_logs+=("$srv/sshd.log")
dial_first() {
  tmux -S "$sock" send-keys M-d
  wait_for "Dialing Directory"
  wait_for "SSH board"
  tmux -S "$sock" send-keys Enter
}

[ ! -e "$ports/com4" ] || fail "COM4's link exists: another test uses it"
ssh-keygen -q -t ed25519 -N "" -f "$srv/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$srv/client_key"
cp "$srv/client_key.pub" "$srv/authorized_keys"
cp "$srv/client_key" "$home/.ssh/id_ed25519"
chmod 600 "$srv/authorized_keys" "$home/.ssh/id_ed25519"
cat > "$srv/session.sh" << 'EOF'
echo Welcome to the ssh test board
echo "TERM=$TERM size=$(stty size)"
while read line; do echo "You typed: $line"; done
EOF
port=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
cat > "$srv/sshd_config" << EOF
ListenAddress 127.0.0.1
Port $port
HostKey $srv/host_key
PidFile none
AuthorizedKeysFile $srv/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowAgentForwarding no
AllowTcpForwarding no
X11Forwarding no
PrintMotd no
PrintLastLog no
SetEnv HOME=$srv
ForceCommand /bin/sh $srv/session.sh
EOF
# Root's sshd wants /run/sshd: a private /run gives it one without touching the machine's.
if [ "$(id -u)" = 0 ]; then
  unshare --mount /bin/sh -c "mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && exec /usr/sbin/sshd -D -e -f '$srv/sshd_config'" \
    2> "$srv/sshd.log" &
else
  /usr/sbin/sshd -D -e -f "$srv/sshd_config" 2> "$srv/sshd.log" &
fi
sshd_pid=$!
pids+=("$sshd_pid")
listening() { python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1)" 2> /dev/null; }
for _ in $(seq 100); do listening && break; kill -0 "$sshd_pid" 2> /dev/null || break; sleep 0.1; done
if ! listening; then
  echo "sshd cannot run here: $(tail -3 "$srv/sshd.log")"
  exit 77
fi

printf 'port=4\r\n' > "$home/KESTROVA.CFG"
echo "entry=SSH board|ssh://$(id -un)@127.0.0.1:$port|115200|N|8|1|1|6|0|0|0|1|0|1|||0" > "$home/KESTROVA.DIR"
# Wine does not hand HOME to Windows programs: a batch file sets it, as a user would.
win() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }
printf '@set HOME=%s\r\n@set KESTROVA_HOME=%s\r\n@"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$(win "$home")" "$(win "$home")" "$(win "$exe")" > "$work/run.bat"
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -e TERM=xterm-256color \
  "cd '$home' && SSH_AUTH_SOCK= wine cmd /c '$(win "$work/run.bat")'; echo \$? > '$work/status'"

wait_for "Press ALT-Z for help" 30
dial_first
wait_for "Trust this host key? SHA256:" 30
tmux -S "$sock" send-keys y
wait_for "Welcome to the ssh test board" 20
wait_for "TERM=ansi size=24 80"
status_row | grep -qF "SSH FDX" || fail "the status line does not show the SSH call"
tmux -S "$sock" send-keys "over ssh" Enter
wait_for "You typed: over ssh"
grep -qF "[127.0.0.1]:$port" "$home/.ssh/known_hosts" 2> /dev/null || fail "the host key was not recorded in HOME's .ssh"
tmux -S "$sock" send-keys M-h
wait_offline

# Known now: the second call goes straight to the shell.
dial_first
deadline=$((SECONDS + 20))
until status_row | grep -qF "SSH FDX"; do
  [ $SECONDS -lt $deadline ] || fail "the second call did not come up"
  screen | grep -qF "Trust this host key" && fail "asked again about a known host key"
  sleep 0.2
done
tmux -S "$sock" send-keys M-h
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
