// Reading, converting and writing the records of one file: the level (`lpnxttnr`), the character-set
// head (`lp1set`), the rest of a record (`lpnxtds`) and the key swap through `ORIG` and `EXCHG`.
#include "flip/flip_records.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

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

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The source as the converter reads it: byte by byte, -1 at the end, one byte to put back as a
// formatted read does. Bytes in memory, or a C stream read as it goes (nothing but the record being
// read is held, whatever the file's size).
class Source {
public:
    explicit Source(std::string_view bytes) : bytes_(bytes) {}
    explicit Source(std::FILE* file) : file_(file) {}
    int get() {
        if (file_ != nullptr) {
            if (held_ != kNone) {
                int c = held_;
                held_ = kNone;
                return c;
            }
            last_ = std::fgetc(file_);
            return last_ == EOF ? kEnd : last_;
        }
        return position_ >= bytes_.size() ? kEnd : static_cast<unsigned char>(bytes_[position_++]);
    }
    void unget() {
        if (file_ != nullptr) held_ = last_;
        else --position_;
    }
    // Everything left, to `out`, in pieces.
    void copy_rest(Output& out) {
        if (file_ == nullptr) {
            out.write(bytes_.substr(position_));
            position_ = bytes_.size();
            return;
        }
        if (held_ != kNone) {
            char c = static_cast<char>(held_);
            held_ = kNone;
            out.write(std::string_view(&c, 1));
        }
        std::array<char, 4096> buffer;
        while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_))
            out.write(std::string_view(buffer.data(), got));
    }

private:
    static constexpr int kNone = -2;
    std::string_view bytes_;
    std::size_t position_ = 0;
    std::FILE* file_ = nullptr;
    int last_ = kNone;
    int held_ = kNone;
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
Step read_level(Source& source, Record& record, Output& out) {
    bool only_space = true;
    for (int c = source.get();; c = source.get()) {
        if (c == kEnd || (c == kCtrlZ && only_space)) {
            if (!only_space) return Step::BadFormat;
            out.write(record.bytes());
            if (c == kCtrlZ) {
                char const ctrl_z = static_cast<char>(kCtrlZ);
                out.write(std::string_view(&ctrl_z, 1));
                source.copy_rest(out);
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
        if (line[i] != '^' || !is_digit(line[i + 1]) || !is_digit(line[i + 2]) || !is_digit(line[i + 3])) continue;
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
        case '1': count = kNarrowRecordBytes; break;
        case '2': count = kWideRecordBytes; break;
        default: bad_byte = type; return Step::BadLcdType;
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

namespace {

Conversion::Outcome convert_source(FileKind kind, Source& source, Output& out, int& bad_byte) {
    auto fail = [](Step step) {
        return step == Step::BadLcdType ? Conversion::Outcome::BadLcdType : Conversion::Outcome::BadFormat;
    };
    std::string head;
    if (read_head(kind, source, head) != Step::Ok) return fail(Step::BadFormat);
    out.write(head);
    while (true) {
        Record record;
        Step step = read_level(source, record, out);
        if (step == Step::End) return Conversion::Outcome::Converted;
        if (step != Step::Ok) return fail(step);
        std::size_t level_size = record.size();
        auto key = read_key(source);
        if (!key) return fail(Step::BadFormat);
        out.key(*key);
        int converted = swap_key(*key);
        step = kind == FileKind::Strings ? read_string_rest(source, record)
                                         : read_picture_rest(source, record, bad_byte);
        if (step != Step::Ok) return fail(step);
        // The level as it stands (normally one digit and its blank), the key, the rest of the record.
        std::string bytes =
            record.bytes().substr(0, level_size) + std::to_string(converted) + record.bytes().substr(level_size);
        out.write(bytes);
    }
}

}  // namespace

Conversion convert(FileKind kind, std::string_view bytes) {
    struct Collect final : Output {
        Conversion& result;
        explicit Collect(Conversion& r) : result(r) {}
        void write(std::string_view b) override { result.output += b; }
        void key(int k) override { result.keys_read.push_back(k); }
    };
    Conversion result;
    Collect out(result);
    Source source(bytes);
    result.outcome = convert_source(kind, source, out, result.bad_byte);
    return result;
}

Conversion::Outcome convert_stream(FileKind kind, std::FILE* in, Output& out, int& bad_byte) {
    Source source(in);
    return convert_source(kind, source, out, bad_byte);
}

}  // namespace glyph::flip
