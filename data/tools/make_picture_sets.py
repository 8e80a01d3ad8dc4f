#!/usr/bin/env python3
"""Makes the files the keyboard picture sends to the keyboard: the legends its displays show while the
picture is open, and the assignments that switch the keys to them and back.

The legends are drawn with the glyphs of the editor's own character sets in this folder (Pglyset5.chr:
the 5 x 8 misc-fixed font, Pglyset1.chr: the 6 x 12 one; see make_charsets.py and README.md for their
source and licence), so run make_charsets.py first when the fonts change.

    wide legend (20 x 8 pixels, the programmable function keys): four characters of the 5 x 8 font
    narrow legend (8 x 12 pixels, the cursor keys): one character of the 6 x 12 font

Character-set files: header "0", NUL three times; records "plane code kind " and 12 (kind 1) or 20
(kind 2) bytes; a wide record holds one byte per column, bit 7 the top pixel. The code of a legend is
the number of the key that shows it. Usage: make_picture_sets.py (writes beside this script's folder).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)

NARROW, WIDE = 1, 2
ROWS = 12

# The keyboard's function keys F1..F10, by board type: 116.. on types 1 and 3, 94.. on type 2, 104.. on 4.
F_KEYS_13 = list(range(116, 126))
F_KEYS_2 = list(range(94, 104))
F_KEYS_4 = list(range(104, 114))
# The cursor keys, the same on every board type: up, left, down, right.
CURSOR_KEYS = {71: 0x18, 73: 0x1B, 74: 0x19, 75: 0x1A}  # key: code-page-437 arrow

# What the function keys do in the keyboard picture and in the key-string editor (F1 .. F10).
PICTURE = ["Text", "Bild", "Eb.+", "", "Eb.0", "Eb.1", "Eb.2", "Eb.3", "", ""]
STRING_EDITOR = ["", "Bild", "", "Code", "", "", "", "", "", ""]


def read_set(name):
    """The 256 narrow glyphs of a character-set file, by code."""
    data = open(os.path.join(DATA, name), "rb").read()
    at = 6  # the header
    glyphs = {}
    while at < len(data):
        end = data.index(b" ", data.index(b" ", data.index(b" ", at) + 1) + 1)
        plane, code, kind = (int(v) for v in data[at:end].split())
        size = 20 if kind == WIDE else 12
        glyphs[code] = data[end + 1:end + 1 + size]
        at = end + 1 + size
    return glyphs


SMALL = read_set("Pglyset5.chr")  # 5 x 8 glyphs, rows 2..9 and columns 1..5 of each cell
LARGE = read_set("Pglyset1.chr")  # 6 x 12 glyphs, the whole cell


def wide_legend(text):
    """Four characters side by side, five columns each: 20 column bytes, bit 7 the top pixel."""
    text = text.ljust(4)[:4]
    columns = []
    for ch in text:
        glyph = SMALL[ord(ch)]
        for x in range(1, 6):
            byte = 0
            for y in range(8):
                if glyph[2 + y] & (0x80 >> x):
                    byte |= 0x80 >> y
            columns.append(byte)
    return bytes(columns)


def record(code, kind, bitmap):
    return b"%d %d %d " % (8, code, kind) + bitmap


def write_set(name, records):
    with open(os.path.join(DATA, name), "wb") as f:
        f.write(b"0\x000\x000\x00" + b"".join(records))


def legends(keys, texts):
    return [record(k, WIDE, wide_legend(t)) for k, t in zip(keys, texts)]


def arrows():
    return [record(k, NARROW, bytes(LARGE[c])) for k, c in sorted(CURSOR_KEYS.items())]


def write_lines(name, lines):
    with open(os.path.join(DATA, name), "w", newline="") as f:
        f.write("".join(line + "\n" for line in lines))


def assignments(keys, content):
    return ["0 %d %d 128" % (k, content) for k in keys]


def commands(keys, content):
    return ["0x1B 'B' %d 0 %d 128" % (k, content) for k in keys]


# Assignment contents: 38 shows the editor's legend (as key-code entry switches key 107 to it),
# 130 the key's own legend again (as Pglyset1.bel and Pglyset3.bel do).
EDITOR_LEGEND, OWN_LEGEND = 38, 130


def main():
    # Plane 8 while the picture is open (board types 1 to 3 share one file, so it holds both rows of
    # function keys), while the key-string editor runs, and the board-4 forms.
    write_set("Pglyset0.chr", legends(F_KEYS_13, PICTURE) + legends(F_KEYS_2, PICTURE))
    write_set("Pglyset2.chr", legends(F_KEYS_13, STRING_EDITOR) + legends(F_KEYS_2, STRING_EDITOR))
    write_set("Pglyset8.chr", legends(F_KEYS_4, PICTURE))
    write_set("Pglyset9.chr", legends(F_KEYS_4, STRING_EDITOR))
    # Plane 10: the cursor keys' arrows.
    write_set("Pglyset4.chr", arrows())
    write_set("Pglyset6.chr", arrows())
    # Plane 8 when a board of type 4 leaves the picture: the normal character set, as glyset1.chr.
    with open(os.path.join(DATA, "Pglyset1.chr"), "rb") as src:
        normal = src.read()
    with open(os.path.join(DATA, "Pglyset7.chr"), "wb") as dst:
        dst.write(normal)

    cursor = sorted(CURSOR_KEYS)
    keys_12 = F_KEYS_13 + F_KEYS_2 + cursor
    keys_3 = F_KEYS_13 + cursor
    keys_4 = F_KEYS_4 + cursor
    write_lines("Pglyset2.bel", assignments(keys_12, EDITOR_LEGEND))
    write_lines("Pglyset5.bel", assignments(keys_3, EDITOR_LEGEND))
    write_lines("Pglyset6.bel", assignments(keys_3, OWN_LEGEND))
    # Pglyset3.bel is loaded on leaving the picture (types 1, 2) and on Ctrl-Break: it gives the upper
    # row its own legends and every key the picture switched.
    write_lines("Pglyset3.bel", assignments(range(116, 128), OWN_LEGEND) +
                assignments(F_KEYS_2 + cursor, OWN_LEGEND))
    write_lines("Pdk_ncs.neu", commands(keys_4, EDITOR_LEGEND))
    write_lines("Pdk_ncs.alt", commands(keys_4, OWN_LEGEND))

    # No string files: the picture changes no string of the keyboard (what it holds stays), which is
    # what a missing file gives, and a shipped Pglyset1.STR would be listed among the user's own pairs
    # wherever the editor lists P*.STR (loading, saving, the read-back).


if __name__ == "__main__":
    main()
