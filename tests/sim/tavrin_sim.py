#!/usr/bin/env python3
"""A simulated tavrin display on the Linux side of a pseudo-terminal.

Written from the description of what the display sends and accepts, sharing
nothing with the driver: it answers the identity query (cell count and model
name), shows the cells it receives as Unicode braille, and presses routing
keys and buttons on command. Every data byte 1B travels doubled (1B 1B).

The pty's slave is linked as <prefix>/dosdevices/comN, so Windows programs
under Wine open it as COMN. A line-based control server on 127.0.0.1 lets a
test (Linux or Windows, through Winsock) press keys and read the cells:

  cells                 -> "<frames> <hex bytes> <braille>" of the last frame ("0 - -" before any)
  queries               -> identity queries seen
  press N / release N   -> routing key over cell N goes down / up
  route N               -> press and release routing key N
  keys B0 B1 B2 B3      -> hex key bytes down (packets 24, 33, 34), then all up
  unplug / plug         -> close the pty / open a new one and relink comN
  raw HEX...            -> send bytes as they are
Each command is answered with one line.
"""
import argparse
import os
import socket
import sys
import threading
import time
import tty

ESC = 0x1B
CMD_CELLS, CMD_ROUTING, CMD_KEYS0, CMD_KEYS12, CMD_KEYS3, CMD_NAME = 0x01, 0x22, 0x24, 0x33, 0x34, 0x84

# The display's byte: bit n raises dot n+1. Unicode braille: U+2800 plus
# a bit per dot, dots 1..8 at bits 0..7.
DEVICE_DOT_BITS = [1 << n for n in range(8)]       # device bit for dots 1..8
UNICODE_DOT_BITS = [0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80]


def to_unicode(cells):
    out = []
    for b in cells:
        u = 0
        for dot in range(8):
            if b & DEVICE_DOT_BITS[dot]:
                u |= UNICODE_DOT_BITS[dot]
        out.append(chr(0x2800 + u))
    return ''.join(out)


def escaped(data):
    out = bytearray()
    for b in data:
        out.append(b)
        if b == ESC:
            out.append(b)
    return bytes(out)


class Display:
    def __init__(self, prefix, com, cells, name, echo=None):
        self.prefix, self.com, self.cells = prefix, com, cells
        self.name = name.encode('latin-1')[:16].ljust(16, b'\0')
        self.echo = echo                     # callable(text) for every new frame
        self.lock = threading.Lock()
        self.frames = 0
        self.last = None
        self.queries = 0
        self.routing = bytearray((cells + 7) // 8)
        self.master = self.slave = None
        self.reader = None
        self.plug()

    # -- the line ----------------------------------------------------------
    def link_path(self):
        return os.path.join(self.prefix, 'dosdevices', 'com%d' % self.com)

    def plug(self):
        master, slave = os.openpty()
        tty.setraw(slave)
        tty.setraw(master)
        self.master, self.slave = master, slave
        path = self.link_path()
        if os.path.lexists(path):
            os.unlink(path)
        os.symlink(os.ttyname(slave), path)
        self.reader = threading.Thread(target=self._read_loop, args=(master,), daemon=True)
        self.reader.start()

    def unplug(self):
        master, slave = self.master, self.slave
        self.master = self.slave = None
        for fd in (master, slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        if self.reader:
            self.reader.join(2)

    def send(self, data):
        if self.master is not None:
            os.write(self.master, data)

    def packet(self, command, data=b''):
        self.send(bytes([ESC, command]) + escaped(data))

    # -- host to display -----------------------------------------------------
    def _read_loop(self, fd):
        command, data, esc = None, bytearray(), False
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            for b in chunk:
                if esc:
                    esc = False
                    if b != ESC:                 # a new packet
                        self._end(command, data)
                        command, data = b, bytearray()
                        self._begin(command)
                        continue
                elif b == ESC:
                    esc = True
                    continue
                if command is None:
                    continue
                data.append(b)
                if command == CMD_CELLS and len(data) == self.cells:
                    self._show(bytes(data))
                    command, data = None, bytearray()

    def _begin(self, command):
        if command == CMD_NAME:
            self.packet(CMD_NAME, self.name)

    def _end(self, command, data):
        if command == CMD_CELLS and not data:
            with self.lock:
                self.queries += 1
            self.packet(CMD_CELLS, bytes([self.cells & 0xFF]))

    def _show(self, cells):
        with self.lock:
            self.frames += 1
            self.last = cells
        if self.echo:
            self.echo(to_unicode(cells))

    # -- display to host -----------------------------------------------------
    def set_routing(self, cell, down):
        if not 0 <= cell < self.cells:
            return False
        if down:
            self.routing[cell // 8] |= 1 << (cell % 8)
        else:
            self.routing[cell // 8] &= ~(1 << (cell % 8)) & 0xFF
        self.packet(CMD_ROUTING, bytes(self.routing))
        return True

    def keys(self, b0, b1, b2, b3):
        self.packet(CMD_KEYS0, bytes([b0]))
        self.packet(CMD_KEYS12, bytes([b2, b1]))
        self.packet(CMD_KEYS3, bytes([b3]))
        time.sleep(0.05)
        self.packet(CMD_KEYS0, b'\0')
        self.packet(CMD_KEYS12, b'\0\0')
        self.packet(CMD_KEYS3, b'\0')

    # -- control ---------------------------------------------------------------
    def command(self, line):
        words = line.split()
        if not words:
            return 'error empty'
        op, args = words[0], words[1:]
        try:
            if op == 'cells':
                with self.lock:
                    if self.last is None:
                        return '0 - -'
                    return '%d %s %s' % (self.frames, self.last.hex(), to_unicode(self.last))
            if op == 'queries':
                with self.lock:
                    return str(self.queries)
            if op in ('press', 'release'):
                return 'ok' if self.set_routing(int(args[0]), op == 'press') else 'error cell'
            if op == 'route':
                cell = int(args[0])
                if not self.set_routing(cell, True):
                    return 'error cell'
                time.sleep(0.05)
                self.set_routing(cell, False)
                return 'ok'
            if op == 'keys':
                self.keys(*[int(a, 16) for a in (args + ['0'] * 4)[:4]])
                return 'ok'
            if op == 'unplug':
                self.unplug()
                return 'ok'
            if op == 'plug':
                if self.master is None:
                    self.plug()
                return 'ok'
            if op == 'raw':
                self.send(bytes(int(a, 16) for a in args))
                return 'ok'
        except (ValueError, IndexError, OSError) as e:
            return 'error %s' % e
        return 'error unknown'


class ControlServer:
    """One line in, one line out, for any number of connections."""

    def __init__(self, display):
        self.display = display
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(('127.0.0.1', 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn, conn.makefile('rb') as lines:
            for raw in lines:
                reply = self.display.command(raw.decode('utf-8', 'replace').strip())
                try:
                    conn.sendall((reply + '\n').encode('utf-8'))
                except OSError:
                    return

    def close(self):
        self.socket.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--prefix', required=True)
    ap.add_argument('--com', type=int, default=3)
    ap.add_argument('--cells', type=int, default=40)
    ap.add_argument('--name', default='')
    a = ap.parse_args()
    d = Display(a.prefix, a.com, a.cells, a.name, echo=lambda t: print('display:', t, flush=True))
    c = ControlServer(d)
    print('control port', c.port, flush=True)
    for line in sys.stdin:
        print(d.command(line.strip()), flush=True)


if __name__ == '__main__':
    main()
