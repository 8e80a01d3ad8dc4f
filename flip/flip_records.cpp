// Reading, converting and writing the records of one file: the level (`lpnxttnr`), the character-set
// head (`lp1set`), the rest of a record (`lpnxtds`) and the key swap through `ORIG` and `EXCHG`.
#include "flip/flip_records.h"

#include <array>
#include <cstddef>
#include <optional>

namespace glyph::flip {
namespace {

// `RX1A`: keys 104 to 127, then the same keys on the second character-set plane (+ 0x80).
// `RX2A`: the same places with the two rows swapped. A key found in `ORIG` (`RX2A`) becomes the
// entry at the same index of `EXCHG` (`RX1A`).
// clang-format off
constexpr std::array<int, 48> RX1A = {
    104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243,
    244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};
constexpr std::array<int, 48> RX2A = {
    116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
    232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243,
};
// clang-format on
constexpr auto const& ORIG = RX2A;
constexpr auto const& EXCHG = RX1A;

// `DATSATZ` holds one record without its key number: 300 bytes.
constexpr std::size_t kDatsatzSize = 300;
// The third zero byte ends a character-set file's head.
constexpr int kHeadZeros = 3;
// Data bytes after the LCD type, the separator included: 12 pixel bytes for types 0 and 1, 20 for 2.
constexpr std::size_t kNarrowRecordBytes = 13;
constexpr std::size_t kWideRecordBytes = 21;
// Key numbers are 16-bit integers; anything larger is no key number.
constexpr int kLargestKeyNumber = 32767;
constexpr int kCtrlZ = 0x1A;
constexpr int kEnd = -1;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// The source as the converter reads it: byte by byte, -1 at the end, one byte to put back as
// a formatted read does.
class Source {
  public:
    explicit Source(std::string_view bytes) : bytes_(bytes) {}
    int get() { return at_end() ? kEnd : static_cast<unsigned char>(bytes_[position_++]); }
    void unget() { --position_; }
    bool at_end() const { return position_ >= bytes_.size(); }
    std::string_view rest() const { return bytes_.substr(position_); }

  private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// One record being converted: `DATSATZ` with its `INDEX`.
class Record {
  public:
    bool append(int byte) {
        if (bytes_.size() >= kDatsatzSize) return false;
        bytes_ += static_cast<char>(byte);
        return true;
    }
    std::string& bytes() { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::string bytes_;
};

enum class Step : std::uint8_t { Ok, End, BadFormat, BadLcdType };

// `lpnxttnr`: the level and its blank. The file ends where the next level would begin (only white
// space left, or a Ctrl-Z after it, as a DOS editor appends): what is left then is `trailer`.
Step read_level(Source& source, Record& record, std::string& trailer) {
    bool only_space = true;
    for (int c = source.get();; c = source.get()) {
        if (c == kEnd || (c == kCtrlZ && only_space)) {
            if (!only_space) return Step::BadFormat;
            trailer = record.bytes();
            if (c == kCtrlZ) {
                trailer += static_cast<char>(kCtrlZ);
                trailer += source.rest();
            }
            return Step::End;
        }
        if (!record.append(c)) return Step::BadFormat;
        if (c == ' ') return Step::Ok;
        only_space = only_space && is_space(c);
    }
}

// The key number as "%d" reads it: white space, a sign, decimal digits; the byte after it stays.
std::optional<int> read_key(Source& source) {
    int c = source.get();
    while (is_space(c)) c = source.get();
    bool negative = c == '-';
    if (c == '-' || c == '+') c = source.get();
    if (!is_digit(c)) return std::nullopt;
    int value = 0;
    for (; is_digit(c); c = source.get()) {
        value = value * 10 + (c - '0');
        if (value > kLargestKeyNumber) return std::nullopt;
    }
    if (c != kEnd) source.unget();
    return negative ? -value : value;
}

// `lp1set`: a character-set file's head, up to and including its third zero byte.
Step read_head(FileKind kind, Source& source, std::string& head) {
    if (kind != FileKind::CharacterSet) return Step::Ok;
    int zeros = 0;
    while (zeros < kHeadZeros) {
        int c = source.get();
        if (c == kEnd) return Step::BadFormat;
        head += static_cast<char>(c);
        if (c == 0) ++zeros;
    }
    return Step::Ok;
}

// `lpnxtds` for a string file: the line after the key number up to and including its LF (or the end
// of the file), each key escape "^ddd" converted and written back as three digits.
Step read_string_rest(Source& source, Record& record) {
    std::size_t start = record.size();
    for (int c = source.get(); c != kEnd; c = source.get()) {
        if (!record.append(c)) return Step::BadFormat;
        if (c == '\n') break;
    }
    std::string& line = record.bytes();
    for (std::size_t i = start; i + 3 < line.size(); ++i) {
        if (line[i] != '^' || !is_digit(line[i + 1]) || !is_digit(line[i + 2]) || !is_digit(line[i + 3]))
            continue;
        int value = (line[i + 1] - '0') * 100 + (line[i + 2] - '0') * 10 + (line[i + 3] - '0');
        int swapped = swap_key(value);
        line[i + 1] = static_cast<char>('0' + swapped / 100);
        line[i + 2] = static_cast<char>('0' + swapped / 10 % 10);
        line[i + 3] = static_cast<char>('0' + swapped % 10);
        i += 3;
    }
    return Step::Ok;
}

// `lpnxtds` for a pictogram or character record: to the next blank, the LCD type byte, then the
// separator and the pixel bytes the type asks for.
Step read_picture_rest(Source& source, Record& record, int& bad_byte) {
    for (int c = source.get();; c = source.get()) {
        if (c == kEnd || !record.append(c)) return Step::BadFormat;
        if (c == ' ') break;
    }
    int type = source.get();
    if (type == kEnd || !record.append(type)) return Step::BadFormat;
    std::size_t count = 0;
    switch (type) {
        case '0':
        case '1':
            count = kNarrowRecordBytes;
            break;
        case '2':
            count = kWideRecordBytes;
            break;
        default:
            bad_byte = type;
            return Step::BadLcdType;
    }
    for (std::size_t i = 0; i < count; ++i) {
        int c = source.get();
        if (c == kEnd || !record.append(c)) return Step::BadFormat;
    }
    return Step::Ok;
}

}  // namespace

int swap_key(int n) {
    for (std::size_t i = 0; i < ORIG.size(); ++i) {
        if (ORIG[i] == n) return EXCHG[i];
    }
    return n;
}

Conversion convert(FileKind kind, std::string_view bytes) {
    Conversion result;
    Source source(bytes);
    auto fail = [&](Step step) {
        result.outcome =
            step == Step::BadLcdType ? Conversion::Outcome::BadLcdType : Conversion::Outcome::BadFormat;
        return result;
    };
    if (read_head(kind, source, result.output) != Step::Ok) {
        result.output.clear();
        return fail(Step::BadFormat);
    }
    while (true) {
        Record record;
        std::string trailer;
        Step step = read_level(source, record, trailer);
        if (step == Step::End) {
            result.output += trailer;
            return result;
        }
        if (step != Step::Ok) return fail(step);
        std::size_t level_size = record.size();
        auto key = read_key(source);
        if (!key) return fail(Step::BadFormat);
        result.keys_read.push_back(*key);
        int converted = swap_key(*key);
        step = kind == FileKind::Strings ? read_string_rest(source, record)
                                         : read_picture_rest(source, record, result.bad_byte);
        if (step != Step::Ok) return fail(step);
        // The level as it stands (normally one digit and its blank), the key, the rest of the record.
        result.output.append(record.bytes(), 0, level_size);
        result.output += std::to_string(converted);
        result.output.append(record.bytes(), level_size);
    }
}

}  // namespace glyph::flip
