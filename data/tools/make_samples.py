#!/usr/bin/env python3
"""Makes the sample string and pictogram files samples/PBEISPIEL.STR and samples/PBEISPIEL.LCD.

They are what the editor writes: a string file of "level key text" lines after the header "0 0 RX1",
and a pictogram file of "level key type " heads, each followed by its raw pixel bytes, after the header
record "0 0 0 RX1" and nine blanks. Load them with `deckload gr BEISPIEL BEISPIEL` (board types 1 and 3;
deckflip12 BEISPIEL makes the versions for the other arrangement of the function-key rows).

Run from the repository root: data/tools/make_samples.py
"""
from pathlib import Path

DATA = Path(__file__).resolve().parent.parent

# Key 104 to 115 are the upper row of programmable function keys, all with 20 x 8 displays.
STRINGS = [
    (0, 104, "Mit freundlichen Gruessen"),
    (0, 105, "Glyph-Deck-Werkstatt, Hauptstrasse 1, 12345 Musterstadt"),
    (0, 106, "dir /w^028"),  # ^028: the Enter key
    (1, 104, "MIT FREUNDLICHEN GRUESSEN"),
    (0, 30, "a"),
]

# Wide pictograms, 20 columns x 8 rows, drawn row by row ('#' dark).
PICTURES = {
    104: [
        "####################",
        "##................##",
        "#.#..............#.#",
        "#..#............#..#",
        "#...#....##....#...#",
        "#....#..#..#..#....#",
        "#.....##....##.....#",
        "####################",
    ],
    105: [
        ".........##.........",
        ".......##..##.......",
        ".....##......##.....",
        "...##..........##...",
        "..#..####..###...#..",
        "..#..#..#..#.#...#..",
        "..#..####..#.#...#..",
        "..################..",
    ],
    106: [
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


def main():
    lines = [b"0 0 RX1\r\n"]
    for level, key, text in STRINGS:
        lines.append(b"%d %d %s\r\n" % (level, key, text.encode("cp437")))
    (DATA / "samples" / "PBEISPIEL.STR").write_bytes(b"".join(lines))

    records = [b"0 0 0 RX1" + b" " * 9]
    for key, rows in PICTURES.items():
        records.append(b"0 %d 2 " % key + wide_bytes(rows))
    (DATA / "samples" / "PBEISPIEL.LCD").write_bytes(b"".join(records))


if __name__ == "__main__":
    main()
