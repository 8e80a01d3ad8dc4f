#!/usr/bin/env python3
"""Makes the editor's character sets Pglyset1.chr and Pglyset5.chr from the X11 misc-fixed fonts.

The fonts are the public-domain "misc-fixed" bitmap fonts of the X Window System (files 6x12.pcf.gz and
5x8.pcf.gz, Debian package xfonts-base; their copyright notice reads "Public domain font. Share and
enjoy."). Each of the 256 code-page-437 characters becomes one narrow-display record (8 x 12 pixels,
one byte per row, bit 7 the leftmost pixel) of a character-set file:

    header   "0", NUL, three times
    record   "plane code kind " and 12 bitmap bytes (kind 1: narrow)

Usage: make_charsets.py [font directory]   (default /usr/share/fonts/X11/misc; needs pcf2bdf)
The files are written beside this script's folder (data/).
"""
import gzip
import os
import subprocess
import sys
import tempfile

# Code page 437's pictures for the control codes 0x01..0x1F and 0x7F.
CONTROL_PICTURES = ("\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
                    "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")
PLANE = 8            # the plane the editor loads its character sets into
NARROW = 1
ROWS = 12


def unicode_of(code):
    if code == 0:
        return " "
    if code < 0x20:
        return CONTROL_PICTURES[code - 1]
    if code == 0x7F:
        return "\u2302"
    return bytes([code]).decode("cp437")


def read_bdf(pcf_gz):
    with tempfile.TemporaryDirectory() as tmp:
        pcf = os.path.join(tmp, "font.pcf")
        with gzip.open(pcf_gz) as src, open(pcf, "wb") as dst:
            dst.write(src.read())
        text = subprocess.run(["pcf2bdf", pcf], check=True, capture_output=True, text=True,
                              encoding="latin-1").stdout
    ascent = 0
    glyphs = {}
    lines = iter(text.splitlines())
    for line in lines:
        if line.startswith("FONT_ASCENT"):
            ascent = int(line.split()[1])
        if line.startswith("STARTCHAR"):
            encoding, bbx, rows = None, None, []
            for line in lines:
                if line.startswith("ENCODING"):
                    encoding = int(line.split()[1])
                elif line.startswith("BBX"):
                    bbx = [int(v) for v in line.split()[1:]]
                elif line.startswith("BITMAP"):
                    for line in lines:
                        if line.startswith("ENDCHAR"):
                            break
                        rows.append(int(line, 16) << (8 * (1 - (len(line) // 2 - 1))) if len(line) <= 4 else 0)
                    break
            glyphs[encoding] = (bbx, rows)
    return ascent, glyphs


def cell(ascent, glyphs, char, top_margin, left_margin):
    bitmap = [0] * ROWS
    glyph = glyphs.get(ord(char)) or glyphs.get(ord("?"))
    (width, height, x_offset, y_offset), rows = glyph
    top = top_margin + ascent - (height + y_offset)
    for i, row in enumerate(rows):
        y = top + i
        if 0 <= y < ROWS:
            # A row arrives as 16 bits with the leftmost pixel in bit 15.
            bitmap[y] = ((row >> 8) >> (x_offset + left_margin)) & 0xFF
    return bitmap


def write_set(path, ascent, glyphs, top_margin, left_margin):
    out = bytearray(b"0\x000\x000\x00")
    for code in range(256):
        out += b"%d %d %d " % (PLANE, code, NARROW)
        out += bytes(cell(ascent, glyphs, unicode_of(code), top_margin, left_margin))
    with open(path, "wb") as f:
        f.write(out)


def main():
    fonts = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/X11/misc"
    data = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ascent, glyphs = read_bdf(os.path.join(fonts, "6x12.pcf.gz"))
    write_set(os.path.join(data, "Pglyset1.chr"), ascent, glyphs, 0, 1)
    ascent, glyphs = read_bdf(os.path.join(fonts, "5x8.pcf.gz"))
    write_set(os.path.join(data, "Pglyset5.chr"), ascent, glyphs, 2, 1)


if __name__ == "__main__":
    main()
