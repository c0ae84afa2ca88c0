"""A simulated display's serial line: the Linux side of a pseudo-terminal
whose slave is linked as <prefix>/dosdevices/comN (COMN under Wine), a
reader thread that hands every chunk received to a callback, unplug and
plug. Also what every simulated display shares: a log of the frames it
received, and cells shown as Unicode braille."""
import os
import threading
import tty

ESC = 0x1B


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
        self.echo = echo

    def frame(self, data):
        with self.lock:
            self.received.append(bytes(data))

    def show(self, cells):
        with self.lock:
            self.frames += 1
            self.last = bytes(cells)
        if self.echo:
            self.echo(to_unicode(cells))

    def cells_reply(self):
        with self.lock:
            if self.last is None:
                return '0 - -'
            return '%d %s %s' % (self.frames, self.last.hex(), to_unicode(self.last))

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
