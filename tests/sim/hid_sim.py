#!/usr/bin/env python3
"""Simulated HID devices behind one loopback socket.

Drivers built for tests reach these devices through their simulator HID
backend instead of the system's HID stack (there is no way to create an HID
device on this machine). Frames in both directions are a type byte, a 16-bit
little-endian length and the payload. A connection begins with one frame:

  'L'          -> 'l' the listing, one device per line: path, vendor, product,
                  version, input, output and feature report lengths (hex),
                  product string, manufacturer string, tab-separated
  'O' path     -> 'o' status (1 opened); then requests, each answered:
                  'W' report (interrupt-out write) -> 'w' status
                  'S' report (output report)       -> 's' status
                  'F' report (set feature)         -> 'f' status
                  'G' id, length (16-bit)          -> 'g' status, report
  'R' path     -> 'r' status; then the device pushes 'I' input reports

A device that is unplugged leaves the listing and drops its connections.
"""
import socket
import struct
import threading

from sim_base import LoopbackServer, SendLog


def frame(kind, payload=b''):
    return kind.encode('ascii') + struct.pack('<H', len(payload)) + bytes(payload)


def read_exact(conn, n):
    data = bytearray()
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError('closed')
        data += chunk
    return bytes(data)


def read_frame(conn):
    head = read_exact(conn, 3)
    length = struct.unpack('<H', head[1:3])[0]
    return chr(head[0]), read_exact(conn, length) if length else b''


class HidDevice:
    """One device; subclasses answer reports (on_write, on_get_feature, ...)."""

    def __init__(self, path, vendor, product, input_bytes, output_bytes, feature_bytes=0, name='', version=1,
                 manufacturer=''):
        self.path, self.vendor, self.product = path, vendor, product
        self.manufacturer = manufacturer
        self.version = version
        self.input_bytes, self.output_bytes, self.feature_bytes = input_bytes, output_bytes, feature_bytes
        self.name = name
        self.present = True
        self.lock = threading.Lock()
        self.readers = []
        self.controls = []
        self.reports = []                   # every report received, with its kind
        self.sent = SendLog()

    def listing(self):
        return '%s\t%x\t%x\t%x\t%x\t%x\t%x\t%s\t%s' % (self.path, self.vendor, self.product, self.version,
                                                       self.input_bytes, self.output_bytes, self.feature_bytes,
                                                       self.name, self.manufacturer)

    # -- to the host ---------------------------------------------------------
    def send_input(self, report):
        data = frame('I', report)
        with self.lock:
            readers = list(self.readers)
        self.sent.stamp()
        for conn in readers:
            try:
                conn.sendall(data)
            except OSError:
                pass

    def unplug(self):
        with self.lock:
            self.present = False
            conns, self.readers, self.controls = self.readers + self.controls, [], []
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def plug(self):
        with self.lock:
            self.present = True

    # -- from the host (override) ----------------------------------------------
    def on_write(self, report):
        return True

    def on_output_report(self, report):
        return self.on_write(report)

    def on_set_feature(self, report):
        return False

    def on_get_feature(self, report_id, length):
        return None

    def handle(self, kind, payload):
        with self.lock:
            self.reports.append((kind, bytes(payload)))
        if kind == 'W':
            return frame('w', b'\1' if self.on_write(payload) else b'\0')
        if kind == 'S':
            return frame('s', b'\1' if self.on_output_report(payload) else b'\0')
        if kind == 'F':
            return frame('f', b'\1' if self.on_set_feature(payload) else b'\0')
        if kind == 'G' and len(payload) >= 3:
            report = self.on_get_feature(payload[0], struct.unpack('<H', payload[1:3])[0])
            return frame('g', b'\0' if report is None else b'\1' + bytes(report))
        return frame(kind.lower(), b'\0')


class HidServer(LoopbackServer):
    def __init__(self):
        self.devices = []
        super().__init__(self._serve)

    def add(self, device):
        self.devices.append(device)

    def find(self, path):
        for d in self.devices:
            if d.path == path and d.present:
                return d
        return None

    def _serve(self, conn):
        try:
            kind, payload = read_frame(conn)
            if kind == 'L':
                text = ''.join(d.listing() + '\n' for d in self.devices if d.present)
                conn.sendall(frame('l', text.encode('utf-8')))
                conn.close()
                return
            device = self.find(payload.decode('utf-8', 'replace'))
            if kind not in ('O', 'R') or device is None:
                conn.sendall(frame(kind.lower(), b'\0'))
                conn.close()
                return
            with device.lock:
                (device.readers if kind == 'R' else device.controls).append(conn)
            conn.sendall(frame(kind.lower(), b'\1'))
            if kind == 'R':
                # Input only: wait for the host to go.
                while conn.recv(64):
                    pass
                return
            while True:
                kind, payload = read_frame(conn)
                conn.sendall(device.handle(kind, payload))
        except (OSError, ConnectionError):
            pass
        finally:
            for d in self.devices:
                with d.lock:
                    if conn in d.readers:
                        d.readers.remove(conn)
                    if conn in d.controls:
                        d.controls.remove(conn)
            try:
                conn.close()
            except OSError:
                pass
