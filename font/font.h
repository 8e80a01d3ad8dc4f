// DECKFONT: loads a character set file (.CHR) into a pair of the keyboard's character-set planes and
// switches the keyboard to them; with a plane number alone it only switches.
//
// The character set file: three header lines (skipped), then records "plane code kind" as three
// decimal numbers, one separator byte and the raw bitmap: 12 bytes (narrow, one per row, bit 7 the
// leftmost pixel) or, for kind 2, 20 bytes (wide, one per column, bit 7 the top pixel; mirrored on
// the way to the keyboard). Codes 128 to 255 go to the second plane as code - 128.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "pc/pc.h"

namespace glyph::font {

// One character record as read from the file.
struct CharacterRecord {
    int plane = 0;
    int code = 0;
    int kind = 0;
    std::array<std::uint8_t, 20> bitmap{};
};

// What one run of the program keeps.
struct FontRun {
    link::Link link;
    std::int16_t plane = 0;   // from the command line; 0 takes the first record's plane
    std::uint8_t answer = 0;  // the identification answer
    CharacterRecord record{};
    std::string set_file_name{};  // as built from the argument; ".CHR" is appended when loading
    bool format_error = false;
};

// The set file's name for a name argument: its drive and directory as written, a backslash, "P" and
// its base name; an extension in the argument is dropped.
std::string build_set_file_name(std::string_view name);

// Reads and drops one header line.
void skip_header_line(std::FILE* file);
// Sends one record with the bitmap load command.
void send_character(FontRun& run, int kind);
// Opens the set file, sends every record inside one command-mode frame, reports a format error.
void load_character_set(FontRun& run);
// 1B 43 89 00 p, then 1B 43 89 01 p+1.
void select_planes(FontRun& run);

// The program.
int deckfont(pc::Pc& pc, std::vector<std::string> const& args);

}  // namespace glyph::font
