// Reading pictogram files and sending their records as pictogram packets, with DECKLOAD's display
// copies for the function keys.
#include "loaders/picto_file.h"

#include <stdio.h>  // getc_unlocked (POSIX)

#include "link/command_builders.h"
#include "loaders/board.h"
#include "loaders/packets.h"

namespace glyph::loaders {

namespace {

// The keyboard's key numbers of its function-key groups, all with wide displays: F1..F10 left of the
// main keys, and the two programmable rows above them.
constexpr int kLeftBlockFirst = 94;
constexpr int kLeftBlockLast = 103;
constexpr int kUpperRowFirst = 104;
constexpr int kUpperRowLast = 115;
constexpr int kLowerRowFirst = 116;
constexpr int kLowerRowLast = 125;

void print_tag_warning(LoaderRun& run) {
    run.pc.print("\n\n Warnung: Pictogrammdatei wurde fuer anderen");
    run.pc.print(" Vistadeck-Typ erstellt !!!\n");
    if (run.loader == Loader::Deckload) {
        run.pc.print(" Bitte benutzen Sie das Programm ");
        run.pc.print("'DECKFLIP' zur Umwandlung Ihrer Dateien.\n");
    }
}

}  // namespace

ReadResult PictoFileReader::next(PictoRecord& record) {
    if (std::feof(file_)) return ReadResult::End;
    record = PictoRecord{};
    int const converted = std::fscanf(file_, "%d %d %d", &record.level, &record.key, &record.lcd_type);
    std::fgetc(file_);  // the separator
    if (std::feof(file_)) return ReadResult::End;
    if (converted < 3) return ReadResult::FormatError;
    record.data_size = record.lcd_type == kWideLcdType ? kWideBytes : kNarrowBytes;
    std::size_t got = 0;
    // Byte by byte without the stream's lock: only this reader uses the stream.
    while (got < record.data_size) {
        int const c = getc_unlocked(file_);
        if (c == EOF) break;
        record.data[got++] = static_cast<std::uint8_t>(c);
    }
    record.complete = got == record.data_size;
    return ReadResult::Record;
}

int display_copy_level(int level) {
    switch (level) {
        case 0: return 6;
        case 1: return 4;
        case 2: return 8;
        case 3: return 9;
        default: return 0;
    }
}

bool gets_display_copy(int key, int board_type, bool with_option) {
    if (key < kLeftBlockFirst) return false;
    if (key <= kLeftBlockLast) return with_option;
    if (key >= kUpperRowFirst && key <= kUpperRowLast) return true;
    bool const lower_row = key >= kLowerRowFirst && key <= kLowerRowLast;
    switch (board_type) {
        case 1: return lower_row ? with_option : true;  // keys 126 and 127 always
        case 3: return with_option;
        default: return true;  // board types 0 and 2
    }
}

void send_pictogram(LoaderRun& run, int level_byte, int key, int lcd_type, std::span<const std::uint8_t> data) {
    link::send_sequence(run.link, pictogram_packet(level_byte, key, lcd_type, data));
    link::acknowledgement_wait(run.link);
}

void send_picto_file(LoaderRun& run, std::FILE* file, int level_offset) {
    run.format_error = false;
    link::enter_command_mode(run.link);
    PictoFileReader reader(file);
    PictoRecord record;
    for (;;) {
        ReadResult const result = reader.next(record);
        if (result == ReadResult::End) break;
        if (result == ReadResult::FormatError) {
            run.format_error = true;
            break;
        }
        if (record.is_header()) {
            std::string_view const tag_text(reinterpret_cast<char const*>(record.data.data()), 3);
            if (auto tag = board_tag(tag_text); tag && !tag_fits_board(*tag, run.board_type)) {
                print_tag_warning(run);
            }
            continue;
        }
        if (!record.complete) break;
        auto const key = static_cast<std::uint8_t>(record.key);
        if (run.loader == Loader::Deckload) {
            bool const with_option = run.auto_flag != 0 || run.show_f_flag != 0;
            if (gets_display_copy(record.key, run.board_type, with_option)) {
                send_pictogram(run, display_copy_level(record.level), record.key, record.lcd_type, record.data);
                if (run.auto_flag != 0) {
                    // The copy is announced with a key assignment, on board type 3 also with a key display
                    // command; what the keyboard makes of them is its own business.
                    link::send_sequence(run.link, link::command::key_assignment(key, 0x00, 0x82, 0x80));
                    if (run.board_type == 3) {
                        link::send_sequence(run.link, link::command::key_display(key));
                        link::acknowledgement_wait(run.link);
                    }
                }
            }
            send_pictogram(run, record.level, record.key, record.lcd_type, record.data);
        } else {
            send_pictogram(run, record.level + level_offset, record.key, record.lcd_type, record.data);
        }
    }
    link::leave_command_mode(run.link);
}

bool load_picto_file(LoaderRun& run, std::string const& name, int set_number, MissingFile missing) {
    std::string const full_name = name + ".LCD";
    pc::FilePtr file(run.pc.open_file(full_name, pc::FileMode::ReadBinary));
    if (!file) {
        if (run.loader == Loader::Deckload) {
            run.pc.print("\n\n Datei '%s' kann nicht gelesen werden !\n", full_name.c_str());
        } else {
            run.pc.print("\n\n Datei '%s' nicht lesbar !\n", full_name.c_str());
        }
        if (missing == MissingFile::EndsProgram) run.pc.exit_program(1);
        return false;
    }
    send_picto_file(run, file.get(), 4 * (set_number - 1));
    // A file that broke off (a device or pipe that never ends stops at the DOS files' limit, a read
    // error) was not read: it is not reported as sent.
    if (std::ferror(file.get())) {
        run.pc.print("\n\n Datei '%s' nicht lesbar !\n", full_name.c_str());
        run.pc.exit_program(1);
    }
    file.reset();
    if (run.format_error) {
        run.pc.print("\n\n Datei '%s' hat falsches Format !\n", full_name.c_str());
        run.pc.exit_program(1);
    }
    if (run.loader == Loader::Deckload) {
        run.pc.print("\n Pictogramme uebertragen \n");
    } else {
        run.pc.print("\n Pictogramme '%s' uebertragen \n", full_name.c_str());
    }
    return true;
}

}  // namespace glyph::loaders
