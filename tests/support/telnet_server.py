#!/usr/bin/env python3
"""A small telnet server for Kestrova's tests, written apart from Kestrova's own telnet code.

Listens on 127.0.0.1 only, on a free port it writes to --port-file, and serves one
connection after another until it is killed. It offers echo, suppress-go-ahead and binary,
asks for the terminal type and the window size, and writes what it learned to --log.
  --board         a line-echo board: "You typed: ..." per line, "bye" closes the call
  --exec CMD ...  runs CMD (an argument vector, no shell) with the call as its input and output
  --raw           no telnet at all: a raw TCP service (with --exec cat, an echo service)
  --pty           with --exec: CMD runs on a pseudo-terminal of the window size the client
                  gave, with TERM set to the terminal type it gave, as a login would have it
"""
import argparse
import fcntl
import os
import pty
import select
import socket
import struct
import subprocess
import sys
import termios

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31


class Log:
    def __init__(self, path):
        self.path = path

    def write(self, text):
        if self.path:
            with open(self.path, "a") as f:
                f.write(text + "\n")


class Peer:
    """The server's side of the protocol: decodes what the client sends."""

    def __init__(self, sock, log, raw=False):
        self.raw = raw
        self.sock = sock
        self.log = log
        self.state = "data"
        self.verb = 0
        self.sub = bytearray()
        self.ttype = None
        self.naws = None
        self.client_binary = False

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, data):
        self.sock.sendall(data if self.raw else data.replace(b"\xff", b"\xff\xff"))

    def feed(self, data):
        if self.raw:
            return data
        out = bytearray()
        for c in data:
            if self.state == "data":
                if c == IAC:
                    self.state = "iac"
                else:
                    out.append(c)
            elif self.state == "iac":
                if c == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif c in (WILL, WONT, DO, DONT):
                    self.verb = c
                    self.state = "opt"
                elif c == SB:
                    self.sub = bytearray()
                    self.state = "sub"
                else:
                    self.state = "data"
            elif self.state == "opt":
                self.option(self.verb, c)
                self.state = "data"
            elif self.state == "sub":
                if c == IAC:
                    self.state = "sub_iac"
                else:
                    self.sub.append(c)
            elif self.state == "sub_iac":
                if c == SE:
                    self.subneg(bytes(self.sub))
                    self.state = "data"
                else:
                    self.sub.append(c)
                    self.state = "sub"
        if not self.client_binary:
            out = out.replace(b"\r\x00", b"\r")
        return bytes(out)

    def option(self, verb, opt):
        name = {WILL: "WILL", WONT: "WONT", DO: "DO", DONT: "DONT"}[verb]
        self.log.write("client %s %d" % (name, opt))
        if verb == WILL and opt == TTYPE:
            self.send_raw(bytes([IAC, SB, TTYPE, 1, IAC, SE]))
        if verb == WILL and opt == BINARY:
            self.client_binary = True

    def subneg(self, sub):
        if len(sub) >= 2 and sub[0] == TTYPE and sub[1] == 0:
            self.ttype = sub[2:].decode("latin-1")
            self.log.write("ttype " + self.ttype)
        elif len(sub) == 5 and sub[0] == NAWS:
            self.naws = (sub[1] * 256 + sub[2], sub[3] * 256 + sub[4])
            self.log.write("naws %dx%d" % self.naws)


def negotiate(peer):
    if peer.raw:
        return b""
    peer.send_raw(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY,
                         IAC, DO, TTYPE, IAC, DO, NAWS]))
    pending = b""
    for _ in range(30):
        if peer.ttype is not None and peer.naws is not None:
            break
        ready, _, _ = select.select([peer.sock], [], [], 0.1)
        if ready:
            data = peer.sock.recv(4096)
            if not data:
                return None
            pending += peer.feed(data)
    return pending


def board(peer):
    pending = negotiate(peer)
    if pending is None:
        return
    width, height = peer.naws or (0, 0)
    peer.send(b"Welcome to the telnet test board\r\n")
    peer.send(("Terminal %s, window %dx%d\r\n" % (peer.ttype, width, height)).encode())
    peer.send(b"Type a line: ")
    line = bytearray(pending)
    last_naws = peer.naws
    while True:
        data = peer.sock.recv(4096)
        if not data:
            return
        text = peer.feed(data)
        if peer.naws != last_naws:
            last_naws = peer.naws
            peer.send(("\r\nWindow now %dx%d\r\n" % peer.naws).encode())
        for c in text:
            if c in (13, 10):
                if c == 10 and not line:
                    continue
                typed = bytes(line).decode("latin-1")
                line = bytearray()
                peer.log.write("typed " + typed)
                if typed == "bye":
                    peer.send(b"\r\nGoodbye\r\n")
                    return
                peer.send(("\r\nYou typed: %s\r\nType a line: " % typed).encode("latin-1"))
            else:
                line.append(c)
                peer.send(bytes([c]))


def run_program(peer, argv, workdir):
    pending = negotiate(peer)
    if pending is None:
        return
    errors = open(peer.log.path + ".program", "ab") if peer.log.path else subprocess.DEVNULL
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors,
                             cwd=workdir, bufsize=0)
    if pending:
        child.stdin.write(pending)
    out_fd = child.stdout.fileno()
    while True:
        ready, _, _ = select.select([peer.sock, out_fd], [], [], 0.2)
        if out_fd in ready:
            data = os.read(out_fd, 65536)
            if not data:
                break
            peer.send(data)
        if peer.sock in ready:
            data = peer.sock.recv(65536)
            if not data:
                break
            try:
                child.stdin.write(peer.feed(data))
            except BrokenPipeError:
                break
    child.stdin.close()
    child.wait()
    peer.log.write("program ended %d" % child.returncode)


def run_on_pty(peer, argv, workdir):
    pending = negotiate(peer)
    if pending is None:
        return
    width, height = peer.naws or (80, 24)
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(workdir)
            os.environ["TERM"] = peer.ttype or ""
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    if pending:
        os.write(fd, pending)
    while True:
        ready, _, _ = select.select([peer.sock, fd], [], [], 0.2)
        if fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                break
            peer.send(data)
        if peer.sock in ready:
            data = peer.sock.recv(65536)
            if not data:
                break
            os.write(fd, peer.feed(data))
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    peer.log.write("program ended %d" % os.waitstatus_to_exitcode(status))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", default="")
    parser.add_argument("--workdir", default=".")
    parser.add_argument("--board", action="store_true")
    parser.add_argument("--raw", action="store_true")
    parser.add_argument("--pty", action="store_true")
    parser.add_argument("--exec", nargs=argparse.REMAINDER, dest="program")
    args = parser.parse_args()
    log = Log(args.log)

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(tmp, args.port_file)
    while True:
        conn, _ = server.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        log.write("connected")
        peer = Peer(conn, log, args.raw)
        try:
            if args.program and args.pty:
                run_on_pty(peer, args.program, args.workdir)
            elif args.program:
                run_program(peer, args.program, args.workdir)
            else:
                board(peer)
        except (ConnectionError, OSError) as e:
            log.write("error %s" % e)
        conn.close()
        log.write("closed")


if __name__ == "__main__":
    sys.exit(main())
