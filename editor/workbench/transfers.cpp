// Transfers from the editor to the keyboard.
#include "editor/workbench/transfers.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/shell/field_input.h"
#include "editor/shell/screen.h"
#include "editor/workbench/work_files.h"
#include "link/bitmap.h"
#include "link/command_builders.h"
#include "loaders/layouts.h"
#include "loaders/packets.h"

namespace glyph::editor {

namespace {

constexpr int kLineBytesMax = 30;  // bytes one command-file line may send
constexpr int kTokenMax = 10;      // characters of one command-file token
constexpr int kNarrowBytes = 12;
constexpr int kWideBytes = 20;
constexpr int kCharsetHeaderEntries = 3;
constexpr int kXtKeyCommandWait = 100;
constexpr int kXtClosingWait = 250;
constexpr int kStringLineMax = 300;

std::string p_name(std::string_view name) { return "P" + std::string(name); }

enum class TokenEnd { EndOfFile, LineEnd, More };

// A token ends at a blank, a line feed or the end of the file; the delimiter is consumed.
TokenEnd read_token(std::FILE* file, std::string& token) {
    token.clear();
    for (int i = 0; i < kTokenMax; ++i) {
        int const c = std::fgetc(file);
        if (c == EOF) return TokenEnd::EndOfFile;
        if (c == '\n') return TokenEnd::LineEnd;
        if (c == ' ') return TokenEnd::More;
        token.push_back(static_cast<char>(c));
    }
    return TokenEnd::More;
}

void show_status(Editor& e, std::string_view text_6) {
    set_field(e, 6, text_6);
    writestruct(e, 6);
}

void closing_wait(Editor& e, int wait) {
    if (e.link.machine_class == link::MachineClass::Xt) delay(e, wait);
    link::acknowledgement_wait(e.link);
}

}  // namespace

int send_command_file(Editor& e, std::string_view name) {
    pc::FilePtr file = open_work_file(e, p_name(name), pc::FileMode::ReadText);
    if (!file) return 0;
    int status = 1;
    std::vector<std::uint8_t> line;
    std::string token;
    while (!std::feof(file.get()) && status == 1) {
        TokenEnd const end = read_token(file.get(), token);
        if (end == TokenEnd::EndOfFile) break;
        if (static_cast<int>(line.size()) < kLineBytesMax) {
            int value = 0;
            if (token.size() == 3 && token[0] == '\'' && token[2] == '\'') {
                value = static_cast<unsigned char>(token[1]);
                if (value >= 'a' && value <= 'z') value -= 0x20;
            } else if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
                unsigned int hex = 0;
                if (std::sscanf(token.c_str() + 2, "%x", &hex) != 1) status = 0;
                value = static_cast<int>(hex);
            } else if (!token.empty() && token[0] >= '0' && token[0] <= '9') {
                if (std::sscanf(token.c_str(), "%d", &value) != 1) status = 0;
            } else {
                return 0;
            }
            if (status == 1) line.push_back(static_cast<std::uint8_t>(value & 0xFF));
        }
        if (end == TokenEnd::LineEnd) {
            if (!line.empty()) link::send_sequence(e.link, static_cast<int>(line.size()) + 1, line.data());
            line.clear();
        }
    }
    return 1;
}

int send_key_assignments(Editor& e, std::string_view name) {
    pc::FilePtr file = open_work_file(e, p_name(name), pc::FileMode::ReadText);
    if (!file) return 0;
    show_status(e, text(e, 18));
    int status = 0;
    while (!std::feof(file.get()) && status == 0) {
        int a = 0, b = 0, c = 0, d = 0x80;
        int const n = std::fscanf(file.get(), "%d %d %d %d", &a, &b, &c, &d);
        if (n == EOF) break;
        if (n == 3 || n == 4) {
            if (n == 3) d = 0x80;
            using link::command::low_byte;
            link::send_sequence(e.link,
                                link::command::key_assignment(low_byte(b), low_byte(a), low_byte(c), low_byte(d)));
            link::acknowledgement_wait(e.link);
        } else {
            status = -1;
        }
    }
    file.reset();
    show_status(e, " ");
    return 1;
}

void send_record(Editor& e, int type, int plane) {
    int const n = type == 2 ? kWideBytes : kNarrowBytes;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < n; ++i) {
        std::uint8_t const b = e.pictogram_matrix[static_cast<std::size_t>(i)];
        bytes.push_back(type == 2 ? link::mirror_bits(b) : b);
    }
    using link::command::low_byte;
    link::send_sequence(e.link, link::command::bitmap_packet(low_byte(e.state.current_key), low_byte(plane), bytes));
    link::acknowledgement_wait(e.link);
}

int send_pictograms(Editor& e, std::string_view name, int plane) {
    int const saved_key = e.state.current_key;
    int& status = e.screen.status;
    status = 0;
    pc::FilePtr file = open_work_file(e, p_name(name), pc::FileMode::ReadBinary);
    if (!file) return 0;
    std::FILE* f = file.get();
    show_status(e, text(e, 18));
    if (plane > 3) {
        for (int i = 0; i < kCharsetHeaderEntries; ++i) {
            int c;
            do c = std::fgetc(f);
            while (c != '\n' && c != 0 && c != EOF);
        }
    }
    while (!std::feof(f) && status == 0) {
        e.pictogram_matrix.fill(0);
        int level = 0, key_number = 0, type = 0;
        if (std::fscanf(f, "%d %d %d", &level, &key_number, &type) < 3) {
            status = -1;
            break;
        }
        (void)std::fgetc(f);
        int const n = type == 2 ? kWideBytes : kNarrowBytes;
        for (int i = 0; i < n; ++i) {
            int const c = std::fgetc(f);
            e.pictogram_matrix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c == EOF ? 0 : c);
        }
        // A record for a key the keyboard cannot have is skipped rather than looked up.
        if (key_number < 0 || key_number > 255) continue;

        auto send_as = [&](int key_sent, int target) {
            if (e.state.all_keys || e.key_table.keys[static_cast<std::size_t>(key_sent)].lcd_type != 0) {
                e.state.current_key = key_sent;
                send_record(e, type, target);
            }
        };
        int const board = e.state.board_type;
        if (key_number > 127) {
            send_as(key_number - 128, std::abs(plane + 1));
        } else if (key_number >= 104 && plane <= 0 && plane >= -3 && board != 4 &&
                   (board == 2 || key_number < 116 || key_number > 125)) {
            // The programmable rows of these boards show a level's pictograms on an extra plane too.
            static constexpr int kExtraPlane[4] = {6, 4, 8, 9};
            send_as(key_number, kExtraPlane[-plane]);
            send_as(key_number, -plane);
        } else {
            send_as(key_number, plane < 0 ? -plane : plane);
        }
    }
    e.state.current_key = saved_key;
    e.state.pictogram_loaded = false;
    file.reset();
    link::send_sequence(e.link,
                        e.state.board_type == 4 ? link::command::closing_after_charset() : link::command::closing());
    closing_wait(e, kXtClosingWait);
    show_status(e, " ");
    return 1;
}

int send_strings(Editor& e, std::string_view name) {
    pc::FilePtr file = open_work_file(e, p_name(name), pc::FileMode::ReadBinary);
    if (!file) return 0;
    show_status(e, text(e, 18));
    // One pass keeps each key's last record; the keys then go out in key order, as a recount per key
    // would send them.
    struct Record {
        int level = 0;
        std::string text;
        bool present = false;
    };
    std::array<Record, kKeyCount> last{};
    std::FILE* f = file.get();
    while (!std::feof(f)) {
        int level = 0, key_number = -1;
        int const n = std::fscanf(f, "%d %d", &level, &key_number);
        if (n == EOF) break;
        std::string rest = read_line_rest(f, kStringLineMax);
        if (n < 2 || key_number < 0 || key_number >= kKeyCount) continue;
        last[static_cast<std::size_t>(key_number)] = {level, std::move(rest), true};
    }
    file.reset();
    for (int key_number = 0; key_number < kKeyCount; ++key_number) {
        auto const& record = last[static_cast<std::size_t>(key_number)];
        if (!record.present) continue;
        e.state.current_level = record.level;
        e.state.current_key = key_number;
        if (!record.text.empty() && record.text[0] == e.work.fill_character) continue;
        auto key_bytes = loaders::translate_text(record.text, e.state.layout_number, loaders::Loader::Deckmime);
        if (key_bytes.size() > loaders::kMaxStringKeyBytes) {
            key_bytes.resize(loaders::kMaxStringKeyBytes - 1);
            show_message(e, 1);
            writestruct(e, 2);
            error_pause(e);
            show_message(e, 0);
        }
        link::send_sequence(e.link, loaders::string_packet(record.level, key_number, key_bytes));
        link::acknowledgement_wait(e.link);
    }
    show_status(e, " ");
    return 1;
}

void send_work_files(Editor& e, int mode) {
    if (e.state.board_type != 4) {
        // 1B 4B 01 0C ... (16 bytes) and 1B 4B 72 09 ... (13 bytes).
        static constexpr std::uint8_t kKey1[] = {0xC7, 0x25, 0x37, 0x7C, 0x8A, 0xF0,
                                                 0x25, 0x46, 0x03, 0x8D, 0x00, 0xF0};
        static constexpr std::uint8_t kKey72[] = {0x8D, 0x05, 0x0C, 0x8D, 0x06, 0x02, 0x8D, 0x07, 0x02};
        show_status(e, text(e, 18));
        link::send_sequence(e.link, link::command::key_program(0x01, kKey1));
        link::send_sequence(e.link, link::command::key_program(0x72, kKey72));
        link::acknowledgement_wait(e.link);
    }
    for (int level = 0; level < 4; ++level) {
        if (mode < 0) send_strings(e, "DKT_" + std::to_string(level) + ".TMP");
        send_pictograms(e, "DKT" + std::to_string(level) + ".TMP", level * mode);
    }
}

void press_key_command(Editor& e, int key_number) {
    link::send_sequence(e.link, link::command::press_key(link::command::low_byte(key_number)));
    closing_wait(e, kXtKeyCommandWait);
}

void select_key_command(Editor& e, int key_number) {
    link::send_sequence(e.link, link::command::select_key(link::command::low_byte(key_number)));
    closing_wait(e, kXtKeyCommandWait);
}

void restore_standard_programming(Editor& e) {
    select_key_command(e, e.state.current_level + 0x6C);
    select_key_command(e, 0x6B);
    send_key_assignments(e, "glyset1.bel");
    send_key_assignments(e, "glyset3.bel");
    bool const narrow_family = e.state.board_type == 1 || e.state.board_type == 3;
    send_pictograms(e, narrow_family ? "glyset5.chr" : "glyset1.chr", 8);
}

}  // namespace glyph::editor
