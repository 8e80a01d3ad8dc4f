// The keyboard's state file: format, parser, atomic save.
#include "device/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "device/hex.h"
#include "device/key_table.h"
#include "pc/file_write.h"

namespace glyph::device {

namespace {

// Turns a keyboard's Memory into lines of text and back, and puts that text and the keyboard's log
// on disk. format_state and write_state share format_state_lines, so both give the text
// parse_state reads; load_state adds the checks on the file itself, and save_state keeps a copy of
// a damaged file before it writes. For the log, LogFileWriter remembers the device, inode and size
// of the file it left and appends while they still match, else it writes the log whole. EarlyLog
// formats full chunks on a thread during the run, and write_log takes over its half-written file
// through take().
constexpr std::string_view kMagic = "glyphdeck-keyboard-state 1";
// Two upper-case hexadecimal digits for every stored byte.
void append_hex(std::string& out, std::uint8_t b) { out.append(hex_pair(b)); }

// Grows the string once and fills the new room in place. Each byte takes three characters, its
// separating space first, so the bytes 1B 05 become " 1B 05" and an empty list adds nothing.
void append_bytes(std::string& out, Bytes const& bytes) {
    std::size_t const at = out.size();
    out.resize(at + 3 * bytes.size());
    char* p = out.data() + at;
    for (auto b : bytes) {
        auto const digits = hex_pair(b);
        p[0] = ' ';
        p[1] = digits[0];
        p[2] = digits[1];
        p += 3;
    }
}

// Printable text stays as it is; anything else as \xHH, and the backslash as \\.
std::string escape_text(std::string_view text) {
    std::string out;
    // A line feed comes out as \x0A and so cannot end the line the text stands on. Spaces stay as
    // they are, which is why parse_state takes the version from the raw line and not from its
    // words.
    for (unsigned char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else {
            out += "\\x";
            append_hex(out, c);
        }
    }
    return out;
}

// The inverse of escape_text. A backslash must be followed by a second one or by x and two
// hexadecimal digits; anything else gives nullopt.
std::optional<std::string> unescape_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        // The last digit stands at i + 3 and must exist: \x41 at i = 0 needs four characters, and
        // \x4 is refused.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
        unsigned value = 0;
        auto r = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
        // from_chars stops quietly at the first character that is no digit, so \x4G would pass as
        // 4 without the test on where it stopped.
        if (r.ec != std::errc() || r.ptr != text.data() + i + 4) return std::nullopt;
        out += static_cast<char>(value);
        // Three here and one from the loop step over the four characters of \xHH.
        i += 3;
    }
    return out;
}

// Returns 0 to 15, or -1 for any other character, which callers must test before they shift the
// value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The words of a line into `words` (kept from line to line, so a file of thousands of lines allocates
// them once).
void split_words(std::string_view line, std::vector<std::string_view>& words) {
    // The words are views into the line and hold only as long as the text behind it. Runs of
    // spaces and tabs count as one gap, so a blank line gives no words.
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
}

// The whole word must be a number no greater than `max`: "12x", "-1", an empty word and, with a
// `max` of 255, "256" all give nullopt. A value too large for unsigned is caught by the error
// code.
std::optional<unsigned> number(std::string_view word, int base, unsigned max) {
    unsigned value = 0;
    auto r = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (r.ec != std::errc() || r.ptr != word.data() + word.size() || value > max) return std::nullopt;
    return value;
}

}  // namespace

namespace {

// At least the length of format_state's text, so that it is made in one block: a full keyboard's is
// some 220 KB, which made in steps would be copied several times into fresh pages.
std::size_t state_text_bound(Memory const& m) {
    // The 512 covers the head lines and "end". Each version byte counts four characters, for the
    // worst case where it is written as \xHH. A bound that is too low would cost copying, not
    // correctness, as the string still grows.
    std::size_t n = 512 + 4 * m.version.size();
    for (auto const& [slot, bytes] : m.strings) n += 24 + 3 * bytes.size();
    for (auto const& [slot, bytes] : m.bitmaps) n += 24 + 3 * bytes.size();
    for (auto const& [key, bytes] : m.key_programs) n += 16 + 3 * bytes.size();
    n += 32 * m.assignments.size();
    // A register line such as "register 88 10 FF" has 17 characters and its line feed, so 18 for
    // each of the 256 registers of a bank.
    return n + std::size_t{18} * 256 * kRegisterBanks;
}

// The state file's lines appended to `out`; whenever `out` holds `piece` bytes or more after a line,
// it is handed to `sink` (a function of a string_view that says whether it took it) and emptied, so a
// writer keeps one piece's room. The rest is left in `out`. False when the sink refused a piece.
template <class Sink>
bool format_state_lines(Memory const& m, std::string& out, std::size_t piece, Sink&& sink) {
    // Ends a line and passes the text on once it is long enough, so a piece ends on a whole line
    // and may exceed `piece` by part of one. The sink must use the view before it returns, because
    // `out` is cleared right after.
    auto const line_done = [&] {
        out += '\n';
        if (out.size() < piece) return true;
        bool const taken = sink(std::string_view(out));
        out.clear();
        return taken;
    };
    out += kMagic;
    out += "\n# The emulated Glyph-Deck's memory; deckemu show prints it readably.\n";
    out += "model ";
    out += m.model;
    out += "\nversion " + escape_text(m.version) + "\n";
    out += "layout ";
    // No layout is 0 in memory and '-' in the file; parse_state turns it back into 0.
    out += m.layout == 0 ? '-' : m.layout;
    out += "\ncommand-mode " + std::to_string(m.command_mode ? 1 : 0);
    out += "\ndisplays " + std::to_string(m.displays_on ? 1 : 0);
    out += "\nselected-key " + std::to_string(m.selected_key);
    out += "\npressed-key " + std::to_string(m.pressed_key);
    out += "\nlevel " + std::to_string(m.level);
    if (!line_done()) return false;
    // A thousand lines of a full keyboard: their words and numbers appended in place.
    auto const number = [&out](unsigned value) {
        // Ten digits hold the largest 32-bit unsigned value, so to_chars does not run out of room
        // here. It writes no terminating zero, hence the length taken from its end pointer.
        char digits[12];
        auto const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, static_cast<std::size_t>(end - digits));
    };
    // `word` brings its own trailing space and append_bytes puts a space before each byte, so
    // level 0, key 21 and the byte 1C give "string 0 21 1C".
    auto const slot_line = [&](std::string_view word, Slot const& slot, Bytes const& bytes) {
        out += word;
        number(slot.level);
        out += ' ';
        number(slot.key);
        append_bytes(out, bytes);
        return line_done();
    };
    for (auto const& [slot, bytes] : m.strings)
        if (!slot_line("string ", slot, bytes)) return false;
    for (auto const& [slot, bytes] : m.bitmaps)
        if (!slot_line("bitmap ", slot, bytes)) return false;
    for (auto const& [key, bytes] : m.key_programs) {
        out += "program ";
        number(key);
        append_bytes(out, bytes);
        if (!line_done()) return false;
    }
    for (auto const& [slot, value] : m.assignments) {
        out += "assignment ";
        number(slot.level);
        out += ' ';
        number(slot.key);
        out += ' ';
        append_hex(out, value[0]);
        out += ' ';
        append_hex(out, value[1]);
        if (!line_done()) return false;
    }
    for (int bank = 0; bank < kRegisterBanks; ++bank) {
        for (int reg = 0; reg < 256; ++reg) {
            std::uint8_t v = m.registers[bank][reg];
            // Registers holding 0 get no line, which keeps the file short. parse_state leaves a
            // register without a line as a new Memory has it, so a new Memory's registers must
            // start at 0.
            if (v == 0) continue;
            out += "register ";
            // The bank is written as 88 plus its index, so bank 1 stands as 89; parse_state
            // subtracts 0x88 again.
            append_hex(out, static_cast<std::uint8_t>(0x88 + bank));
            out += ' ';
            append_hex(out, static_cast<std::uint8_t>(reg));
            out += ' ';
            append_hex(out, v);
            if (!line_done()) return false;
        }
    }
    // The closing mark lets parse_state tell a whole file from one that was cut short at the end
    // of a line.
    out += "end";
    return line_done();
}

}  // namespace

// With npos as the piece size the text stays below the limit, so the sink is not called and the
// whole text is left in `out`.
std::string format_state(Memory const& m) {
    std::string out;
    out.reserve(state_text_bound(m));
    (void)format_state_lines(m, out, std::string::npos, [](std::string_view) { return true; });
    return out;
}

// Reads line by line and stops at the first fault, with its line number in `error`. The first
// line, a model line and the end mark are required; other entries may be absent. A repeated
// string, bitmap or program is refused, while a repeated assignment, register or single setting
// replaces the earlier one.
std::optional<Memory> parse_state(std::string_view text, std::string& error) {
    Memory m;
    // A file without a version line gets an empty version, whatever a new Memory starts with.
    m.version.clear();
    std::size_t line_number = 0;
    bool magic = false, model = false, ended = false;
    auto fail = [&](std::string const& why) -> std::optional<Memory> {
        error = "line " + std::to_string(line_number) + ": " + why;
        return std::nullopt;
    };
    std::vector<std::string_view> words;
    while (!text.empty()) {
        // A last line without a line feed is read too: substr with npos takes all that is left,
        // and `text` then becomes empty and ends the loop.
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        ++line_number;
        // Accepts files with CR LF line ends. This comes before the comparison with the first
        // line, which must match exactly.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!magic) {
            if (line != kMagic)
                return fail("not a Glyph-Deck state file (it must begin with \"" + std::string(kMagic) + "\")");
            magic = true;
            continue;
        }
        // Only blank lines may follow the end mark. The test stands before the one for '#', so
        // even a comment there is refused.
        if (ended) {
            split_words(line, words);
            if (words.empty()) continue;
            return fail("text after \"end\"");
        }
        if (line.empty() || line.front() == '#') continue;
        split_words(line, words);
        if (words.empty()) continue;
        std::string_view key = words[0];
        // Appends the words from `first` on as bytes. No words at all is a success with nothing
        // added, so each entry checks the number of bytes itself.
        auto bytes_from = [&](std::size_t first, Bytes& out) -> bool {
            out.reserve(out.size() + words.size() - std::min(first, words.size()));
            for (std::size_t i = first; i < words.size(); ++i) {
                // Two hexadecimal digits, either case (a full keyboard has some 100,000 of them).
                int high = words[i].size() == 2 ? hex_digit(words[i][0]) : -1;
                int low = words[i].size() == 2 ? hex_digit(words[i][1]) : -1;
                if (high < 0 || low < 0) return false;
                // The shift binds tighter than the or: "9C" gives 9 << 4 | 12, which is 156.
                out.push_back(static_cast<std::uint8_t>(high << 4 | low));
            }
            return true;
        };
        auto flag = [&](bool& out) -> bool {
            if (words.size() != 2 || (words[1] != "0" && words[1] != "1")) return false;
            out = words[1] == "1";
            return true;
        };
        auto byte_value = [&](std::uint8_t& out) -> bool {
            if (words.size() != 2) return false;
            auto v = number(words[1], 10, 255);
            if (!v) return false;
            out = static_cast<std::uint8_t>(*v);
            return true;
        };
        if (key == "model") {
            if (words.size() != 2 || words[1].size() != 1 || !valid_model(words[1][0]))
                return fail("\"model\" needs one model letter of the identification table");
            m.model = words[1][0];
            model = true;
        } else if (key == "version") {
            // Taken from the line, not the words, since spaces belong to the version. The 7 skips
            // the word itself and just one space is removed, so a version that begins with a space
            // keeps it.
            std::string_view rest = line.substr(line.find("version") + 7);
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            auto v = unescape_text(rest);
            // The length is measured after unescaping, so \x81 counts as one character and not as
            // four.
            if (!v || v->size() > kVersionLength) return fail("\"version\" needs up to 8 characters");
            m.version = *v;
        } else if (key == "layout") {
            if (words.size() != 2 || words[1].size() != 1 ||
                (words[1] != "-" && (words[1][0] < 'L' || words[1][0] > 'S')))
                return fail("\"layout\" needs a layout letter L..S or -");
            m.layout = words[1] == "-" ? 0 : words[1][0];
        } else if (key == "command-mode") {
            if (!flag(m.command_mode)) return fail("\"command-mode\" needs 0 or 1");
        } else if (key == "displays") {
            if (!flag(m.displays_on)) return fail("\"displays\" needs 0 or 1");
        } else if (key == "selected-key") {
            if (!byte_value(m.selected_key)) return fail("\"selected-key\" needs a number 0..255");
        } else if (key == "pressed-key") {
            if (!byte_value(m.pressed_key)) return fail("\"pressed-key\" needs a number 0..255");
        } else if (key == "level") {
            if (!byte_value(m.level)) return fail("\"level\" needs a number 0..255");
        } else if (key == "string" || key == "bitmap") {
            // Three words are enough here, so "string 0 21" gets past this line with no bytes; the
            // length tests below then refuse it.
            if (words.size() < 3) return fail("\"" + std::string(key) + "\" needs a level, a key and bytes");
            auto level = number(words[1], 10, 255);
            auto k = number(words[2], 10, 255);
            Bytes bytes;
            if (!level || !k || !bytes_from(3, bytes)) return fail("\"" + std::string(key) + "\" has a bad number");
            Slot slot{static_cast<std::uint8_t>(*level), static_cast<std::uint8_t>(*k)};
            if (key == "string") {
                if (bytes.empty() || bytes.size() > 255) return fail("a string has 1 to 255 key bytes");
                if (m.strings.count(slot) != 0) return fail("the same string twice");
                m.strings[slot] = std::move(bytes);
            } else {
                if (bytes.size() != 12 && bytes.size() != 20) return fail("a bitmap has 12 or 20 bytes");
                if (m.bitmaps.count(slot) != 0) return fail("the same bitmap twice");
                m.bitmaps[slot] = std::move(bytes);
            }
        } else if (key == "program") {
            // Unlike a string's line this one has no level, so three words already mean one byte
            // of program.
            if (words.size() < 3) return fail("\"program\" needs a key and bytes");
            auto k = number(words[1], 10, 255);
            Bytes bytes;
            if (!k || !bytes_from(2, bytes) || bytes.size() > 255) return fail("\"program\" has a bad number");
            auto slot = static_cast<std::uint8_t>(*k);
            if (m.key_programs.count(slot) != 0) return fail("the same key program twice");
            m.key_programs[slot] = std::move(bytes);
        } else if (key == "assignment") {
            // The word count is tested before the words are read. With exactly five words,
            // bytes_from(3) yields exactly two bytes, which the reads of bytes[0] and bytes[1]
            // below depend on.
            auto level = words.size() == 5 ? number(words[1], 10, 255) : std::nullopt;
            auto k = words.size() == 5 ? number(words[2], 10, 255) : std::nullopt;
            Bytes bytes;
            if (!level || !k || !bytes_from(3, bytes))
                return fail("\"assignment\" needs a level, a key and two bytes");
            m.assignments[Slot{static_cast<std::uint8_t>(*level), static_cast<std::uint8_t>(*k)}] = {bytes[0],
                                                                                                     bytes[1]};
        } else if (key == "register") {
            if (words.size() != 4) return fail("\"register\" needs a command, a register and a value");
            auto bank = number(words[1], 16, 0x8B);
            auto reg = number(words[2], 16, 255);
            auto value = number(words[3], 16, 255);
            // `number` limits the bank only from above; this adds the lower limit, without which
            // the subtraction below would wrap and index outside the array. "register 89 1F 40"
            // sets register 1F of bank 1 to 0x40.
            if (!bank || *bank < 0x88 || !reg || !value) return fail("\"register\" has a bad number");
            m.registers[*bank - 0x88][*reg] = static_cast<std::uint8_t>(*value);
        } else if (key == "end") {
            ended = true;
        } else {
            // Quotes at most 40 characters, so that a binary file or a very long word does not
            // fill the message.
            return fail("unknown entry \"" + std::string(key.substr(0, 40)) + "\"");
        }
    }
    // A wrong first line has already returned from inside the loop, so `magic` is still false only
    // if there was no line at all.
    if (!magic) return fail("the file is empty");
    if (!model) return fail("no \"model\" line");
    if (!ended) return fail("the file ends before \"end\" (cut short?)");
    return m;
}

// The first letter is made small because the text follows "path: " in a message. An empty message
// is passed through, as it has no first letter to change.
std::string reason_of(std::error_code ec) {
    std::string why = ec.message();
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return why;
}

LoadResult load_state(std::filesystem::path const& path) {
    LoadResult result;
    std::error_code ec;
    // Follows symbolic links, so a link that points to nothing counts as a missing file and not as
    // a damaged one.
    auto status = std::filesystem::status(path, ec);
    // Only "nothing there" is a keyboard not made yet; a path that cannot be followed is an error.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        result.status = LoadStatus::Unreadable;
        result.error = path.string() + ": " + reason_of(ec);
        return result;
    }
    if (!std::filesystem::exists(status)) {
        result.status = LoadStatus::Missing;
        return result;
    }
    // Set ahead of the checks, so each return from here until Loaded is set reports Damaged: a
    // directory, a file too large, one that cannot be opened, or text that does not parse.
    // save_state relies on this to keep a copy.
    result.status = LoadStatus::Damaged;
    if (!std::filesystem::is_regular_file(status)) {
        result.error = path.string() + ": not a regular file";
        return result;
    }
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxStateSize) {
        result.error = path.string() + ": " + (ec ? ec.message() : "too large for a keyboard state file");
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = path.string() + ": cannot be read: " + std::strerror(errno);
        return result;
    }
    // Read to the limit and no further: the file may have grown, or been replaced by something that
    // never ends, since its size was looked at.
    std::string text;
    char chunk[64 * 1024];
    // The last read is usually short and sets the stream's fail state, but gcount still tells how
    // much arrived; the next read then gets 0 and ends the loop. The text can pass the limit by at
    // most one chunk before the loop stops.
    while (text.size() <= kMaxStateSize && in.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxStateSize) {
        result.error = path.string() + ": too large for a keyboard state file";
        return result;
    }
    std::string why;
    auto memory = parse_state(text, why);
    if (!memory) {
        result.error = path.string() + ": " + why;
        return result;
    }
    result.status = LoadStatus::Loaded;
    result.memory = std::move(*memory);
    return result;
}

// Uses the default write options, not kStateWrite, so the treatment of special files and private
// folders set there is not asked for here.
bool write_file_atomically(std::filesystem::path const& path, std::string_view text, std::string& error) {
    return pc::write_file(path, text, {}, error);
}

namespace {
// The state file and its log: a device or FIFO in their place would be written with a state it cannot
// give back, so they are refused; the default folder is made private, as the XDG rules ask.
// A large file (the log) has the disk start on each half megabyte while the next is formatted: its flush
// waits for less.
constexpr pc::WriteOptions kStateWrite{
    .refuse_special = true, .create_private_folders = true, .writeback_every = 512 * 1024};
}  // namespace

pc::WriteOptions const& state_write_options() { return kStateWrite; }

// Written a piece at a time as it is formatted: one piece's room, not the whole text's fresh pages.
bool write_state(std::filesystem::path const& path, Memory const& memory, std::string& error) {
    auto writer = pc::FileWriter::open(path, kStateWrite, error);
    if (!writer) return false;
    constexpr std::size_t kPiece = 64 * 1024;
    std::string piece;
    // A line may carry the text past kPiece before it is handed on. A string of 255 bytes makes at
    // most 780 characters, so the extra 4096 spare the buffer a regrowth.
    piece.reserve(kPiece + 4096);
    bool const written = format_state_lines(memory, piece, kPiece,
                                            [&](std::string_view bytes) { return writer->write(bytes, error); });
    // Writes what the last full piece left over. The commit is reached only when all pieces were
    // taken, so a failed write does not replace the old file.
    return written && writer->write(piece, error) && writer->commit(error);
}

// For a caller that already has the text, as serve does with format_state. Unlike save_state it
// does not look at the file it replaces.
bool write_state_text(std::filesystem::path const& path, std::string_view text, std::string& error) {
    return pc::write_file(path, text, kStateWrite, error);
}

// Takes the first free name among ".damaged", ".damaged.1" and so on up to ".damaged.999", so
// earlier copies stay. Returns nullopt when all are taken or the copy fails.
std::optional<std::filesystem::path> keep_damaged_copy(std::filesystem::path const& path) {
    std::error_code ec;
    for (int n = 0; n < 1000; ++n) {
        std::filesystem::path copy = path.string() + ".damaged" + (n == 0 ? "" : "." + std::to_string(n));
        if (std::filesystem::exists(copy, ec)) continue;
        // Without an overwrite option copy_file fails if the name has been taken since the test
        // above, so it does not replace another copy.
        std::filesystem::copy_file(path, copy, ec);
        if (ec) return std::nullopt;
        return copy;
    }
    return std::nullopt;
}

bool save_state(std::filesystem::path const& path, Memory const& memory, std::string& error) {
    // Where it would land first: a device or a read-only file is refused before anything is copied.
    pc::WriteTarget target;
    if (!pc::find_write_target(path, kStateWrite, target, error)) return false;
    // Reads and parses the whole old file on each save. Only Damaged asks for a copy; with a
    // missing file or a good one the write goes ahead at once.
    if (load_state(path).status == LoadStatus::Damaged) {
        if (!keep_damaged_copy(path)) {
            error = path.string() + ": the file there is damaged and no copy of it could be made; not overwritten";
            return false;
        }
    }
    return write_state(path, memory, error);
}

// Beside the file a symlinked state file points to, as its lock: every name of one keyboard has one log.
std::filesystem::path log_path(std::filesystem::path const& state_path) {
    return pc::final_target(state_path).string() + ".log";
}

std::string log_heading(std::size_t dropped) {
    std::string text =
        "# What the keyboard received in the last program run: seconds since power-on, path, kind, text.\n";
    // The heading carries the number of dropped entries, so when that number changes an append
    // would leave a false heading. Both LogFileWriter::write paths therefore rewrite the file
    // whole when `dropped` differs.
    if (dropped != 0) text += "# (" + std::to_string(dropped) + " earlier entries dropped)\n";
    return text;
}

bool write_log_text(std::filesystem::path const& state_path, std::string_view text, std::string& error) {
    return pc::write_file(log_path(state_path), text, kStateWrite, error);
}

// The path is resolved once, here. A state file link that is pointed elsewhere later does not move
// this writer's log.
LogFileWriter::LogFileWriter(std::filesystem::path const& state_path) : path_(log_path(state_path)) {}

namespace {

// The room the log's lines are formatted in, a piece at a time: left as it comes (every byte is written
// before it is read), and kept by a writer that formats many pieces, so that its pages are touched once.
struct LogPiece {
    static constexpr std::size_t kSize = 64 * 1024;
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kSize);
};

// The lines of entries [from, to) of `log`, formatted in `piece` and handed to `sink` (a function of a
// string_view that says whether it took it) a piece of about 64 KB at a time.
template <class Entries, class Sink>
bool format_entries(Entries const& entries, std::size_t from, std::size_t to, LogPiece& piece, Sink&& sink) {
    constexpr std::size_t kPiece = LogPiece::kSize;
    char* const begin = piece.bytes.get();
    char* p = begin;
    StampCache stamps;
    for (std::size_t i = from; i < to; ++i) {
        LogEntryView const e = entries[i];
        // The most one entry can take, with its line feed. write_entry gets no end pointer, so
        // this bound alone keeps it inside the buffer, and kEntryHeadRoom must cover everything it
        // writes besides the text.
        std::size_t const room = kEntryHeadRoom + e.text.size() + 1;
        if (static_cast<std::size_t>(begin + kPiece - p) < room) {
            if (p != begin && !sink(std::string_view(begin, static_cast<std::size_t>(p - begin)))) return false;
            p = begin;
            if (room > kPiece) {  // a text longer than a piece: a line of its own
                std::string line;
                append_entry(line, e);
                line += '\n';
                // The lines gathered before have gone out above and `p` is back at the start, so
                // the order of entries is kept.
                if (!sink(std::string_view(line))) return false;
                continue;
            }
        }
        p = write_entry(p, e, stamps);
        *p++ = '\n';
    }
    // Hands over the rest. With nothing left, or an empty range, the sink is not called and the
    // result is true.
    return p == begin || sink(std::string_view(begin, static_cast<std::size_t>(p - begin)));
}

// write may take only part of the bytes or be interrupted by a signal, so it is repeated until
// nothing is left. After a false some bytes may already be in the file.
bool write_all(int fd, std::string_view rest) {
    while (!rest.empty()) {
        ssize_t const n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool LogFileWriter::write(std::size_t dropped, Parts const& parts, std::string& error, std::size_t entries) {
    // Appends only if the file is the one this overload wrote, its heading still fits and the list
    // has not shrunk. The contents are not compared: the caller must only add parts at the end,
    // and start a new list when `dropped` changes, as Saver does. kNotParts marks a file last
    // written from a DeviceLog.
    last_appended_ = known_ && dropped == dropped_ && parts_ != kNotParts && parts.size() >= parts_ && append(parts);
    if (last_appended_) {
        // Lets the DeviceLog overload go on from here; a count of 0 makes that overload rewrite
        // the file instead.
        entries_ = entries;
        return true;
    }
    // Cleared before the file is replaced, so any early return below makes the next write a whole
    // one.
    known_ = false;
    auto writer = pc::FileWriter::open(path_, kStateWrite, error);
    if (!writer) return false;
    std::string const heading = log_heading(dropped);
    std::uint64_t size = heading.size();
    bool written = writer->write(heading, error);
    for (auto const& part : parts) {
        if (!written) break;
        written = writer->write(*part, error);
        size += part->size();
    }
    if (!written || !writer->commit(error)) return false;
    // Where it landed (a symlink followed), so that the next write can tell it is still this file.
    struct stat st {};
    // The log is on disk, so the result is true even if another file now stands there; known_
    // stays false and the next write replaces it whole.
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size)
        return true;
    known_ = true;
    dropped_ = dropped;
    parts_ = parts.size();
    entries_ = entries;
    size_ = size;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

// Whatever the outcome, a given before_landing runs exactly once: before an append, before the
// commit, or here at the end when write_log failed earlier. A caller that waits for it is thus not
// left waiting.
bool LogFileWriter::write(DeviceLog const& log, std::string& error, std::function<void()> const& before_landing,
                          EarlyLog* early) {
    bool landing = false;  // before_landing has been called
    auto land = [&] {
        if (!landing && before_landing) before_landing();
        landing = true;
    };
    bool const ok = write_log(log, error, land, early);
    land();
    return ok;
}

// Tries to append the new entries to the file as it was left. Failing that, it writes the whole
// log, starting from the file EarlyLog has begun if there is one that fits.
template <class Land>
bool LogFileWriter::write_log(DeviceLog const& log, std::string& error, Land& land, EarlyLog* early) {
    LogEntries const& entries = log.entries();
    // `total` counts from the start of the run, dropped entries included: 100 dropped and 900 kept
    // give 1000. entries_ is kept in the same count.
    std::size_t const dropped = log.dropped(), total = dropped + entries.size();
    last_appended_ = false;
    if (known_ && dropped == dropped_ && entries_ != 0 && entries_ >= dropped && entries_ <= total) {
        // An append is seen at once: it waits for its turn before the file is even opened.
        land();
        int const fd = open_as_left();
        if (fd >= 0) {
            std::uint64_t size = size_;
            LogPiece room;
            // entries_ - dropped is the index of the first entry not yet in the file: with 100
            // dropped, 950 written and 900 kept, the entries 850 to 899 are appended.
            bool ok = format_entries(entries, entries_ - dropped, entries.size(), room, [&](std::string_view piece) {
                if (!write_all(fd, piece)) return false;
                size += piece.size();
                return true;
            });
            // Success is reported only once the data is flushed. If the append fails part way, the
            // code below replaces the file, and the partial lines go with it.
            ok = ok && ::fdatasync(fd) == 0;
            ::close(fd);
            if (ok) {
                last_appended_ = true;
                // The file no longer matches a list of parts, so the other overload must not
                // append to it.
                parts_ = kNotParts;
                entries_ = total;
                size_ = size;
                return true;
            }
        }
    }
    known_ = false;
    // The lines formatted while the program ran, where they were.
    std::size_t from = 0;
    std::uint64_t size = 0;
    std::unique_ptr<pc::FileWriter> writer;
    // On success `from` is the number of entries already formatted and `size` the bytes they and
    // the heading take, so formatting goes on from there.
    if (early != nullptr) writer = early->take(dropped, from, size);
    // More entries formatted than the log holds cannot belong to this log; the early file is given
    // up and the log is written from the start.
    if (writer && from > entries.size()) writer.reset();
    bool written = true;
    if (!writer) {
        from = 0;
        writer = pc::FileWriter::open(path_, kStateWrite, error);
        if (!writer) return false;
        std::string const heading = log_heading(dropped);
        size = heading.size();
        written = writer->write(heading, error);
    }
    LogPiece room;
    written = written && format_entries(entries, from, entries.size(), room, [&](std::string_view piece) {
                  size += piece.size();
                  return writer->write(piece, error);
              });
    // Flushed before its turn, so that its wait for the disk goes with the other file's.
    if (!written || !writer->flush(error)) return false;
    // Comes after the flush and right before the commit, so whatever the caller waits for here
    // holds up only the last step.
    land();
    if (!writer->commit(error)) return false;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size)
        return true;
    known_ = true;
    dropped_ = dropped;
    parts_ = kNotParts;
    entries_ = total;
    size_ = size;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

// The log's name is found on the thread: a run too short for it pays nothing.
EarlyLog::EarlyLog(DeviceLog const& log, std::filesystem::path const& state_path)
    : log_(log), state_path_(state_path) {}

// The thread must be joined first, since destroying a std::thread that is still joinable ends the
// program.
EarlyLog::~EarlyLog() { give_up(); }

// Starts the thread at kStartEntries and after that passes chunks on in steps, so the thread is
// not woken for each one. With 10 full chunks and 7 published, 3 * kChunk entries are waiting;
// fewer than kStepEntries wait for a later call.
void EarlyLog::chunk_full(LogEntries const& entries) {
    if (given_up_) return;
    if (!thread_.joinable()) {
        if (entries.size() < kStartEntries) return;
        // Set before the thread starts, so run() can read it without the lock.
        dropped_ = log_.dropped();
        chunks_.reserve(DeviceLog::kCapacity / LogEntries::kChunk + 1);
        thread_ = std::thread([this] { run(); });
    } else if ((entries.size() / LogEntries::kChunk - published_) * LogEntries::kChunk < kStepEntries) {
        return;
    }
    std::size_t const full = entries.size() / LogEntries::kChunk;
    {
        std::lock_guard lock(mutex_);
        // run() formats these chunks without holding the mutex, so the entries of a full chunk
        // must stay unchanged and in place while the thread works.
        for (; published_ < full; ++published_) chunks_.push_back(entries.chunk_data(published_));
    }
    wake_.notify_one();
}

// Stops the thread and drops its file, after which take() returns null. stop_ is looked at between
// batches, so the join can last as long as the batch in hand.
void EarlyLog::give_up() {
    given_up_ = true;
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    writer_.reset();
}

// Hands the thread a last job, run there once all published chunks are formatted. False means
// there is no thread for it and the job has not been taken.
bool EarlyLog::finish(std::function<void()> job) {
    if (!running()) return false;
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
    }
    wake_.notify_one();
    return true;
}

// run() ends only after finish() or give_up(); joining without either would wait for ever.
void EarlyLog::join() {
    if (thread_.joinable()) thread_.join();
}

// Takes no lock although run() changes the same fields, so it must be called from the job given to
// finish() or after the thread is joined. Null when there is no file or its heading has another
// dropped count; `formatted` and `size` are then left alone.
std::unique_ptr<pc::FileWriter> EarlyLog::take(std::size_t dropped, std::size_t& formatted, std::uint64_t& size) {
    if (!writer_ || dropped != dropped_) return nullptr;
    formatted = formatted_;
    size = size_;
    taken_ = true;
    return std::move(writer_);
}

void EarlyLog::run() {
    pc::WriteOptions options = kStateWrite;
    options.unnamed_until_commit = true;
    std::string error;
    // A failure here is not reported: writer_ stays null, take() returns null and write_log opens
    // the file itself, with its own error.
    writer_ = pc::FileWriter::open(log_path(state_path_), options, error);
    if (writer_) {
        std::string const heading = log_heading(dropped_);
        size_ = heading.size();
        if (!writer_->write(heading, error)) writer_.reset();
    }
    std::size_t done = 0;  // chunks formatted
    LogPiece room;         // for every chunk
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || job_ || chunks_.size() > done; });
        // Tested before the chunks and the job, so after give_up() a job that has not begun is not
        // run.
        if (stop_) return;
        if (chunks_.size() > done) {
            // Copied under the lock and formatted without it, so chunk_full() can publish more
            // chunks meanwhile.
            std::vector<LogEntries::ChunkData> const work(chunks_.begin() + static_cast<std::ptrdiff_t>(done),
                                                          chunks_.end());
            lock.unlock();
            for (auto const& chunk : work) {
                if (!writer_) break;
                bool const written = format_entries(chunk, 0, LogEntries::kChunk, room, [&](std::string_view piece) {
                    size_ += piece.size();
                    return writer_->write(piece, error);
                });
                // A file that cannot be written is dropped: the end writes the log as it always has.
                if (!written) writer_.reset();
                else formatted_ += LogEntries::kChunk;
            }
            // Counts chunks skipped for want of a writer as well; otherwise the wait above would
            // return at once, again and again.
            done += work.size();
            lock.lock();
            continue;
        }
        // Reached only with no chunk left to format. The job runs without the lock, and the thread
        // ends after it.
        std::function<void()> const job = std::move(job_);
        lock.unlock();
        job();
        return;
    }
}

int LogFileWriter::open_as_left() const {
    // O_NONBLOCK keeps the open from hanging if a FIFO now has the log's name. The checks below
    // use the descriptor, so the file examined is the very one written to.
    int const fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_ &&
        static_cast<std::uint64_t>(st.st_size) == size_)
        return fd;
    ::close(fd);
    return -1;
}

// The new parts appended to the file last written, if it is still that file as it was left. False
// when it is not, or when the append fails (the caller then replaces the file whole).
bool LogFileWriter::append(Parts const& parts) {
    int const fd = open_as_left();
    if (fd < 0) return false;
    std::uint64_t size = size_;
    bool ok = true;
    // Parts before parts_ are in the file already. With no new part the file is only checked and
    // flushed.
    for (std::size_t i = parts_; ok && i < parts.size(); ++i) {
        ok = write_all(fd, *parts[i]);
        if (ok) size += parts[i]->size();
    }
    ok = ok && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!ok) return false;
    // The counters move only after all is written and flushed, so a failed append leaves them as
    // they were.
    parts_ = parts.size();
    size_ = size;
    return true;
}

// Writes the whole log in one go and remembers nothing between calls, unlike LogFileWriter.
bool save_log(std::filesystem::path const& state_path, DeviceLog const& log, std::string& error) {
    auto writer = pc::FileWriter::open(log_path(state_path), kStateWrite, error);
    if (!writer) return false;
    LogPiece room;
    bool const written = writer->write(log_heading(log.dropped()), error) &&
                         format_entries(log.entries(), 0, log.entries().size(), room,
                                        [&](std::string_view piece) { return writer->write(piece, error); });
    return written && writer->commit(error);
}

bool can_save_state(std::filesystem::path const& path, std::string& error) {
    pc::WriteTarget target;
    // The same lookup with the same options that save_state begins with, so a target it would
    // refuse is known before a run.
    return pc::find_write_target(path, kStateWrite, target, error);
}

std::optional<std::string> process_env(char const* name) {
    char const* value = std::getenv(name);
    // A variable set to nothing counts as not set, so the defaults apply.
    if (value == nullptr || *value == 0) return std::nullopt;
    return std::string(value);
}

// The first setting that is present wins. GLYPHDECK_DEVICE is taken as it stands, relative or not;
// with only HOME=/home/u the file is /home/u/.local/state/glyphdeck/keyboard.state. Nullopt when
// none is of use.
std::optional<std::filesystem::path> default_state_path(EnvLookup const& env) {
    if (auto device = env("GLYPHDECK_DEVICE")) return std::filesystem::path(*device);
    // The XDG base directory rules ignore a relative XDG_STATE_HOME.
    if (auto xdg = env("XDG_STATE_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return std::filesystem::path(*xdg) / "glyphdeck" / "keyboard.state";
    if (auto home = env("HOME"))
        return std::filesystem::path(*home) / ".local" / "state" / "glyphdeck" / "keyboard.state";
    return std::nullopt;
}

std::optional<Memory> new_keyboard_from_settings(EnvLookup const& env, std::string& error) {
    char model = kDefaultModel;
    if (auto value = env("GLYPHDECK_MODEL")) {
        if (value->size() != 1 || !valid_model((*value)[0])) {
            error = "GLYPHDECK_MODEL: '" + *value + "' is not a model letter (a..p, v, 0..9, #)";
            return std::nullopt;
        }
        model = (*value)[0];
    }
    std::string version = env("GLYPHDECK_VERSION").value_or("");
    // A version that is too long is refused, not cut. Without the variable it is empty.
    if (version.size() > kVersionLength) {
        error = "GLYPHDECK_VERSION: '" + version + "' is longer than 8 characters";
        return std::nullopt;
    }
    return new_keyboard(model, version);
}

// Unset means the US layout. A word that is not known gives nullopt with `error` set, not the
// default.
std::optional<pc::Country> pc_layout_from_settings(EnvLookup const& env, std::string& error) {
    auto word = env("GLYPHDECK_PC_LAYOUT");
    if (!word || word->empty()) return pc::Country::Us;
    std::string lower = *word;
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // have.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto country = pc::country_from_word(lower);
    if (!country) error = "GLYPHDECK_PC_LAYOUT: '" + *word + "' is not a layout; use us uk fr gr it sp sf sg";
    return country;
}

}  // namespace glyph::device
