#!/usr/bin/env python3
"""The Linux side of the serial lines a Windows test program uses under Wine.

  line_host.py COMMAND...     (in the environment of scripts/wine-prefix)

It takes a free block of three COM ports of the prefix (COM5 on, in threes), points their
links at pseudo-terminals of its own, and runs COMMAND with KESTROVA_TEST_LINES naming
them: the control port, the near end (the device the program under test opens) and the
far end. On the control port the test asks, one line per request, one line per answer:

  PAIR                  fresh near and far ends joined as by a null-modem cable  -> OK
  NEAR                  a fresh near end with nothing on its far side yet        -> OK
  HANGUP                the near end's far side closes for good                 -> OK
  SPEED                 the near end's speed as the line holds it               -> the number
  RUN cwd every toward kill pace argv...  (tab-separated; cwd as Windows names it)
                        the program on the far side of the near end, its standard
                        input and output joined to the line, its errors in cwd/.peer-errors;
                        every: one bit flipped in every nth byte (0: none) of one
                        direction (toward 1: toward the near end); kill: SIGKILL once that
                        many bytes went toward the near end; pace: bytes a second taken
                        from the line                                           -> OK or ERR text
  MODEM program args... (tab-separated; arguments that are Windows paths translated)
                        the virtual modem, its own pseudo-terminal behind the near end's
                        port (it names it on its first line of output)           -> OK or ERR text
  END                   the far side's program stopped (SIGTERM, then SIGKILL)   -> OK
  WAIT ms               the program's exit status, killed after ms              -> EXIT n
  CORRUPTED             the bytes the relay has flipped so far                  -> the number
"""
import errno
import fcntl
import os
import pty
import re
import select
import signal
import subprocess
import sys
import termios
import threading
import time
import tty

FIRST_PORT = 5
BLOCKS = 9

SPEEDS = {getattr(termios, name): int(name[1:]) for name in dir(termios)
          if name.startswith('B') and name[1:].isdigit()}


def take_block(ports):
    """The first free block; with more test programs than blocks, the next one freed."""
    deadline = time.monotonic() + 240
    while time.monotonic() < deadline:
        for block in range(BLOCKS):
            lock = open(os.path.join(ports, 'block%d.lock' % block), 'w')
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return [FIRST_PORT + 3 * block + k for k in range(3)], lock
            except BlockingIOError:
                lock.close()
        time.sleep(0.1)
    raise SystemExit('line_host: no block of COM ports came free')


class Link:
    """One COM port of the prefix, pointed at a pseudo-terminal of this host."""

    def __init__(self, ports, prefix, number):
        self.link = os.path.join(ports, 'com%d' % number)
        self.number = number
        # Never a real device: the port must resolve to this test's link.
        if os.readlink(os.path.join(prefix, 'dosdevices', 'com%d' % number)) != self.link:
            raise SystemExit('line_host: COM%d of the prefix is not %s' % (number, self.link))
        self.master = self.slave = -1

    def fresh(self):
        self.close()
        self.master, self.slave = pty.openpty()
        # The slave stays open here, so the master reads nothing but the line until closed.
        tty.setraw(self.master)
        os.set_blocking(self.master, False)
        temporary = self.link + '.new'
        if os.path.lexists(temporary):
            os.unlink(temporary)
        os.symlink(os.ttyname(self.slave), temporary)
        os.replace(temporary, self.link)

    def hang_up(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def close(self):
        self.hang_up()
        if self.slave >= 0:
            os.close(self.slave)
            self.slave = -1
        if os.path.lexists(self.link):
            os.unlink(self.link)

    def speed(self):
        fd = self.slave if self.slave >= 0 else self.master
        ospeed = termios.tcgetattr(fd)[5]
        return SPEEDS.get(ospeed, ospeed)


class Relay(threading.Thread):
    """Moves bytes between the near end's master and the far side (another master, or a
    program's pipes), with the faults asked for."""

    def __init__(self, near, far_read, far_write, every=0, toward=True, kill=0, pace=0, child=None):
        super().__init__(daemon=True)
        self.near, self.far_read, self.far_write = near, far_read, far_write
        self.every, self.toward, self.kill, self.pace, self.child = every, toward, kill, pace, child
        self.stop = threading.Event()
        self.counted = 0
        self.corrupted = 0

    def disturb(self, data, toward_near):
        if self.every <= 0 or toward_near != self.toward:
            return data
        data = bytearray(data)
        for i in range(len(data)):
            self.counted += 1
            if self.counted % self.every == 0:
                data[i] ^= 0x04
                self.corrupted += 1
        return bytes(data)

    def run(self):
        to_far, to_near = bytearray(), bytearray()
        far_open, near_open = True, True
        forwarded, taken, started = 0, 0, time.monotonic()
        while not self.stop.is_set():
            allowed = 65536
            if self.pace > 0:
                allowed = min(65536, int((time.monotonic() - started) * self.pace) - taken)
            readers = ([self.near] if near_open and allowed > 0 and len(to_far) < 1 << 20 else []) + \
                      ([self.far_read] if far_open and len(to_near) < 1 << 20 else [])
            writers = ([self.far_write] if to_far and self.far_write >= 0 else []) + \
                      ([self.near] if to_near and near_open else [])
            try:
                readable, writable, _ = select.select(readers, writers, [], 0.02 if allowed > 0 else 0.005)
            except (OSError, ValueError):
                return
            if self.near in readable:
                try:
                    data = os.read(self.near, allowed)
                    taken += len(data)
                    to_far += self.disturb(data, False)
                except BlockingIOError:
                    pass
                except OSError:
                    near_open = False
            if self.far_read in readable:
                try:
                    data = os.read(self.far_read, 65536)
                except BlockingIOError:
                    data = None
                except OSError:
                    data = b''
                if data is not None and not data:
                    far_open = False
                elif data:
                    if self.kill > 0 and forwarded + len(data) >= self.kill:
                        data = data[:self.kill - forwarded]
                        self.child.send_signal(signal.SIGKILL)
                        far_open = False  # what it had still written is lost with it
                    forwarded += len(data)
                    to_near += self.disturb(data, True)
            if to_far and self.far_write in writable:
                try:
                    del to_far[:os.write(self.far_write, to_far)]
                except BlockingIOError:
                    pass
                except OSError:
                    to_far.clear()
            if to_near and self.near in writable:
                try:
                    del to_near[:os.write(self.near, to_near)]
                except BlockingIOError:
                    pass
                except OSError:
                    near_open = False


class Host:
    def __init__(self, ports, prefix, numbers):
        self.prefix = prefix
        self.control, self.near, self.far = (Link(ports, prefix, n) for n in numbers)
        self.relay = None
        self.child = None
        self.child_pipes = []

    def end_far_side(self):
        if self.relay is not None:
            self.relay.stop.set()
            self.relay.join()
            self.relay = None
        if self.child is not None:
            if self.child.poll() is None:
                self.child.terminate()
                try:
                    self.child.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    self.child.kill()
            self.child.wait()
            self.child = None
        for fd in self.child_pipes:
            os.close(fd)
        self.child_pipes = []

    def unix_path(self, name):
        """A Windows path of the prefix as this side names it (C:\\x -> the drive's folder)."""
        name = name.replace('\\', '/')
        if len(name) >= 2 and name[1] == ':':
            drive = os.path.realpath(os.path.join(self.prefix, 'dosdevices', name[0].lower() + ':'))
            name = drive + '/' + name[2:].lstrip('/')
        return name

    def pair(self):
        self.end_far_side()
        self.near.fresh()
        self.far.fresh()
        self.relay = Relay(self.near.master, self.far.master, self.far.master)
        self.relay.start()
        return 'OK'

    def run(self, fields):
        if len(fields) < 6:
            return 'ERR RUN needs cwd every toward kill pace argv'
        self.end_far_side()
        cwd = self.unix_path(fields[0])
        every, toward, kill, pace = (int(f) for f in fields[1:5])
        in_read, in_write = os.pipe()
        out_read, out_write = os.pipe()
        try:
            with open(os.path.join(cwd, '.peer-errors'), 'wb') as errors:
                self.child = subprocess.Popen(fields[5:], cwd=cwd, stdin=in_read, stdout=out_write,
                                              stderr=errors, close_fds=True)
        except OSError as e:
            for fd in (in_read, in_write, out_read, out_write):
                os.close(fd)
            return 'ERR ' + str(e)
        os.close(in_read)
        os.close(out_write)
        os.set_blocking(in_write, False)
        os.set_blocking(out_read, False)
        self.child_pipes = [in_write, out_read]
        self.relay = Relay(self.near.master, out_read, in_write, every, toward == 1, kill, pace, self.child)
        self.relay.start()
        return 'OK'

    def modem(self, fields):
        self.end_far_side()
        self.near.close()
        args = [self.unix_path(a) if re.match(r'^[A-Za-z]:[\\/]', a) else a for a in fields]
        try:
            self.child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, close_fds=True)
        except OSError as e:
            return 'ERR ' + str(e)
        out = self.child.stdout.fileno()
        line, deadline = b'', time.monotonic() + 5
        while b'\n' not in line and time.monotonic() < deadline:
            if select.select([out], [], [], 0.1)[0]:
                chunk = os.read(out, 256)
                if not chunk:
                    break
                line += chunk
        self.child.stdout.close()
        if b'\n' not in line:
            return 'ERR the modem named no device'
        temporary = self.near.link + '.new'
        if os.path.lexists(temporary):
            os.unlink(temporary)
        os.symlink(line.split(b'\n', 1)[0].decode(), temporary)
        os.replace(temporary, self.near.link)
        return 'OK'

    def wait(self, ms):
        if self.child is None:
            return 'EXIT -1'
        try:
            code = self.child.wait(timeout=ms / 1000)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()
            code = -1
        if code < 0:
            code = -1
        # The relay goes on: what the program wrote last may still be on its way.
        return 'EXIT %d' % code

    def answer(self, line):
        words = line.split('\t') if '\t' in line else line.split()
        if not words:
            return 'ERR empty'
        command = words[0]
        if command == 'PAIR':
            return self.pair()
        if command == 'NEAR':
            self.end_far_side()
            self.near.fresh()
            return 'OK'
        if command == 'HANGUP':
            if self.relay is not None:
                self.relay.stop.set()
                self.relay.join()
                self.relay = None
            self.near.hang_up()
            return 'OK'
        if command == 'SPEED':
            return str(self.near.speed())
        if command == 'RUN':
            return self.run(words[1:])
        if command == 'MODEM':
            return self.modem(words[1:])
        if command == 'END':
            self.end_far_side()
            return 'OK'
        if command == 'WAIT':
            return self.wait(int(words[1]))
        if command == 'CORRUPTED':
            return str(self.relay.corrupted if self.relay is not None else 0)
        return 'ERR unknown ' + command

    def serve(self):
        pending = b''
        fd = self.control.master
        while True:
            try:
                select.select([fd], [], [], 1.0)
                data = os.read(fd, 4096)
            except BlockingIOError:
                continue
            except OSError as e:
                if e.errno == errno.EBADF:
                    return
                continue
            pending += data
            while b'\n' in pending:
                line, pending = pending.split(b'\n', 1)
                try:
                    reply = self.answer(line.decode('utf-8', 'replace').strip('\r')) + '\n'
                except (OSError, ValueError, IndexError) as e:
                    reply = 'ERR %s\n' % e  # a bad request must not leave the test waiting
                view = memoryview(reply.encode())
                while view:
                    try:
                        view = view[os.write(fd, view):]
                    except BlockingIOError:
                        select.select([], [fd], [], 1.0)


def main():
    ports, prefix = os.environ['KESTROVA_WINE_PORTS'], os.environ['WINEPREFIX']
    numbers, lock = take_block(ports)
    host = Host(ports, prefix, numbers)
    host.control.fresh()
    threading.Thread(target=host.serve, daemon=True).start()
    env = dict(os.environ)
    env['KESTROVA_TEST_LINES'] = ' '.join('\\\\.\\COM%d' % n for n in numbers)
    try:
        return subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, env=env, timeout=280).returncode
    finally:
        host.end_far_side()
        for link in (host.near, host.far, host.control):
            link.close()
        lock.close()


if __name__ == '__main__':
    sys.exit(main())
