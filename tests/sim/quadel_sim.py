#!/usr/bin/env python3
"""Simulated quadel displays: over HID (behind the HID simulator) and on a
serial line with the packet protocol (ESC, type, payload length, payload;
no doubling). Written from the description of what the displays send and
accept, sharing nothing with the driver.

Commands of both (besides those of every display):
  press C / release C     -> a key or routing code (hex) goes down / up
  key C...                -> the codes down together, then all up
  route N                 -> the routing key over cell N pressed (and released)
Serial only:
  type T                  -> the model type the identity reply gives (16: BrailleNote Touch)
  silent 0|1              -> whether identity queries go unanswered
  queries                 -> identity queries seen
  split C                 -> press and release of C, each packet sent in two writes 20 ms apart
  burst N                 -> N press and release pairs of codes 03 to 09, in one write
HID only:
  vendor V / strings MANUFACTURER|PRODUCT / feature 0|1 / count N
                          -> what the device listing shows, whether the identity report is answered,
                             the cell count it gives
"""
import struct
import threading
import time

from sim_base import ESC, PtyLine, SimDisplay
from hid_sim import HidDevice

PKT_QUERY, PKT_IDENTITY, PKT_CELLS, PKT_PRESS, PKT_RELEASE = 0x00, 0x01, 0x02, 0x05, 0x06
VENDOR = 0x1C71
ROUTING = 0x50
FEATURE_BYTES = 40


def codes(args):
    return [int(a, 16) for a in args]


class QuadelSerial(SimDisplay):
    def __init__(self, prefix, com, cells, name='', echo=None):
        super().__init__(echo)
        self.com, self.cells = com, cells
        self.type = 0
        self.silent = False
        self.queries = 0
        self.lock = threading.Lock()
        self.pending = bytearray()
        self.line = PtyLine(prefix, com, self._received)
        self.line.plug()

    def plug(self):
        self.line.plug()

    def unplug(self):
        self.line.unplug()

    def raw(self, data):
        self.line.send(data)

    @staticmethod
    def packet(kind, payload):
        return bytes([ESC, kind, len(payload)]) + bytes(payload)

    def _received(self, chunk):
        self.pending += chunk
        while True:
            start = self.pending.find(ESC)
            if start < 0:
                self.pending.clear()
                return
            del self.pending[:start]
            if len(self.pending) < 3 or len(self.pending) < 3 + self.pending[2]:
                return
            kind, length = self.pending[1], self.pending[2]
            payload = bytes(self.pending[3:3 + length])
            self.log.frame(bytes(self.pending[:3 + length]))
            del self.pending[:3 + length]
            if kind == PKT_QUERY:
                with self.lock:
                    self.queries += 1
                if not self.silent:
                    self.raw(self.packet(PKT_IDENTITY, [0, self.type, self.cells]))
            elif kind == PKT_CELLS:
                self.log.show(payload)

    def do_type(self, args):
        self.type = int(args[0], 0)
        return 'ok'

    def do_silent(self, args):
        self.silent = args[0] == '1'
        return 'ok'

    def do_queries(self, args):
        with self.lock:
            return str(self.queries)

    def do_press(self, args):
        self.raw(b''.join(self.packet(PKT_PRESS, [c]) for c in codes(args)))
        return 'ok'

    def do_release(self, args):
        self.raw(b''.join(self.packet(PKT_RELEASE, [c]) for c in codes(args)))
        return 'ok'

    def do_key(self, args):
        self.do_press(args)
        return self.do_release(args)

    def do_route(self, args):
        code = ROUTING + int(args[0])
        self.raw(self.packet(PKT_PRESS, [code]) + self.packet(PKT_RELEASE, [code]))
        return 'ok'

    def do_split(self, args):
        for kind in (PKT_PRESS, PKT_RELEASE):
            data = self.packet(kind, codes(args))
            self.raw(data[:2])
            time.sleep(0.02)
            self.raw(data[2:])
        return 'ok'

    def do_burst(self, args):
        data = bytearray()
        for i in range(int(args[0])):
            code = 3 + i % 7
            data += self.packet(PKT_PRESS, [code]) + self.packet(PKT_RELEASE, [code])
        self.raw(bytes(data))
        return 'ok'


class QuadelHid(SimDisplay, HidDevice):
    def __init__(self, device_id, product_id, cells, name, echo=None):
        HidDevice.__init__(self, '\\\\?\\hid#vid_%04x&pid_%04x#sim%d' % (VENDOR, product_id, device_id), VENDOR,
                           product_id, 64, cells + 8, FEATURE_BYTES, name, manufacturer='HumanWare')
        SimDisplay.__init__(self, echo)
        self.com = device_id
        self.cells = cells
        self.answers = True
        self.lock = threading.Lock()

    def raw(self, data):
        self.send_input(data)

    def on_get_feature(self, report_id, length):
        if report_id != 1 or not self.answers:
            return None
        report = bytearray(FEATURE_BYTES)
        report[0], report[24] = 1, self.cells & 0xFF
        return bytes(report)

    def on_output_report(self, report):
        self.log.frame(report)
        if len(report) >= 4 and report[0] == 5:
            self.log.show(report[4:4 + self.cells])
        return True

    def do_press(self, args):
        self.send_input(bytes([4] + codes(args) + [0]))
        return 'ok'

    def do_release(self, args):
        self.send_input(bytes([4, 0]))
        return 'ok'

    def do_key(self, args):
        self.do_press(args)
        return self.do_release(args)

    def do_route(self, args):
        self.send_input(bytes([4, ROUTING + int(args[0])]))
        return 'ok'

    def do_vendor(self, args):
        self.vendor = int(args[0], 16)
        return 'ok'

    def do_strings(self, args):
        self.manufacturer, self.name = ' '.join(args).split('|', 1)
        return 'ok'

    def do_count(self, args):
        self.cells = int(args[0])
        return 'ok'

    def do_feature(self, args):
        self.answers = args[0] == '1'
        return 'ok'
