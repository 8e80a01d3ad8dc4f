// The work files and their four record routines.
#include "editor/workbench/work_files.h"

#include <algorithm>
#include <cstdio>

namespace glyph::editor {

namespace {

constexpr int kLineRestMax = 300;
constexpr std::size_t kWideBytes = 20;
constexpr std::size_t kNarrowBytes = 12;

std::size_t data_length(int lcd_type) { return lcd_type == 2 ? kWideBytes : kNarrowBytes; }

std::uint8_t& cell(Editor& e, int row, int column) {
    return e.pictogram_matrix[static_cast<std::size_t>(row * kMatrixColumns + column)];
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
    pc::FilePtr file(e.pc.open_file(string_work_file(e.state.current_level), pc::FileMode::ReadBinary));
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
    pc::FilePtr file(e.pc.open_file(pictogram_work_file(e.state.current_level), pc::FileMode::ReadBinary));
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

void append_string(Editor& e) {
    pc::FilePtr file(e.pc.open_file(string_work_file(e.state.current_level), pc::FileMode::AppendBinary));
    if (!file) return;
    auto const& buffer = e.work.string_buffer;
    auto const last = buffer.find_last_not_of(e.work.fill_character);
    std::string record = std::to_string(e.state.current_level) + " " + std::to_string(e.state.current_key) + " ";
    record += last == std::string::npos ? std::string(1, e.work.fill_character) : buffer.substr(0, last + 1);
    record += "\r\n";
    std::fwrite(record.data(), 1, record.size(), file.get());
}

void append_pictogram(Editor& e) {
    pc::FilePtr file(e.pc.open_file(pictogram_work_file(e.state.current_level), pc::FileMode::AppendBinary));
    if (!file) return;
    int const type = lcd_type_of(e, e.state.current_key);
    std::string record = std::to_string(e.state.current_level) + " " + std::to_string(e.state.current_key) + " " +
                         std::to_string(type) + " " + matrix_file_bytes(e, type);
    std::fwrite(record.data(), 1, record.size(), file.get());
}

}  // namespace glyph::editor
