// The records of string, pictogram and character-set files, and the swap of the two function-key rows.
//
// A source is converted record by record, as it is read: records are read as the loaders read them (a level, a key
// number as "%d" reads it, the rest of the record), each key number that stands for a function key of
// one row is replaced by the key at the same place in the other row, and the record is written again.
// The same swap converts in both directions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace glyph::flip {

// The kinds of file, in the order the converter works through them; their extensions are `ENDUNG`.
enum class FileKind : std::uint8_t { Strings, Pictograms, CharacterSet };

// `n` with the function-key rows swapped: 104-115 <-> 116-127 and 232-243 <-> 244-255.
int swap_key(int n);

struct Conversion {
    enum class Outcome : std::uint8_t {
        Converted,   // every record converted
        BadFormat,   // a head or record that does not fit (cut short, too long, no key number)
        BadLcdType,  // a pictogram or character record whose LCD type byte is not 0, 1 or 2
    };
    Outcome outcome = Outcome::Converted;
    int bad_byte = 0;            // BadLcdType: the byte's value
    std::vector<int> keys_read;  // every record's key number as read, the header record's included
    // The destination's bytes: all of them when converted; else the head and the records before the
    // one that did not fit (never a part of that one).
    std::string output;
};

// Where converted bytes go, as each record is done, and the key number of each record as read.
class Output {
public:
    virtual ~Output() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual void key(int key_number) = 0;
};

// A file in memory: the converted bytes and keys collected.
Conversion convert(FileKind kind, std::string_view source);

// A file read from `in` as it goes: only the record being read is held, so the memory used does not
// grow with the file (a source that never ends, /dev/zero, ends at its first record that does not fit).
// A read error counts as the end of the file (the caller checks ferror).
Conversion::Outcome convert_stream(FileKind kind, std::FILE* in, Output& out, int& bad_byte);

}  // namespace glyph::flip
