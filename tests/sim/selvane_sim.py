"""A simulated selvane display (64 or 80 cells), written from the device's
side of its serial protocol: ESC, kind ('P' identity, 'Q' data), length L,
then L bytes, numbers little-endian; every data byte 1B it sends is doubled,
and the host doubles 1B among the cells only.

The display answers the identity query (P 05 00 00 00 00 04) with its P
packet (its two identifiers and five more bytes), counts the host's
acknowledgements (P 05 + the identifiers + 01), shows the cells of Q display
packets that carry its identifiers, and sends Q packets for its keys:
flags bit 3 routing bitmap, bit 2 key byte, bit 1 extra keys, bit 0 rockers.

Control commands (one line each, one line answered):
  cells, frames [N], clear, queries, acks
  press N / release N   routing key over cell N down / up (one Q packet)
  route N           routing key over cell N down, then up (two Q packets)
  keys B            key byte B (hex) down, then up
  extra R           extra key bits R (hex) down, then up
  rocker I V        rocker I (0-3) moved to V (signed), then back to 0
  foreign           a key packet with identifiers that are not the display's
  silent on|off     stop / resume answering identity queries
  raw HEX...        bytes as they are
  unplug / plug
"""
import struct
import threading
import time

from sim_base import ESC, PtyLine, SimDisplay, doubled

KIND_P, KIND_Q = 0x50, 0x51
ID_80, ID_64 = 0x4180, 0x4181
SECOND_ID = 0x1234


class Selvane(SimDisplay):
    def __init__(self, prefix, com, cells, name='', echo=None, second_id=SECOND_ID):
        super().__init__(echo)
        self.com, self.cells = com, cells
        self.layout = 2 if cells == 80 else 1
        self.id1 = ID_80 if cells == 80 else ID_64
        self.id2 = second_id
        self.lock = threading.Lock()
        self.queries = self.acks = 0
        self.silent = False
        self.routing = bytearray((cells + 7) // 8)
        self.state = 'idle'
        self.kind, self.length, self.content, self.raw_frame, self.esc = 0, 0, bytearray(), bytearray(), False
        self.line = PtyLine(prefix, com, self._received)
        self.line.plug()

    def ids(self, id1=None, id2=None):
        return struct.pack('<HH', self.id1 if id1 is None else id1, self.id2 if id2 is None else id2)

    # -- host to display -----------------------------------------------------
    def _received(self, chunk):
        for b in chunk:
            self._byte(b)

    def _byte(self, b):
        doubling = self.state == 'content' and self.kind == KIND_Q and len(self.content) >= 7
        if self.state == 'idle':
            if b == ESC:
                self.state, self.raw_frame = 'kind', bytearray([b])
            return
        self.raw_frame.append(b)
        if self.state == 'kind':
            self.kind, self.state = b, 'length'
        elif self.state == 'length':
            self.length, self.content, self.state = b, bytearray(), 'content'
            if self.length == 0:
                self._packet()
        elif doubling and b == ESC and not self.esc:
            self.esc = True
        else:
            self.esc = False
            self.content.append(b)
            if len(self.content) == self.length:
                self._packet()

    def _packet(self):
        self.state = 'idle'
        self.log.frame(self.raw_frame)
        c = bytes(self.content)
        if self.kind == KIND_P and c == b'\0\0\0\0\x04':
            with self.lock:
                self.queries += 1
                silent = self.silent
            if not silent:
                self.send(KIND_P, self.ids() + b'\x01\x02\x1b\x00\x00')
        elif self.kind == KIND_P and len(c) == 5 and c[:4] == self.ids() and c[4] == 1:
            with self.lock:
                self.acks += 1
        elif self.kind == KIND_Q and len(c) >= 7 and c[:4] == self.ids():
            self.log.show(c[7:7 + c[6]])

    # -- display to host -----------------------------------------------------
    def send(self, kind, content):
        self.line.send(bytes([ESC, kind, len(content)]) + doubled(content))

    def key_packet(self, flags, key=0, extra=0, rockers=(0, 0, 0, 0), id1=None):
        body = bytearray(self.ids(id1) + bytes([flags, 0]))
        for i in range(2 + self.layout):
            body.append(rockers[i] & 0xFF)
        body += bytes([extra, key]) + bytes(self.routing)
        self.send(KIND_Q, bytes(body))

    def do_queries(self, args):
        with self.lock:
            return str(self.queries)

    def do_acks(self, args):
        with self.lock:
            return str(self.acks)

    def set_routing(self, args, down):
        cell = int(args[0])
        if not 0 <= cell < self.cells:
            raise ValueError('cell')
        if down:
            self.routing[cell // 8] |= 1 << (cell % 8)
        else:
            self.routing[cell // 8] &= ~(1 << (cell % 8)) & 0xFF
        self.key_packet(0x08)
        return 'ok'

    def do_press(self, args):
        return self.set_routing(args, True)

    def do_release(self, args):
        return self.set_routing(args, False)

    def do_route(self, args):
        self.set_routing(args, True)
        time.sleep(0.05)
        return self.set_routing(args, False)

    def do_keys(self, args):
        self.key_packet(0x04, key=int(args[0], 16))
        time.sleep(0.05)
        self.key_packet(0x04)
        return 'ok'

    def do_extra(self, args):
        self.key_packet(0x02, extra=int(args[0], 16))
        time.sleep(0.05)
        self.key_packet(0x02)
        return 'ok'

    def do_rocker(self, args):
        rockers = [0, 0, 0, 0]
        rockers[int(args[0])] = int(args[1])
        self.key_packet(0x01, rockers=rockers)
        time.sleep(0.05)
        self.key_packet(0x01)
        return 'ok'

    def do_foreign(self, args):
        self.key_packet(0x04, key=1, id1=self.id1 ^ 0x00FF)
        self.key_packet(0x04, key=0, id1=self.id1 ^ 0x00FF)
        return 'ok'

    def do_silent(self, args):
        with self.lock:
            self.silent = args[0] == 'on'
        return 'ok'

    def raw(self, data):
        self.line.send(data)

    def plug(self):
        self.line.plug()

    def unplug(self):
        self.line.unplug()
