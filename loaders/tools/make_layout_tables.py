#!/usr/bin/env python3
"""Prints the eight translation tables of DECKLOAD as C++ rows, 16 entries to a row.

The tables are written out as data in layout_tables.cpp; this script is how they were made from the
rules below (letter keys, digit keys, the punctuation columns), kept so that a maintainer can check a
row or make it again. DECKMIME's few differences are not here: they are a separate list in the source.
"""

LETTERS = dict(a=0x1E, b=0x30, c=0x2E, d=0x20, e=0x12, f=0x21, g=0x22, h=0x23, i=0x17, j=0x24, k=0x25,
               l=0x26, m=0x32, n=0x31, o=0x18, p=0x19, q=0x10, r=0x13, s=0x1F, t=0x14, u=0x16, v=0x2F,
               w=0x11, x=0x2D, y=0x15, z=0x2C)
DIGITS = {'0': 0x0B, '1': 0x02, '2': 0x03, '3': 0x04, '4': 0x05, '5': 0x06, '6': 0x07, '7': 0x08,
          '8': 0x09, '9': 0x0A}
# Columns: us uk fr gr it sp sf/sg
PUNCT = {
    '!': "82 82 09 82 82 B4 9B", '"': "A8 83 04 83 83 B5 1B", '$': "85 85 1B 85 85 85 29",
    '%': "86 86 A8 86 86 86 86", '&': "88 88 02 87 87 88 87", "'": "28 28 05 0D 0C 00 0C",
    '(': "8A 8A 06 89 89 8A 89", ')': "8B 8B 0C 8A 8A 8B 8A", '*': "89 89 9B 9B 9B 89 84",
    '+': "8D 8D B5 1B 1B 8D 82", ',': "33 33 32 33 33 33 33", '-': "0C 0C 0D 35 35 0C 35",
    '.': "34 34 B3 34 34 34 34", '/': "35 35 B4 88 88 87 88", ':': "A7 A7 34 B4 B4 A8 B4",
    ';': "27 27 33 B3 B3 28 B3", '<': "B3 B3 2B 2B 2B 2B 2B", '=': "0D 0D 35 8B 8B 0D 8B",
    '>': "B4 B4 AB AB AB AB AB", '?': "B5 B5 B2 8C 8C B3 8C", '_': "8C 8C 8D B5 B5 8C B5",
    '`': "2B 4D 00 8D 00 00 8D",
}
NAMES = ["us", "uk", "fr", "gr", "it", "sp", "sf", "sg"]


def table(layout):  # layout 1..8
    t = [0] * 128
    for ch, key in LETTERS.items():
        if layout == 3:
            key = dict(a=0x10, m=0x27, q=0x1E, w=0x2C, z=0x11).get(ch, key)
        if layout in (4, 7, 8):
            key = dict(y=0x2C, z=0x15).get(ch, key)
        t[ord(ch)] = key
        t[ord(ch.upper())] = key + 0x80
    for ch, key in DIGITS.items():
        t[ord(ch)] = key + (0x80 if layout == 3 else 0)
    column = min(layout, 7) - 1
    for ch, values in PUNCT.items():
        t[ord(ch)] = int(values.split()[column], 16)
    return t


for n in range(1, 9):
    t = table(n)
    print(f"    // {n} {NAMES[n - 1]}")
    print("    {{")
    for row in range(8):
        cells = ", ".join(f"0x{v:02X}" for v in t[row * 16:row * 16 + 16])
        print(f"        {cells},  // {row * 16:02X}")
    print("    }},")
