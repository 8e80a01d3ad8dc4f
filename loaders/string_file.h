// String files (.STR) and their transfer into the keyboard.
//
// A string file is a text of records, one a line: level, key, one separator byte, then the text to the
// line end (at most 350 bytes). The numbers are read as the C library's "%d %d" reads them, so white
// space and blank lines before a number are skipped. Level 0 with key 0 is the header, whose text is
// the board tag. A Ctrl-Z where a record would begin ends the file. Each other record is translated for
// the run's layout and sent as one string packet, followed by an acknowledgement request.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "loaders/loader_run.h"

namespace glyph::loaders {

constexpr std::size_t kMaxStringText = 350;    // text bytes read per record; the rest starts a new record
constexpr std::uint8_t kEndOfFileByte = 0x1A;  // Ctrl-Z

struct StringRecord {
    int level = 0;
    int key = 0;
    std::string text;
    bool is_header() const { return level == 0 && key == 0; }
};

enum class ReadResult : std::uint8_t { Record, End, FormatError };

// Reads records from a string file opened in binary mode.
class StringFileReader {
public:
    explicit StringFileReader(std::FILE* file) : file_(file) {}
    ReadResult next(StringRecord& record);

private:
    std::FILE* file_;
};

// The transfer loop over an open file, inside one command-mode frame. `level_offset` is added to each
// level (DECKMIME's numbered sets). Leaves run.format_error set when it stopped at a faulty record.
void send_string_file(LoaderRun& run, std::FILE* file, int level_offset = 0);

// Opens `name` + ".STR", transfers it and reports. Ends the program on a format error, and on a file
// that cannot be opened unless `missing` says otherwise; returns false when the file did not open.
bool load_string_file(LoaderRun& run, std::string const& name, int set_number = 1,
                      MissingFile missing = MissingFile::EndsProgram);

}  // namespace glyph::loaders
