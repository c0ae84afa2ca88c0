"""A simulated hexaran display, written from the device's side: over a
serial line (ESC-framed, every data byte 1B doubled) and over USB HID (one
input report per packet, the display written as one output report, no
doubling).

Display to host: 01 n (cells), 84 + 16 bytes (name), 22 + routing bitmap of
(cells + 7) / 8 bytes, 27 k (routing key k, 1-based), 24 b / 33 b1 b2 /
34 b (key bytes). Host to display: serial 1B 01 1B 84 asks for both
identities and 1B 01 + cells shows them; over HID the output reports
02 01 and 02 84 ask, 01 + cells shows.

Control commands (one line each, one line answered):
  cells, queries, frames [N], clear
  route N        routing key over cell N (packet 27)
  bitmap N       the same as a routing bitmap (packet 22), then an empty one
  keys B0 B1 B2 B3   hex key bytes down, then all up
  raw HEX...     bytes as they are (serial) / one input report (HID)
  unplug / plug
"""
import threading
import time

from hid_sim import HidDevice
from pty_line import ESC, FrameLog, PtyLine, doubled

CELLS, ROUTING, KEYS0, ROUTE_KEY, KEYS12, KEYS3, NAME = 0x01, 0x22, 0x24, 0x27, 0x33, 0x34, 0x84
VENDOR = 0x0904
RECORD = 18


class Hexaran:
    """What the serial and the HID display share: the protocol's content."""

    def __init__(self, cells, name, echo=None):
        self.cells = cells
        self.name = name.encode('latin-1')[:16].ljust(16, b'\0')
        self.log = FrameLog(echo)
        self.queries = 0
        self.lock = threading.Lock()

    def bitmap_bytes(self):
        return (self.cells + 7) // 8

    def key_packets(self, b0, b1, b2, b3):
        return [(KEYS0, bytes([b0])), (KEYS12, bytes([b2, b1])), (KEYS3, bytes([b3]))]

    def command(self, line):
        words = line.split()
        if not words:
            return 'error empty'
        op, args = words[0], words[1:]
        try:
            if op == 'cells':
                return self.log.cells_reply()
            if op == 'frames':
                return self.log.frames_reply(int(args[0]) if args else 1000)
            if op == 'clear':
                self.log.clear()
                return 'ok'
            if op == 'queries':
                with self.lock:
                    return str(self.queries)
            if op == 'route':
                cell = int(args[0])
                if not 0 <= cell < self.cells:
                    return 'error cell'
                self.packet(ROUTE_KEY, bytes([cell + 1]))
                return 'ok'
            if op == 'bitmap':
                cell = int(args[0])
                if not 0 <= cell < self.cells:
                    return 'error cell'
                bitmap = bytearray(self.bitmap_bytes())
                bitmap[cell // 8] |= 1 << (cell % 8)
                self.packet(ROUTING, bytes(bitmap))
                time.sleep(0.05)
                self.packet(ROUTING, bytes(self.bitmap_bytes()))
                return 'ok'
            if op == 'keys':
                values = [int(a, 16) for a in (args + ['0'] * 4)[:4]]
                for command, data in self.key_packets(*values):
                    self.packet(command, data)
                time.sleep(0.05)
                for command, data in self.key_packets(0, 0, 0, 0):
                    self.packet(command, data)
                return 'ok'
            if op == 'raw':
                self.raw(bytes(int(a, 16) for a in args))
                return 'ok'
            if op == 'unplug':
                self.unplug()
                return 'ok'
            if op == 'plug':
                self.plug()
                return 'ok'
        except (ValueError, IndexError, OSError) as e:
            return 'error %s' % e
        return 'error unknown'


class HexaranSerial(Hexaran):
    def __init__(self, prefix, com, cells, name, echo=None):
        super().__init__(cells, name, echo=echo)
        self.com = com
        self.line = PtyLine(prefix, com, self._received)
        self.command_byte, self.data, self.esc, self.raw_frame = None, bytearray(), False, bytearray()
        self.line.plug()

    def plug(self):
        self.line.plug()

    def unplug(self):
        self.line.unplug()

    def raw(self, data):
        self.line.send(data)

    def packet(self, command, data=b''):
        self.line.send(bytes([ESC, command]) + doubled(data))

    def _received(self, chunk):
        for b in chunk:
            if self.esc:
                self.esc = False
                if b != ESC:
                    self._end()
                    self.command_byte, self.data, self.raw_frame = b, bytearray(), bytearray([ESC, b])
                    if b == NAME:
                        self.log.frame(self.raw_frame)
                        self.packet(NAME, self.name)
                        self.command_byte = None
                    continue
            elif b == ESC:
                self.esc = True
                continue
            if self.command_byte is None:
                continue
            self.raw_frame.append(b)
            if b == ESC:
                self.raw_frame.append(b)
            self.data.append(b)
            if self.command_byte == CELLS and len(self.data) == self.cells:
                self.log.frame(self.raw_frame)
                self.log.show(self.data)
                self.command_byte, self.data = None, bytearray()

    def _end(self):
        # 01 without cells ends where the next packet begins: the cell-count query.
        if self.command_byte == CELLS and not self.data:
            self.log.frame(self.raw_frame)
            with self.lock:
                self.queries += 1
            self.packet(CELLS, bytes([self.cells & 0xFF]))
        self.command_byte = None


class HexaranHid(Hexaran, HidDevice):
    def __init__(self, device_id, product_id, cells, name, output_bytes=None, echo=None):
        HidDevice.__init__(self, '\\\\?\\hid#vid_%04x&pid_%04x#sim%d' % (VENDOR, product_id, device_id),
                           VENDOR, product_id, RECORD + 1, output_bytes or cells + 8, 0, 'Simulated %s' % name)
        Hexaran.__init__(self, cells, name, echo=echo)
        self.device_id = device_id

    def raw(self, data):
        self.send_input(data)

    def packet(self, command, data=b''):
        self.send_input(bytes([command]) + bytes(data).ljust(RECORD - 1, b'\0'))

    def on_write(self, report):
        self.log.frame(report)
        if len(report) != self.output_bytes:
            return False            # a real device takes whole reports only
        if report[0] == 0x02 and report[1] == CELLS:
            with self.lock:
                self.queries += 1
            self.packet(CELLS, bytes([self.cells & 0xFF]))
        elif report[0] == 0x02 and report[1] == NAME:
            self.packet(NAME, self.name)
        elif report[0] == CELLS:
            self.log.show(report[1:1 + self.cells])
        return True
