// Pictogram files (.LCD) and their transfer into the keyboard.
//
// A pictogram file is a run of records without line ends: level, key and LCD type as the C library's
// "%d %d %d" reads them, one separator byte, then 20 raw bytes for a wide display (type 2) or 12 for
// any other type. Level 0 with key 0 is the header; its first three data bytes are the board tag.
// DECKLOAD also sends a copy of some pictograms to the function-key display levels ("display copies").
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "loaders/loader_run.h"
#include "loaders/string_file.h"

namespace glyph::loaders {

struct PictoRecord {
    int level = 0;
    int key = 0;
    int lcd_type = 0;
    std::array<std::uint8_t, 25> data{};  // cleared before each record
    std::size_t data_size = 0;            // how many bytes the type calls for (12 or 20)
    bool complete = false;                // all of them were there before the end of the file
    bool is_header() const { return level == 0 && key == 0; }
};

class PictoFileReader {
public:
    explicit PictoFileReader(std::FILE* file) : file_(file) {}
    // Record also for a record cut short by the end of the file (complete is then false).
    ReadResult next(PictoRecord& record);

private:
    std::FILE* file_;
};

// The level a display copy is sent to: 6, 4, 8, 9 for the levels 0..3, 0 for any other.
int display_copy_level(int level);
// Whether DECKLOAD sends a display copy of a key's pictogram; `with_option` when AUTO or SHOW_F is set.
bool gets_display_copy(int key, int board_type, bool with_option);

// One pictogram packet, then an acknowledgement request.
void send_pictogram(LoaderRun& run, int level_byte, int key, int lcd_type, std::span<const std::uint8_t> data);

// The transfer loop over an open file inside one command-mode frame; leaves run.format_error set when
// it stopped at a faulty head.
void send_picto_file(LoaderRun& run, std::FILE* file, int level_offset = 0);

// Opens `name` + ".LCD", transfers it and reports; as load_string_file.
bool load_picto_file(LoaderRun& run, std::string const& name, int set_number = 1,
                     MissingFile missing = MissingFile::EndsProgram);

}  // namespace glyph::loaders
