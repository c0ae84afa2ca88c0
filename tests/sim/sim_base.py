"""What every simulated display shares: its serial line (the Linux side of
a pseudo-terminal whose slave is linked as <prefix>/dosdevices/comN, COMN
under Wine), a log of the frames it received, its cells as Unicode braille,
the common control commands, and loopback servers on an ephemeral port."""
import os
import socket
import threading
import time
import tty

ESC = 0x1B


def clock_ms():
    # The clock of QueryPerformanceCounter in Windows programs under Wine.
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW) * 1000.0


class SendLog:
    """When the display sent each of its latest messages to the host, so a
    benchmark measures from the key press, not from its own command."""
    KEPT = 64

    def __init__(self):
        self.lock = threading.Lock()
        self.count = 0
        self.times = {}

    def stamp(self):
        with self.lock:
            self.count += 1
            self.times[self.count] = clock_ms()
            self.times.pop(self.count - self.KEPT, None)

    def reply(self, args):
        # "count ms" of the latest send, or of send number N.
        with self.lock:
            n = int(args[0]) if args else self.count
            return '%d %.3f' % (self.count, self.times.get(n, 0.0))


def to_unicode(cells):
    # Device bit n raises dot n + 1, as Unicode braille's bit n does.
    return ''.join(chr(0x2800 + b) for b in cells)


def doubled(data):
    out = bytearray()
    for b in data:
        out.append(b)
        if b == ESC:
            out.append(b)
    return bytes(out)


class FrameLog:
    """Every frame a display received, and the cells it shows."""

    def __init__(self, echo=None):
        self.lock = threading.Lock()
        self.received = []
        self.frames = 0
        self.last = None
        self.shown_at = None
        self.echo = echo

    def frame(self, data):
        with self.lock:
            self.received.append(bytes(data))

    def show(self, cells):
        with self.lock:
            self.frames += 1
            self.last = bytes(cells)
            self.shown_at = time.monotonic()
        if self.echo:
            self.echo(to_unicode(cells))

    def cells_reply(self):
        with self.lock:
            if self.last is None:
                return '0 - -'
            return '%d %s %s' % (self.frames, self.last.hex(), to_unicode(self.last))

    def age_reply(self):
        # A benchmark's clock for the last frame, without polling steps.
        with self.lock:
            if self.shown_at is None:
                return '0 -'
            return '%d %d' % (self.frames, int((time.monotonic() - self.shown_at) * 1e6))

    def frames_reply(self, count):
        with self.lock:
            return ' '.join(f.hex() for f in self.received[-count:]) or '-'

    def clear(self):
        with self.lock:
            self.received.clear()


class PtyLine:
    def __init__(self, prefix, com, on_bytes):
        self.prefix, self.com, self.on_bytes = prefix, com, on_bytes
        self.master = self.slave = None
        self.reader = None
        self.sent = SendLog()

    def link_path(self):
        return os.path.join(self.prefix, 'dosdevices', 'com%d' % self.com)

    def plug(self):
        if self.master is not None:
            return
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
            self.sent.stamp()
            os.write(self.master, data)

    def _read_loop(self, fd):
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.on_bytes(chunk)


class SimDisplay:
    """Control commands, one line in and one line out. Every display answers
    cells, age (frames shown and microseconds since the last), frames [N],
    clear, unplug, plug, raw HEX... and sent [N] (the count of messages it
    sent to the host and when it sent the latest or number N, in ms of the
    Windows performance counter); its own commands
    are its methods do_<name>(args), answering a line or raising on bad
    arguments."""

    def __init__(self, echo=None):
        self.log = FrameLog(echo)

    def command(self, line):
        words = line.split()
        if not words:
            return 'error empty'
        op, args = words[0], words[1:]
        try:
            if op == 'cells':
                return self.log.cells_reply()
            if op == 'age':
                return self.log.age_reply()
            if op == 'frames':
                return self.log.frames_reply(int(args[0]) if args else 1000)
            if op == 'clear':
                self.log.clear()
                return 'ok'
            if op == 'sent':
                line = getattr(self, 'line', None)
                return (line.sent if line else self.sent).reply(args)
            if op == 'raw':
                self.raw(bytes(int(a, 16) for a in args))
                return 'ok'
            if op in ('unplug', 'plug'):
                getattr(self, op)()
                return 'ok'
            handler = getattr(self, 'do_' + op, None)
            if handler:
                return handler(args)
        except (ValueError, IndexError, OSError) as e:
            return 'error %s' % e
        return 'error unknown'


class LoopbackServer:
    """Listens on 127.0.0.1 port 0 and serves each connection on a thread."""

    def __init__(self, serve):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(('127.0.0.1', 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.serve = serve
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.socket.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def close(self):
        self.socket.close()


class ControlServer(LoopbackServer):
    """A display's control commands, for any number of connections."""

    def __init__(self, display):
        self.display = display
        super().__init__(self._serve)

    def _serve(self, conn):
        with conn, conn.makefile('rb') as lines:
            for raw in lines:
                reply = self.display.command(raw.decode('utf-8', 'replace').strip())
                try:
                    conn.sendall((reply + '\n').encode('utf-8'))
                except OSError:
                    return
