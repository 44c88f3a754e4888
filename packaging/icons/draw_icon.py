#!/usr/bin/env python3
"""Draws Quarnel's icon: a white chat bubble holding an arrow pointing down
(chats taken out), on a blue rounded square. One list of shapes gives both
the scalable SVG and the PNG sizes, so they always agree.

Usage: draw_icon.py OUT_DIR SIZE...
Writes OUT_DIR/quarnel.svg and OUT_DIR/quarnel-SIZE.png for each SIZE.
Needs nothing beyond Python itself.
"""

import struct
import sys
import zlib
from pathlib import Path

VIEW = 256  # the drawing's own units, square

# Painted in order, later over earlier: (kind, geometry, colour).
SHAPES = [
    ("rrect", (16, 16, 240, 240, 52), "#2f6fb5"),      # background
    ("rrect", (44, 52, 212, 172, 34), "#ffffff"),      # bubble
    ("poly", [(74, 160), (122, 160), (62, 212)], "#ffffff"),  # bubble's tail
    ("rrect", (113, 74, 143, 126, 6), "#f29b38"),      # arrow shaft
    ("poly", [(86, 116), (170, 116), (128, 158)], "#f29b38"),  # arrow head
]


def inside_rrect(x, y, g):
    x0, y0, x1, y1, r = g
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    dx = max(x0 + r - x, 0, x - (x1 - r))
    dy = max(y0 + r - y, 0, y - (y1 - r))
    return dx * dx + dy * dy <= r * r


def inside_poly(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i, (xi, yi) in enumerate(pts):
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def top_shape(x, y):
    """Index of the topmost shape at a point of the drawing, or -1."""
    for i in range(len(SHAPES) - 1, -1, -1):
        kind, g, _ = SHAPES[i]
        if (inside_rrect(x, y, g) if kind == "rrect" else inside_poly(x, y, g)):
            return i
    return -1


def render(size):
    """RGBA rows at SIZE x SIZE. A pixel whose centre and corners fall in one
    shape takes its colour; an edge pixel is averaged over 4x4 samples."""
    scale = VIEW / size
    colours = [rgb(c) for _, _, c in SHAPES]
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            probe = {top_shape((px + dx) * scale, (py + dy) * scale)
                     for dx, dy in ((0.5, 0.5), (0, 0), (1, 0), (0, 1), (1, 1))}
            if len(probe) == 1:
                hits = [probe.pop()] * 16
            else:
                hits = [top_shape((px + (sx + 0.5) / 4) * scale, (py + (sy + 0.5) / 4) * scale)
                        for sy in range(4) for sx in range(4)]
            covered = [colours[h] for h in hits if h >= 0]
            if not covered:
                row += b"\0\0\0\0"
                continue
            n = len(covered)
            row += bytes(round(sum(c[k] for c in covered) / n) for k in range(3))
            row.append(round(255 * n / 16))
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + r for r in rows)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    path.write_bytes(png)


def svg():
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{VIEW}" height="{VIEW}" '
           f'viewBox="0 0 {VIEW} {VIEW}">',
           "  <title>Quarnel</title>"]
    for kind, g, colour in SHAPES:
        if kind == "rrect":
            x0, y0, x1, y1, r = g
            out.append(f'  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" '
                       f'rx="{r}" fill="{colour}"/>')
        else:
            points = " ".join(f"{x},{y}" for x, y in g)
            out.append(f'  <polygon points="{points}" fill="{colour}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: draw_icon.py OUT_DIR SIZE...")
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "quarnel.svg").write_text(svg(), encoding="utf-8")
    for size in map(int, argv[2:]):
        write_png(out / f"quarnel-{size}.png", size, render(size))


if __name__ == "__main__":
    main(sys.argv)
