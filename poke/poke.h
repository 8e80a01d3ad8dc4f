// DECKPOKE: sends raw command sequences to the keyboard, from the command line or a command file.
//
// A token is one byte written as text: decimal ("27"), hexadecimal ("0x1B") or a quoted character
// ("'C'", a lower-case letter sent upper-case). A command file holds one sequence per line, tokens
// separated by single blanks, ";" starting a comment. The editor's command-file transfer reads the
// same format through classify_token, convert_token and read_token.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace glyph::poke {

// The form of a token: 1 decimal, 2 hexadecimal, 3 quoted character, 0 invalid.
int classify_token(std::string_view token);
// The byte a token of form 1..3 stands for (the low 8 bits of its value), or nothing when its
// conversion fails (a hexadecimal prefix without a hexadecimal digit).
std::optional<std::uint8_t> convert_token(std::string_view token, int form);

// Tokens are at most this long; a longer run is read as several tokens.
constexpr int kMaxTokenLength = 10;
// How read_token ended.
constexpr int kTokenAtBlank = 1;
constexpr int kTokenAtLineEnd = 0;
constexpr int kTokenLineSkipped = 4;  // a comment, or a line (rest) skipped after an empty token
constexpr int kTokenAtEndOfFile = -1;
// Reads the next token of the file into `buffer` (at least max_length + 1 bytes, zero-terminated).
int read_token(char* buffer, int max_length, std::FILE* file);

// The program.
int deckpoke(pc::Pc& pc, std::vector<std::string> const& args);

}  // namespace glyph::poke
