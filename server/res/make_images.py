#!/usr/bin/env python3
"""Draws the server's icons and its strip of driver-type images.

    make_images.py <output folder>

Writes zel.ico (tray and dialog), display.ico and speech.ico (monitor
windows) and types.bmp (16 x 16 images indexed by the driver type bits:
1 speech, 2 braille, 4 disabled after repeated failures). Shapes are
described in a unit square and drawn at each size with 4 x 4 samples per
pixel, so one description serves 16 and 32 pixel images.
"""
import struct
import sys

SAMPLES = 4


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        # Rounded corners: outside the corner circles is outside.
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + 1e-9
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def ring(cx, cy, r0, r1, min_x):
    return lambda x, y: x >= min_x and r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def line(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def braille_dots(x0, y0, x1, y1, r):
    dots = []
    for col in range(2):
        for row in range(3):
            dots.append(circle(x0 + (x1 - x0) * col, y0 + (y1 - y0) * row / 2, r))
    return dots


def speaker(x0, scale):
    s = scale
    return [rect(x0, 0.38, x0 + 0.14 * s, 0.62),
            polygon([(x0 + 0.12 * s, 0.38), (x0 + 0.36 * s, 0.16), (x0 + 0.36 * s, 0.84), (x0 + 0.12 * s, 0.62)]),
            ring(x0 + 0.36 * s, 0.5, 0.16 * s, 0.22 * s, x0 + 0.44 * s),
            ring(x0 + 0.36 * s, 0.5, 0.30 * s, 0.36 * s, x0 + 0.50 * s)]


WHITE = (255, 255, 255)
NAVY = (32, 64, 140)
DARK = (40, 40, 40)
GREEN = (30, 130, 50)
BLUE = (30, 80, 200)
RED = (210, 30, 30)


def glyph_layers(kind):
    """Layers of (colour, shapes), drawn in order."""
    if kind == "zel":
        return [(NAVY, [rect(0.04, 0.04, 0.96, 0.96, 0.2)]),
                (WHITE, braille_dots(0.33, 0.24, 0.67, 0.76, 0.1))]
    if kind == "display":
        return [(DARK, [rect(0.02, 0.28, 0.98, 0.72, 0.08)]),
                (WHITE, [circle(0.15 + 0.14 * i, 0.40 + 0.2 * (i % 2), 0.05) for i in range(6)])]
    if kind == "speech":
        return [(BLUE, speaker(0.12, 1.0))]
    raise ValueError(kind)


def type_layers(bits):
    layers = []
    if bits & 3 == 1:
        layers.append((GREEN, speaker(0.12, 1.0)))
    elif bits & 3 == 2:
        layers.append((DARK, braille_dots(0.32, 0.18, 0.68, 0.82, 0.11)))
    elif bits & 3 == 3:
        layers.append((GREEN, speaker(0.02, 0.62)))
        layers.append((DARK, braille_dots(0.58, 0.2, 0.84, 0.8, 0.09)))
    if bits & 4:
        layers.append((RED, [line(0.2, 0.2, 0.8, 0.8, 0.16), line(0.8, 0.2, 0.2, 0.8, 0.16)]))
    return layers


def render(layers, size):
    """Rows top-down of (r, g, b, a)."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            colour, alpha = (0, 0, 0), 0.0
            for c, shapes in layers:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        x = (px + (sx + 0.5) / SAMPLES) / size
                        y = (py + (sy + 0.5) / SAMPLES) / size
                        if any(s(x, y) for s in shapes):
                            hits += 1
                a = hits / (SAMPLES * SAMPLES)
                if a > 0:
                    # Over whatever is below it.
                    out = a + alpha * (1 - a)
                    colour = tuple((c[i] * a + colour[i] * alpha * (1 - a)) / out for i in range(3))
                    alpha = out
            row.append((int(colour[0]), int(colour[1]), int(colour[2]), int(round(alpha * 255))))
        rows.append(row)
    return rows


def ico_image(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(struct.pack("<BBBB", b, g, r, a) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = 0
        data = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                data[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(data)
    return header + pixels + mask


def write_ico(path, layers, sizes=(16, 32)):
    images = [ico_image(render(layers, s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def write_bmp(path, rows):
    """24 bits; transparent pixels take the top-left colour, the list's mask colour."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    mask = (255, 0, 255)
    body = b""
    for row in reversed(rows):
        line_bytes = bytearray()
        for (r, g, b, a) in row:
            if a < 128:
                r, g, b = mask
            line_bytes += bytes((b, g, r))
        body += bytes(line_bytes) + b"\0" * (stride - len(line_bytes))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + body)


def main():
    out = sys.argv[1]
    for name in ("zel", "display", "speech"):
        write_ico(f"{out}/{name}.ico", glyph_layers(name))
    images = [render(type_layers(bits), 16) for bits in range(8)]
    strip = [sum((img[y] for img in images), []) for y in range(16)]
    write_bmp(f"{out}/types.bmp", strip)


if __name__ == "__main__":
    main()
