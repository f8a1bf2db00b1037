#!/usr/bin/env python3
"""Turns an XWD screen dump of a TrueColor display (as `xwd -root` writes) into a PNG.
Usage: xwd_to_png.py <in.xwd> <out.png>"""
import struct
import sys
import zlib


def channel(pixel, mask):
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((pixel & mask) >> shift) * 255 // top if top else 0


def main(src, dst):
    data = open(src, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red, green, blue, ncolors = fields[14], fields[15], fields[16], fields[19]
    if bits_per_pixel not in (24, 32):
        sys.exit("unsupported depth: %d bits per pixel" % bits_per_pixel)
    step = bits_per_pixel // 8
    image = data[header_size + 12 * ncolors:]
    order = "little" if byte_order == 0 else "big"
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = image[y * bytes_per_line:(y + 1) * bytes_per_line]
        for x in range(width):
            p = int.from_bytes(line[x * step:(x + 1) * step], order)
            rows += bytes((channel(p, red), channel(p, green), channel(p, blue)))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    open(dst, "wb").write(png)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
