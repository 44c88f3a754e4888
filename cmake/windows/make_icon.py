#!/usr/bin/env python3
"""Draws Quarnel's program icon (a green rounded square with a white speech
bubble and an arrow out of it) and writes it as a Windows .ico holding 16,
32, 48 and 256 pixel images.  usage: make_icon.py OUT.ico"""
import struct
import sys


def coverage(size, x, y):
    """0..1: how much of pixel (x, y) lies inside the shape, by 4x4 samples."""
    hits = [0, 0]  # background square, white mark
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / size  # 0..1 across
            v = (y + (sy + 0.5) / 4) / size
            r = 0.18
            dx = max(r - u, 0, u - (1 - r))
            dy = max(r - v, 0, v - (1 - r))
            if dx * dx + dy * dy <= r * r:
                hits[0] += 1
                # The bubble: an ellipse with a tail at its lower left.
                bubble = ((u - 0.5) / 0.34) ** 2 + ((v - 0.45) / 0.27) ** 2 <= 1
                tail = 0.24 <= u <= 0.42 and 0.6 <= v <= 0.82 and (u - 0.24) >= (v - 0.6) * 0.8
                # A green arrow pointing down inside the bubble.
                shaft = 0.45 <= u <= 0.55 and 0.28 <= v <= 0.48
                head = 0.48 <= v <= 0.62 and abs(u - 0.5) <= (0.62 - v) * 1.1
                if (bubble or tail) and not (shaft or head):
                    hits[1] += 1
    return hits[0] / 16, hits[1] / 16


def image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # DIBs run bottom up
        row = bytearray()
        for x in range(size):
            back, mark = coverage(size, x, y)
            if back == 0:
                row += b"\0\0\0\0"
                continue
            g = (0x2E, 0xA6, 0x5A)  # green, as R G B
            rgb = [round(c * (1 - mark / back) + 255 * (mark / back)) for c in g]
            row += bytes([rgb[2], rgb[1], rgb[0], round(255 * back)])
        rows.append(bytes(row))
    pixels = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return header + pixels + b"\0" * (mask_row * size)


def main(out):
    sizes = [16, 32, 48, 256]
    images = [image(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
