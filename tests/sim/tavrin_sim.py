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
  frames [N] / clear    -> the last N frames received, in hex / forget them
  queries               -> identity queries seen
  press N / release N   -> routing key over cell N goes down / up
  route N               -> press and release routing key N
  keys B0 B1 B2 B3      -> hex key bytes down (packets 24, 33, 34), then all up
  unplug / plug         -> close the pty / open a new one and relink comN
  raw HEX...            -> send bytes as they are
Each command is answered with one line.
"""
import argparse
import sys
import threading
import time

from sim_base import ESC, ControlServer, PtyLine, SimDisplay, doubled, to_unicode  # noqa: F401

CMD_CELLS, CMD_ROUTING, CMD_KEYS0, CMD_KEYS12, CMD_KEYS3, CMD_NAME = 0x01, 0x22, 0x24, 0x33, 0x34, 0x84


class Display(SimDisplay):
    def __init__(self, prefix, com, cells, name, echo=None):
        super().__init__(echo)
        self.com, self.cells = com, cells
        self.name = name.encode('latin-1')[:16].ljust(16, b'\0')
        self.lock = threading.Lock()
        self.queries = 0
        self.routing = bytearray((cells + 7) // 8)
        self.command_byte, self.data, self.esc, self.raw_frame = None, bytearray(), False, bytearray()
        self.line = PtyLine(prefix, com, self._received)
        self.line.plug()

    # -- the line ----------------------------------------------------------
    def plug(self):
        self.line.plug()

    def unplug(self):
        self.line.unplug()

    def raw(self, data):
        self.line.send(data)

    def packet(self, command, data=b''):
        self.line.send(bytes([ESC, command]) + doubled(data))

    # -- host to display -----------------------------------------------------
    def _received(self, chunk):
        for b in chunk:
            if self.esc:
                self.esc = False
                if b != ESC:                 # a new packet
                    self._end(self.command_byte, self.data)
                    self.command_byte, self.data, self.raw_frame = b, bytearray(), bytearray([ESC, b])
                    self._begin(b)
                    continue
            elif b == ESC:
                self.esc = True
                continue
            if self.command_byte is None:
                continue
            self.raw_frame += doubled([b])
            self.data.append(b)
            if self.command_byte == CMD_CELLS and len(self.data) == self.cells:
                self.log.frame(self.raw_frame)
                self.log.show(bytes(self.data))
                self.command_byte, self.data = None, bytearray()

    def _begin(self, command):
        if command == CMD_NAME:
            self.log.frame(self.raw_frame)
            self.packet(CMD_NAME, self.name)

    def _end(self, command, data):
        if command == CMD_CELLS and not data:
            self.log.frame(self.raw_frame)
            with self.lock:
                self.queries += 1
            self.packet(CMD_CELLS, bytes([self.cells & 0xFF]))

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
    def do_queries(self, args):
        with self.lock:
            return str(self.queries)

    def do_press(self, args):
        return 'ok' if self.set_routing(int(args[0]), True) else 'error cell'

    def do_release(self, args):
        return 'ok' if self.set_routing(int(args[0]), False) else 'error cell'

    def do_route(self, args):
        cell = int(args[0])
        if not self.set_routing(cell, True):
            return 'error cell'
        time.sleep(0.05)
        self.set_routing(cell, False)
        return 'ok'

    def do_keys(self, args):
        self.keys(*[int(a, 16) for a in (args + ['0'] * 4)[:4]])
        return 'ok'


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
