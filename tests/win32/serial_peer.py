#!/usr/bin/env python3
"""The far side of the Windows serial test: a pseudo-terminal whose other end is COM2 of
the Wine prefix (through the test's own link), and a small peer on this end.

  serial_peer.py COMMAND...     (in the environment of scripts/wine-prefix)

The command (the Windows test program under Wine) talks to the peer over the line:
  "SETTINGS\\n"  the peer answers with the line settings it sees, one line;
  "ECHO n\\n"    the peer sends back the next n bytes as they come;
  "CLOSE\\n"     the peer closes its end: the far side has gone.
"""
import os
import pty
import subprocess
import sys
import termios
import threading
import tty

SPEEDS = {getattr(termios, name): int(name[1:]) for name in dir(termios)
          if name.startswith('B') and name[1:].isdigit()}


def settings_line(fd):
    iflag, _, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(fd)
    size = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
    parts = [str(SPEEDS.get(ospeed, ospeed)), 'data=%d' % size,
             'stop=%d' % (2 if cflag & termios.CSTOPB else 1),
             'parity=%s' % ('none' if not cflag & termios.PARENB else 'odd' if cflag & termios.PARODD else 'even'),
             'rtscts=%d' % (1 if cflag & termios.CRTSCTS else 0),
             'xonxoff=%d' % (1 if iflag & termios.IXON else 0)]
    return ' '.join(parts) + '\n'


def read_line(fd):
    line = b''
    while not line.endswith(b'\n'):
        chunk = os.read(fd, 1)
        if not chunk:
            raise EOFError
        line += chunk
    return line.decode('ascii', 'replace').strip()


def peer(master, slave):
    try:
        while True:
            command = read_line(master)
            if command == 'SETTINGS':
                os.write(master, settings_line(slave).encode())
            elif command.startswith('ECHO '):
                left = int(command.split()[1])
                while left > 0:
                    data = os.read(master, min(left, 65536))
                    if not data:
                        return
                    left -= len(data)
                    view = memoryview(data)
                    while view:
                        view = view[os.write(master, view):]
            elif command == 'CLOSE':
                os.close(master)
                return
    except (EOFError, OSError):
        return


def main():
    ports, prefix = os.environ['KESTROVA_WINE_PORTS'], os.environ['WINEPREFIX']
    command = sys.argv[1:]
    master, slave = pty.openpty()
    tty.setraw(master)
    link = os.path.join(ports, 'com2')
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    # Never a real device: COM2 of the prefix must resolve to this test's link.
    if os.readlink(os.path.join(prefix, 'dosdevices', 'com2')) != link:
        print('serial_peer: COM2 of the prefix is not', link, file=sys.stderr)
        return 1
    thread = threading.Thread(target=peer, args=(master, slave), daemon=True)
    thread.start()
    try:
        return subprocess.run(command, stdin=subprocess.DEVNULL, timeout=120).returncode
    finally:
        os.unlink(link)


if __name__ == '__main__':
    sys.exit(main())
