#!/usr/bin/env python3
"""Makes the sample sets samples/PSAMPLEA.* and samples/PSAMPLEB.*, one for each board family.

Each set is a string file (.STR), a pictogram file (.LCD) and a character set (.CHR), as the editor
writes them:
- PSAMPLEA, tag RX1, for board types 1 and 3: strings on all four levels on the programmable keys 104
  to 106 (the row that sends no code of its own there) and on key 30, pictograms on every level, and a
  bold variant of the 5 x 8 set Pglyset5.chr;
- PSAMPLEB, tag RW2, for board types 2 and 4: the same with the two function-key rows swapped (keys
  116 to 118), as DECKFLIP12 converts between the families, and a bold variant of the 6 x 12 set
  Pglyset1.chr.

File formats: a string file is "level key text" lines after the header "0 0 RX1"; a pictogram file
is "level key type " heads, each followed by its raw pixel bytes, after the header record "0 0 0 RX1"
and nine blanks; a character set is three header lines and "plane code kind" records, a separator and
12 bytes each. Names stay within DOS's eight characters, so the editor can save them back, and end in a
letter: on the keyboard variant with four numbered sets DECKMIME takes a last digit 1 to 4 for a set.

Run from the repository root: data/tools/make_samples.py
"""
from pathlib import Path

DATA = Path(__file__).resolve().parent.parent

STRINGS = [
    (0, 104, "Mit freundlichen Gruessen"),
    (0, 105, "Glyph-Deck-Werkstatt, Hauptstrasse 1, 12345 Musterstadt"),
    (0, 106, "dir /w^028"),  # ^028: the Enter key
    (0, 30, "a"),
    (1, 104, "MIT FREUNDLICHEN GRUESSEN"),
    (1, 105, "With kind regards"),
    (2, 104, "Level 2: cd \\^028"),
    (2, 106, "echo level 2^028"),
    (3, 104, "Level 3: exit^028"),
    (3, 30, "A"),
]

# Wide pictograms, 20 columns x 8 rows ('#' dark), by (level, key).
WIDE = {
    (0, 104): [
        "####################",
        "##................##",
        "#.#..............#.#",
        "#..#............#..#",
        "#...#....##....#...#",
        "#....#..#..#..#....#",
        "#.....##....##.....#",
        "####################",
    ],
    (0, 105): [
        ".........##.........",
        ".......##..##.......",
        ".....##......##.....",
        "...##..........##...",
        "..#..####..###...#..",
        "..#..#..#..#.#...#..",
        "..#..####..#.#...#..",
        "..################..",
    ],
    (0, 106): [
        "....................",
        ".####.###.####......",
        ".#..#..#..#..#......",
        ".#..#..#..####......",
        ".#..#..#..#.#.......",
        ".####.###.#..#......",
        "..............####..",
        "....................",
    ],
}
for level, digit in ((1, ["..#..", ".##..", "..#..", "..#..", ".###."]),
                     (2, [".##..", "#..#.", "..#..", ".#...", "####."]),
                     (3, ["###..", "...#.", ".##..", "...#.", "###.."])):
    rows = ["#" * 20]
    for line in digit:
        rows.append("#......" + line + ".......#")
    rows += ["#..................#", "#" * 20]
    WIDE[(level, 104)] = [r[:20].ljust(20, ".") for r in rows]

# Narrow pictograms, 8 columns x 12 rows, by (level, key).
NARROW = {
    (0, 30): ["........", "...##...", "..#..#..", ".#....#.", ".#....#.", ".######.",
              ".#....#.", ".#....#.", ".#....#.", "........", "########", "........"],
    (3, 30): ["########", "#......#", "#..##..#", "#.#..#.#", "#.#..#.#", "#.####.#",
              "#.#..#.#", "#.#..#.#", "#......#", "#......#", "#......#", "########"],
}


def wide_bytes(rows):
    """One byte per column, bit 7 the top row, as the files hold them."""
    out = bytearray()
    for column in range(20):
        value = 0
        for row in range(8):
            if rows[row][column] == "#":
                value |= 0x80 >> row
        out.append(value)
    return bytes(out)


def narrow_bytes(rows):
    """One byte per row, bit 7 the leftmost column."""
    return bytes(sum(0x80 >> c for c in range(8) if row[c] == "#") for row in rows)


def flip_key(key):
    """Keys 104..115 and 116..127 trade places between the families."""
    if 104 <= key <= 115:
        return key + 12
    if 116 <= key <= 127:
        return key - 12
    return key


def bold_set(source):
    """The character set with every glyph drawn one column wider: each row ORed with itself shifted right.
    Codes 232..243 and 244..255 trade places for the other family, as DECKFLIP12 does."""
    data = (DATA / source).read_bytes()
    p = 0
    for _ in range(3):  # three header lines, each ended by a line feed or a zero byte
        p += 1
        while data[p] not in (0, 10):
            p += 1
        p += 1
    out = bytearray(data[:p])
    while p < len(data):
        head_end = p
        fields = []
        while len(fields) < 3:
            while data[head_end:head_end + 1].isspace():
                head_end += 1
            start = head_end
            while data[head_end:head_end + 1].isdigit():
                head_end += 1
            fields.append(int(data[start:head_end]))
        plane, code, kind = fields
        size = 20 if kind == 2 else 12
        glyph = data[head_end + 1:head_end + 1 + size]
        out += b"%d %d %d" % (plane, code, kind) + data[head_end:head_end + 1]
        out += bytes((b | (b >> 1)) & 0xFF for b in glyph)
        p = head_end + 1 + size
    return bytes(out)


def write_set(name, tag, keys, charset):
    lines = [b"0 0 %s\r\n" % tag]
    for level, key, text in STRINGS:
        lines.append(b"%d %d %s\r\n" % (level, keys(key), text.encode("cp437")))
    (DATA / "samples" / (name + ".STR")).write_bytes(b"".join(lines))

    records = [b"0 0 0 %s" % tag + b" " * 9]
    for (level, key), rows in WIDE.items():
        records.append(b"%d %d 2 " % (level, keys(key)) + wide_bytes(rows))
    for (level, key), rows in NARROW.items():
        records.append(b"%d %d 1 " % (level, keys(key)) + narrow_bytes(rows))
    (DATA / "samples" / (name + ".LCD")).write_bytes(b"".join(records))
    (DATA / "samples" / (name + ".CHR")).write_bytes(charset)


def main():
    write_set("PSAMPLEA", b"RX1", lambda k: k, bold_set("Pglyset5.chr"))
    write_set("PSAMPLEB", b"RW2", flip_key, bold_set("Pglyset1.chr"))


if __name__ == "__main__":
    main()
