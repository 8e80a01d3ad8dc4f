#include "pict/record_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace glyph::pict {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One "%d" conversion: white space, an optional sign, digits.
std::optional<int> read_number(std::string_view b, std::size_t& pos) {
    while (pos < b.size() && is_space(b[pos])) ++pos;
    std::size_t start = pos;
    bool negative = false;
    if (pos < b.size() && (b[pos] == '+' || b[pos] == '-')) negative = b[pos++] == '-';
    long v = 0;
    std::size_t digits = pos;
    while (pos < b.size() && std::isdigit(static_cast<unsigned char>(b[pos]))) {
        v = v * 10 + (b[pos++] - '0');
        if (v > 1000000) return std::nullopt;
    }
    if (pos == digits) {
        pos = start;
        return std::nullopt;
    }
    return static_cast<int>(negative ? -v : v);
}

}  // namespace

std::optional<RecordFile> parse_record_file(std::string_view b, FileKind kind, std::string& error) {
    RecordFile file;
    file.kind = kind;
    std::size_t pos = 0;
    if (kind == FileKind::CharacterSet) {
        for (int line = 0; line < 3; ++line) {
            if (pos >= b.size()) {
                error = "the three header lines are cut short";
                return std::nullopt;
            }
            ++pos;
            for (int n = 0; n < 63 && pos < b.size(); ++n) {
                char c = b[pos++];
                if (c == '\n' || c == '\0') break;
            }
        }
        file.header = std::string(b.substr(0, pos));
    }
    int index = 0;
    for (;;) {
        std::size_t start = pos, probe = pos;
        while (probe < b.size() && is_space(b[probe])) ++probe;
        if (probe >= b.size()) {
            // Trailing white space: kept with the last record (or the header) so the file stays as it was.
            if (probe > start) {
                if (!file.records.empty()) file.records.back().raw += std::string(b.substr(start));
                else file.header += std::string(b.substr(start));
            }
            break;
        }
        ++index;
        auto where = [&] { return "record " + std::to_string(index) + " at byte " + std::to_string(start); };
        Record r;
        auto a = read_number(b, pos), k = a ? read_number(b, pos) : std::nullopt,
             t = k ? read_number(b, pos) : std::nullopt;
        if (!t) {
            error = where() + ": three numbers expected";
            return std::nullopt;
        }
        r.first = *a, r.second = *k, r.kind = *t;
        if (pos >= b.size()) {
            error = where() + ": cut short after its numbers";
            return std::nullopt;
        }
        ++pos;  // the separator
        std::size_t n = r.kind == 2 ? 20 : 12;
        if (b.size() - pos < n) {
            error = where() + ": its bitmap is cut short (" + std::to_string(b.size() - pos) + " of " +
                    std::to_string(n) + " bytes)";
            return std::nullopt;
        }
        r.data.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        r.raw = std::string(b.substr(start, pos - start));
        file.records.push_back(std::move(r));
    }
    return file;
}

std::string format_record_file(RecordFile const& file) {
    std::string out = file.header;
    for (auto const& r : file.records) {
        if (!r.raw.empty()) {
            out += r.raw;
            continue;
        }
        char head[48];
        std::snprintf(head, sizeof head, "%d %d %d ", r.first, r.second, r.kind);
        out += head;
        out.append(r.data.begin(), r.data.end());
    }
    return out;
}

RecordFile new_record_file(FileKind kind, std::string_view tag) {
    RecordFile file;
    file.kind = kind;
    if (kind == FileKind::CharacterSet) {
        file.header = std::string(
            "0\0"
            "0\0"
            "0\0",
            6);
    } else {
        Record header;
        header.data.assign(12, ' ');
        for (std::size_t i = 0; i < tag.size() && i < 12; ++i) header.data[i] = static_cast<std::uint8_t>(tag[i]);
        file.records.push_back(header);
    }
    return file;
}

void put_record(RecordFile& file, Record record) {
    record.raw.clear();
    for (auto& r : file.records) {
        bool same = file.kind == FileKind::CharacterSet ? r.second == record.second
                                                        : r.first == record.first && r.second == record.second;
        if (same) {
            r = std::move(record);
            return;
        }
    }
    if (file.kind == FileKind::CharacterSet) {
        auto at = std::find_if(file.records.begin(), file.records.end(),
                               [&](Record const& r) { return r.second > record.second; });
        file.records.insert(at, std::move(record));
    } else {
        file.records.push_back(std::move(record));
    }
}

Record const* find_pictogram(RecordFile const& file, int level, int key) {
    for (auto const& r : file.records)
        if (r.first == level && r.second == key && !(r.first == 0 && r.second == 0)) return &r;
    return nullptr;
}

Record const* find_character(RecordFile const& file, int code) {
    for (auto const& r : file.records)
        if (r.second == code) return &r;
    return nullptr;
}

std::optional<FileKind> kind_of_name(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(name.substr(dot + 1));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "lcd") return FileKind::Pictograms;
    if (ext == "chr") return FileKind::CharacterSet;
    return std::nullopt;
}

}  // namespace glyph::pict
