// Pictogram files (.LCD) and character-set files (.CHR) as deckpict reads and rewrites them.
//
// Both are runs of records: three decimal numbers as "%d %d %d" reads them (level, key and LCD type in
// a pictogram file; plane, code and kind in a character-set file), one separator byte, then 20 raw bytes
// when the third number is 2 and 12 otherwise. A character-set file starts with three header lines (one
// byte, then up to 62 more up to and including a line feed or a zero byte). Wide bitmaps hold one byte
// per column with bit 7 the top pixel; narrow ones one byte per row with bit 7 the leftmost pixel.
//
// deckpict keeps every record it does not change byte for byte, as it was read, and refuses a file that
// does not read to its end as records (so nothing in it is lost by a rewrite).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/memory.h"

namespace glyph::pict {

enum class FileKind : std::uint8_t { Pictograms, CharacterSet };

struct Record {
    int first = 0;   // level, or plane
    int second = 0;  // key, or code
    int kind = 0;    // LCD type or kind: 2 wide, else narrow
    device::Bytes data;
    std::string raw;  // the record's bytes as read (empty for a new record: written as "%d %d %d ")
    bool wide() const { return kind == 2; }
};

struct RecordFile {
    FileKind kind = FileKind::Pictograms;
    std::string header;           // the three header lines of a character-set file, as read
    std::vector<Record> records;  // in file order; a pictogram file's header record included
};

// Parses a file's bytes; nothing and a reason ("record 4 at byte 120: ...") when they are not records.
std::optional<RecordFile> parse_record_file(std::string_view bytes, FileKind kind, std::string& error);
std::string format_record_file(RecordFile const& file);

// A new file: a pictogram file with its header record and board tag ("RX1", "RX2", "RW1", "RW2"), or a
// character-set file with the header lines the editor writes.
RecordFile new_record_file(FileKind kind, std::string_view tag);

// Replaces the record with the same (first, second) in a pictogram file or the same code in a
// character-set file, or adds it: at the end of a pictogram file, in code order in a character-set file.
void put_record(RecordFile& file, Record record);

// The record of (level, key) or of `code`; nothing when the file has none.
Record const* find_pictogram(RecordFile const& file, int level, int key);
Record const* find_character(RecordFile const& file, int code);

// The file kind by the name's extension (.LCD or .CHR, any case); nothing for another.
std::optional<FileKind> kind_of_name(std::string_view name);

}  // namespace glyph::pict
