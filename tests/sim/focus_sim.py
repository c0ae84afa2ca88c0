#!/usr/bin/env python3
"""The display side of the maker's display library stand-in (tests/focus/standin).

Written from what the focus driver expects of the library, sharing nothing
with the driver. Simulated displays are set up per port name ("USB", "COM3",
"\\\\.\\COM12"); the stand-in forwards every call of the driver here and this
simulator logs it and answers for the display on that port. Each display
opened gets a handle and an event socket, on which a test's events go to the
stand-in, which posts them to the driver's window and says when.

One TCP server on 127.0.0.1 (an ephemeral port) serves both. Lines:

  from the stand-in:  call <name> <arg>|<arg>...  -> "<result>|<text>"
                      events <handle>             -> ok (this connection now carries that display's events)
                      posted <ok> <counter>       (on an event connection: one event was posted)
  from a test:        display <port>|<name>|<cells>|<version>   -> ok
                      refuse <port> <0|1>         -> ok   (opens on that port fail)
                      remove <port>               -> ok
                      event <port> <kind> <lParam> -> ok | none (no open display there)
                      posted                      -> "<count> <ok> <counter>" of the last event posted
                      cells <port>                -> "<frames> <hex>" of the last write ("0 -" before any)
                      opens <port>                -> number of open handles on the port
                      log / clear                 -> the calls so far, ";"-separated / ok
"""
import socket
import threading


class Display:
    def __init__(self, name, cells, version):
        self.name, self.cells, self.version = name, cells, version
        self.refuse = False
        self.frames = 0
        self.last = '-'


class FocusSim:
    def __init__(self):
        self.lock = threading.Lock()
        self.displays = {}
        self.handles = {}        # handle -> port
        self.events = {}         # handle -> event connection
        self.next_handle = 1
        self.log = []
        self.posted = (0, 0, 0)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(('127.0.0.1', 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    # -- connections ---------------------------------------------------------
    def _accept(self):
        while True:
            try:
                conn, _ = self.socket.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn, conn.makefile('rb') as lines:
            for raw in lines:
                line = raw.decode('latin-1').rstrip('\r\n')
                if line.startswith('events '):
                    with self.lock:
                        self.events[int(line.split()[1])] = conn
                    conn.sendall(b'ok\n')
                    continue
                if line.startswith('posted '):
                    _, ok, counter = line.split()
                    with self.lock:
                        self.posted = (self.posted[0] + 1, int(ok), int(counter))
                    continue
                if line.startswith('call '):
                    reply = self.call(line[5:])
                else:
                    reply = self.command(line)
                try:
                    conn.sendall((reply + '\n').encode('latin-1'))
                except OSError:
                    return

    def close(self):
        self.socket.close()

    # -- the library's calls ---------------------------------------------------
    def call(self, line):
        name, _, rest = line.partition(' ')
        args = rest.split('|') if rest else []
        with self.lock:
            if name == 'fbOpen':
                self.log.append('fbOpen(%s)' % ','.join(args))
                d = self.displays.get(args[0])
                if d is None or d.refuse:
                    return '-1|'
                handle = self.next_handle
                self.next_handle += 1
                self.handles[handle] = args[0]
                return '%d|' % handle
            handle = int(args[0]) if args else -1
            shown = args[1:3] if name == 'fbWrite' else args[1:]
            self.log.append('%s(%s)' % (name, ','.join(shown)))
            port = self.handles.get(handle)
            d = self.displays.get(port)
            if name == 'fbClose':
                if port is None:
                    return '0|'
                del self.handles[handle]
                self.events.pop(handle, None)
                return '1|'
            if d is None:
                return '0|'
            if name == 'fbWrite':
                d.frames += 1
                d.last = args[3] if len(args) > 3 and args[3] else '-'
                return '1|'
            if name == 'fbGetCellCount':
                return '%d|' % d.cells
            if name == 'fbGetDisplayName':
                return '1|' + d.name
            if name == 'fbGetFirmwareVersion':
                return '1|' + d.version
            if name in ('fbSetVariBraille', 'fbConfigure'):
                return '1|'
            return '0|'

    # -- a test's commands -------------------------------------------------------
    def command(self, line):
        word, _, rest = line.partition(' ')
        with self.lock:
            if word == 'display':
                port, name, cells, version = rest.split('|')
                self.displays[port] = Display(name, int(cells), version)
                return 'ok'
            if word == 'refuse':
                port, flag = rest.rsplit(' ', 1)
                self.displays[port].refuse = flag == '1'
                return 'ok'
            if word == 'remove':
                self.displays.pop(rest, None)
                return 'ok'
            if word == 'event':
                port, kind, data = rest.rsplit(' ', 2)
                open_handles = [h for h, p in self.handles.items() if p == port and h in self.events]
                if not open_handles:
                    return 'none'
                conn = self.events[max(open_handles)]
                try:
                    conn.sendall(('%d %d\n' % (int(kind, 0), int(data, 0))).encode())
                except OSError:
                    return 'none'
                return 'ok'
            if word == 'posted':
                return '%d %d %d' % self.posted
            if word == 'cells':
                d = self.displays.get(rest)
                return '%d %s' % (d.frames, d.last) if d else '0 -'
            if word == 'opens':
                return str(sum(1 for p in self.handles.values() if p == rest))
            if word == 'log':
                return ';'.join(self.log)
            if word == 'clear':
                self.log = []
                return 'ok'
        return 'unknown'
