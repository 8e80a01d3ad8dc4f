// The work files and their four record routines.
#include "editor/workbench/work_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "editor/shell/screen.h"

namespace glyph::editor {

namespace {

constexpr int kLineRestMax = 300;
constexpr std::size_t kWideBytes = 20;
constexpr std::size_t kNarrowBytes = 12;

std::size_t data_length(int lcd_type) { return lcd_type == 2 ? kWideBytes : kNarrowBytes; }

std::uint8_t& cell(Editor& e, int row, int column) {
    return e.pictogram_matrix[static_cast<std::size_t>(row * kMatrixColumns + column)];
}

// Message 9: a file that cannot be written (the Part's message for a save file that cannot be made).
constexpr int kCannotWriteMessage = 9;

// The key of a work file in Editor::work.unwritten: its base name in lower case, however it was named
// ("pdkt_2.tmp", "PDKT_2.TMP", "C:\\DIR\\pdkt_2.tmp").
std::string unwritten_key(std::string_view dos_name) {
    auto const cut = dos_name.find_last_of("\\/:");
    std::string key(cut == std::string_view::npos ? dos_name : dos_name.substr(cut + 1));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// Appends `bytes` to a work file: true only when the open, every write, the flush and the close
// succeeded (a failed append leaves the file as it was, pc/dos/README.md).
bool append_bytes(Editor& e, std::string_view name, std::string_view bytes) {
    pc::FilePtr file(e.pc.open_file(name, pc::FileMode::AppendBinary));
    if (!file) return false;
    bool const written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    return close_written(file) && written;
}

// Held records of `key` written out where the disk has room again; true when none are held any more.
bool write_out_held(Editor& e, std::string const& key) {
    auto const held = e.work.unwritten.find(key);
    if (held == e.work.unwritten.end()) return true;
    if (!append_bytes(e, key, held->second)) return false;
    e.work.unwritten.erase(held);
    return true;
}

bool append_record(Editor& e, std::string const& name, std::string const& record) {
    std::string const key = unwritten_key(name);
    auto& held = e.work.unwritten[key];
    bool const first = held.empty();
    held += record;
    if (append_bytes(e, name, held)) {
        e.work.unwritten.erase(key);
        return true;
    }
    // Said once, when a file starts holding records in memory. The message stays up until the next
    // one, so it needs no pause that would hold the user's next key.
    if (first) {
        show_message(e, kCannotWriteMessage);
        writestruct(e, 2);
    }
    return false;
}

// A stream reading a string it owns (the file on disk with the records held in memory after it).
struct MemoryCookie {
    std::string bytes;
    std::size_t at = 0;
};

ssize_t memory_read(void* cookie, char* buffer, std::size_t size) {
    auto& c = *static_cast<MemoryCookie*>(cookie);
    std::size_t const n = std::min(size, c.bytes.size() - c.at);
    std::memcpy(buffer, c.bytes.data() + c.at, n);
    c.at += n;
    return static_cast<ssize_t>(n);
}

int memory_seek(void* cookie, off64_t* offset, int whence) {
    auto& c = *static_cast<MemoryCookie*>(cookie);
    off64_t const base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(c.at)
                                                                     : static_cast<off64_t>(c.bytes.size());
    off64_t const to = base + *offset;
    if (to < 0 || to > static_cast<off64_t>(c.bytes.size())) {
        errno = EINVAL;
        return -1;
    }
    c.at = static_cast<std::size_t>(to);
    *offset = to;
    return 0;
}

int memory_close(void* cookie) {
    delete static_cast<MemoryCookie*>(cookie);
    return 0;
}

std::FILE* memory_stream(std::string bytes) {
    auto cookie = std::make_unique<MemoryCookie>();
    cookie->bytes = std::move(bytes);
    cookie_io_functions_t functions{};
    functions.read = memory_read;
    functions.seek = memory_seek;
    functions.close = memory_close;
    std::FILE* stream = ::fopencookie(cookie.get(), "r", functions);
    if (stream != nullptr) (void)cookie.release();
    return stream;
}

// The held records as a text-mode read gives them: CR LF as LF, the end at a Ctrl-Z.
std::string as_text(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1A') break;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out.push_back(bytes[i]);
    }
    return out;
}

int lcd_type_of(Editor const& e, int key_number) {
    if (key_number < 0 || key_number >= kKeyCount) return 0;
    return e.key_table.keys[static_cast<std::size_t>(key_number)].lcd_type;
}

}  // namespace

std::string string_work_file(int level) { return "pdkt_" + std::to_string(level) + ".tmp"; }
std::string pictogram_work_file(int level) { return "pdkt" + std::to_string(level) + ".tmp"; }

std::string read_line_rest(std::FILE* file, int max) {
    std::string rest;
    if (std::fgetc(file) == EOF) return rest;
    while (static_cast<int>(rest.size()) < max) {
        int const c = std::fgetc(file);
        if (c == EOF || c == '\n' || c == 0) break;
        if (c == '\r') {
            (void)std::fgetc(file);
            break;
        }
        rest.push_back(static_cast<char>(c));
    }
    return rest;
}

void read_string(Editor& e) {
    auto& buffer = e.work.string_buffer;
    buffer.assign(kStringPositions, e.work.fill_character);
    pc::FilePtr file = open_work_file(e, string_work_file(e.state.current_level), pc::FileMode::ReadBinary);
    if (!file) return;
    while (!std::feof(file.get())) {
        int level = 0, key_number = -1;
        int const n = std::fscanf(file.get(), "%d %d", &level, &key_number);
        if (n == EOF) break;
        // A line that does not begin with two numbers is marked and passed over: the rest of the line
        // is read like any record's text, so reading always moves on.
        if (n < 2) {
            e.screen.status = -1;
            key_number = -1;
        }
        std::string const rest = read_line_rest(file.get(), kLineRestMax);
        if (key_number != e.state.current_key) continue;
        buffer.assign(kStringPositions, e.work.fill_character);
        if (!rest.empty() && rest[0] == e.work.fill_character) continue;
        buffer.replace(0, std::min(rest.size(), kStringPositions), rest.substr(0, kStringPositions));
    }
}

void matrix_from_file_bytes(Editor& e, int lcd_type, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && i < data_length(lcd_type); ++i) {
        auto const b = static_cast<std::uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) {
            bool const on = (b >> (7 - bit)) & 1;
            if (lcd_type == 2) cell(e, bit, static_cast<int>(i)) = on;
            else cell(e, static_cast<int>(i), bit) = on;
        }
    }
}

std::string matrix_file_bytes(Editor const& e, int lcd_type) {
    std::string bytes(data_length(lcd_type), '\0');
    auto on = [&](int row, int column) {
        return e.pictogram_matrix[static_cast<std::size_t>(row * kMatrixColumns + column)] != 0;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            bool const lit = lcd_type == 2 ? on(bit, static_cast<int>(i)) : on(static_cast<int>(i), bit);
            if (lit) value |= 0x80u >> bit;
        }
        bytes[i] = static_cast<char>(value);
    }
    return bytes;
}

int read_pictogram(Editor& e) {
    e.pictogram_matrix.fill(0);
    pc::FilePtr file = open_work_file(e, pictogram_work_file(e.state.current_level), pc::FileMode::ReadBinary);
    if (!file) return 0;
    std::FILE* f = file.get();
    e.screen.status = 0;
    int found = 0;
    while (!std::feof(f) && e.screen.status == 0) {
        int level = 0, key_number = 0, type = 0;
        int const n = std::fscanf(f, "%d %d %d", &level, &key_number, &type);
        if (n == EOF) break;
        if (n < 3) {
            e.screen.status = -1;
            break;
        }
        (void)std::fgetc(f);
        std::string data(data_length(type), '\0');
        std::size_t const got = std::fread(data.data(), 1, data.size(), f);
        if (got < data.size()) break;
        if (key_number == e.state.current_key) {
            found = 1;
            matrix_from_file_bytes(e, type, data);
        }
    }
    return found;
}

bool close_written(pc::FilePtr& file) {
    std::FILE* f = file.release();
    if (f == nullptr) return false;
    bool const flushed = std::fflush(f) == 0 && !std::ferror(f);
    return std::fclose(f) == 0 && flushed;
}

pc::FilePtr open_work_file(Editor& e, std::string_view dos_name, pc::FileMode mode) {
    std::string const key = unwritten_key(dos_name);
    if (write_out_held(e, key)) return pc::FilePtr(e.pc.open_file(dos_name, mode));
    std::string const& held = e.work.unwritten[key];
    std::string bytes;
    if (pc::FilePtr disk{e.pc.open_file(dos_name, mode)}) {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, disk.get())) > 0) bytes.append(chunk, got);
    }
    bool const text = mode == pc::FileMode::ReadText;
    bytes += text ? as_text(held) : held;
    return pc::FilePtr(memory_stream(std::move(bytes)));
}

void show_unwritten_notice(Editor& e) {
    if (!e.work.unwritten.empty()) {
        show_message(e, kCannotWriteMessage);
    } else if (e.screen.message_number == kCannotWriteMessage) {
        e.screen.message_number = 0;
        set_field(e, 2, e.wording.header_lines[2]);
    } else {
        return;
    }
    writestruct(e, 2);
}

void forget_unwritten(Editor& e, std::string_view dos_name) { e.work.unwritten.erase(unwritten_key(dos_name)); }

bool append_string(Editor& e) {
    auto const& buffer = e.work.string_buffer;
    auto const last = buffer.find_last_not_of(e.work.fill_character);
    std::string record = std::to_string(e.state.current_level) + " " + std::to_string(e.state.current_key) + " ";
    record += last == std::string::npos ? std::string(1, e.work.fill_character) : buffer.substr(0, last + 1);
    record += "\r\n";
    return append_record(e, string_work_file(e.state.current_level), record);
}

bool append_pictogram(Editor& e) {
    int const type = lcd_type_of(e, e.state.current_key);
    std::string record = std::to_string(e.state.current_level) + " " + std::to_string(e.state.current_key) + " " +
                         std::to_string(type) + " " + matrix_file_bytes(e, type);
    return append_record(e, pictogram_work_file(e.state.current_level), record);
}

}  // namespace glyph::editor
