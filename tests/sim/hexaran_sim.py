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
from sim_base import SimDisplay
from tavrin_sim import Display as SerialLine

CELLS, ROUTING, KEYS0, ROUTE_KEY, KEYS12, KEYS3, NAME = 0x01, 0x22, 0x24, 0x27, 0x33, 0x34, 0x84
VENDOR = 0x0904
RECORD = 18


class HexaranKeys:
    """The keys of a hexaran display, whichever way it is attached."""

    def bitmap_bytes(self):
        return (self.cells + 7) // 8

    @staticmethod
    def key_packets(b0, b1, b2, b3):
        return [(KEYS0, bytes([b0])), (KEYS12, bytes([b2, b1])), (KEYS3, bytes([b3]))]

    def cell_argument(self, args):
        cell = int(args[0])
        if not 0 <= cell < self.cells:
            raise ValueError('cell')
        return cell

    def do_queries(self, args):
        with self.lock:
            return str(self.queries)

    def do_route(self, args):
        self.packet(ROUTE_KEY, bytes([self.cell_argument(args) + 1]))
        return 'ok'

    def do_bitmap(self, args):
        cell = self.cell_argument(args)
        bitmap = bytearray(self.bitmap_bytes())
        bitmap[cell // 8] |= 1 << (cell % 8)
        self.packet(ROUTING, bytes(bitmap))
        time.sleep(0.05)
        self.packet(ROUTING, bytes(self.bitmap_bytes()))
        return 'ok'

    def do_keys(self, args):
        values = [int(a, 16) for a in (args + ['0'] * 4)[:4]]
        for command, data in self.key_packets(*values):
            self.packet(command, data)
        time.sleep(0.05)
        for command, data in self.key_packets(0, 0, 0, 0):
            self.packet(command, data)
        return 'ok'


class HexaranSerial(HexaranKeys, SerialLine):
    """Over a serial line the display frames its packets as a tavrin does."""


class HexaranHid(HexaranKeys, SimDisplay, HidDevice):
    def __init__(self, device_id, product_id, cells, name, output_bytes=None, echo=None):
        HidDevice.__init__(self, '\\\\?\\hid#vid_%04x&pid_%04x#sim%d' % (VENDOR, product_id, device_id),
                           VENDOR, product_id, RECORD + 1, output_bytes or cells + 8, 0, 'Simulated %s' % name)
        SimDisplay.__init__(self, echo)
        self.cells = cells
        self.name = name.encode('latin-1')[:16].ljust(16, b'\0')
        self.queries = 0
        self.lock = threading.Lock()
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
