// Reading string files and sending their records as string packets.
#include "loaders/string_file.h"

#include <stdio.h>  // getc_unlocked (POSIX)

#include "loaders/board.h"
#include "loaders/packets.h"

namespace glyph::loaders {

namespace {

// The file is opened in binary mode, so CR and LF both reach the reader as plain bytes and it has
// to recognise line ends itself.
constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;
// DECKLOAD keeps this many key bytes of a string that translates to more than a packet carries.
constexpr std::size_t kCutStringKeyBytes = 125;

// A tag mismatch is reported and nothing more: the caller goes on with the next record. DECKLOAD's
// users also get the name of the program that converts the files.
void print_tag_warning(LoaderRun& run) {
    run.pc.print("\n\n Warnung: Stringdatei wurde fuer anderen");
    run.pc.print(" Vistadeck-Typ erstellt !!!\n");
    if (run.loader == Loader::Deckload) {
        run.pc.print(" Bitte benutzen Sie das Programm ");
        run.pc.print("'DECKFLIP' zur Umwandlung Ihrer Dateien.\n");
    }
}

}  // namespace

// Takes one record from the stream and leaves it at the start of the next. "1 5 Ab" with CR LF
// gives level 1, key 5 and text "Ab".
ReadResult StringFileReader::next(StringRecord& record) {
    if (std::feof(file_)) return ReadResult::End;
    // Emptied, not replaced: the text keeps its buffer from record to record.
    record.level = 0;
    record.key = 0;
    record.text.clear();
    // Returns 2 for a complete pair, 0 or 1 when a character that is no number stands in the way,
    // and EOF when nothing but white space was left.
    int const converted = std::fscanf(file_, "%d %d", &record.level, &record.key);
    if (converted == 0 && !std::feof(file_)) {
        // The byte that stopped the conversion is still in the stream. Ctrl-Z is a regular end;
        // after any other byte control falls through to the format error below.
        if (std::fgetc(file_) == kEndOfFileByte) return ReadResult::End;
    }
    // Has to come before the count check: a file that stops within or directly after the numbers
    // counts as ended, not as faulty.
    if (std::feof(file_) || converted == EOF) return ReadResult::End;
    if (converted < 2) return ReadResult::FormatError;

    // In a line "1 5" without text this takes the CR, and the LF then ends an empty text.
    std::fgetc(file_);  // the separator, whatever it is
    // Character by character without the stream's lock: only this reader uses the stream.
    while (record.text.size() < kMaxStringText) {
        int const c = getc_unlocked(file_);
        // A last line without a line end is still delivered as a record; the following call then
        // finds the end-of-file flag set.
        if (c == EOF || c == kLf) break;
        if (c == kCr) {
            std::fgetc(file_);  // the LF after it
            break;
        }
        record.text.push_back(static_cast<char>(c));
    }
    return ReadResult::Record;
}

void send_string_file(LoaderRun& run, std::FILE* file, int level_offset) {
    // Cleared first, so that the flag the caller checks afterwards speaks for this file alone.
    run.format_error = false;
    link::enter_command_mode(run.link);
    StringFileReader reader(file);
    StringRecord record;
    std::vector<std::uint8_t> key_bytes;  // one buffer for every record's translation
    for (;;) {
        ReadResult const result = reader.next(record);
        if (result == ReadResult::End) break;
        if (result == ReadResult::FormatError) {
            run.format_error = true;
            // Leaves the loop instead of returning, so that command mode is still left below.
            // Records before the faulty one have already been sent.
            break;
        }
        // Headers are recognised wherever they occur and are not sent to the keyboard.
        if (record.is_header()) {
            if (auto tag = board_tag(record.text); tag && !tag_fits_board(*tag, run.board_type)) {
                print_tag_warning(run);
            }
            continue;
        }
        translate_text(record.text, run.layout, run.loader, key_bytes);
        if (key_bytes.size() > kMaxStringKeyBytes) {
            run.pc.print("\n\n String zu lang !\n");
            if (run.loader == Loader::Deckmime) {
                // The program ends on the next line, so the leave at the end of the function would
                // not be reached.
                link::leave_command_mode(run.link);
                run.pc.exit_program(1);
            }
            key_bytes.resize(kCutStringKeyBytes);
        }
        link::send_sequence(run.link, string_packet(record.level + level_offset, record.key, key_bytes));
        link::acknowledgement_wait(run.link);
    }
    link::leave_command_mode(run.link);
}

bool load_string_file(LoaderRun& run, std::string const& name, int set_number, MissingFile missing) {
    std::string const full_name = name + ".STR";
    pc::FilePtr file(run.pc.open_file(full_name, pc::FileMode::ReadBinary));
    if (!file) {
        run.pc.print("\n\n Datei '%s' nicht lesbar !\n", full_name.c_str());
        if (missing == MissingFile::EndsProgram) run.pc.exit_program(1);
        return false;
    }
    send_string_file(run, file.get(), 4 * (set_number - 1));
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
    link::acknowledgement_wait(run.link);
    if (run.loader == Loader::Deckload) {
        run.pc.print("\n Strings uebertragen \n");
    } else {
        run.pc.print("\n Strings '%s' uebertragen \n", full_name.c_str());
    }
    return true;
}

}  // namespace glyph::loaders
