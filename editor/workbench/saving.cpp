// Saving the work as files.
#include "editor/workbench/saving.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "editor/shell/field_input.h"
#include "editor/shell/screen.h"
#include "editor/workbench/loading.h"
#include "editor/workbench/work_files.h"

namespace glyph::editor {

namespace {

constexpr int kSaveMask = 14;
constexpr int kNameLength = 7;
constexpr int kNameClass = 4;  // what a field may hold; the name itself is checked below
constexpr int kLineMax = 300;
constexpr int kHighPlaneLevel = 5;

// clang-format off
constexpr char const* kStringHeaders[] = {"", "0 0 RX1\r\n", "0 0 RX2\r\n", "0 0 RW1\r\n", "0 0 RW2\r\n"};
constexpr char const* kPictogramHeaders[] = {"", "0 0 0 RX1         ", "0 0 0 RX2         ", "0 0 0 RW1         ",
                                             "0 0 0 RW2         "};
// clang-format on
constexpr char kCharsetHeader[] = {'0', 0, '0', 0, '0', 0};

void put(std::FILE* out, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), out); }

char const* header(char const* const (&table)[5], int board_type) {
    return board_type >= 1 && board_type <= 4 ? table[board_type] : "";
}

std::string trimmed(std::string s) {
    auto const end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace

bool is_plain_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool const plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

void write_string_level(Editor& e, int level, std::FILE* out) {
    pc::FilePtr file = open_work_file(e, string_work_file(level), pc::FileMode::ReadBinary);
    condense_string_level(file.get(), level, e.state.board_type, e.work.fill_character, out);
}

void condense_string_level(std::FILE* work, int level, int board_type, char fill_character, std::FILE* out) {
    if (level == 0) put(out, header(kStringHeaders, board_type));
    if (work == nullptr) return;
    std::array<std::optional<std::string>, kKeyCount> last;
    char line[kLineMax];
    while (std::fgets(line, sizeof line, work)) {
        int a = 0, key_number = 0, text_at = 0;
        if (std::sscanf(line, "%d %d %n", &a, &key_number, &text_at) < 2) continue;
        if (key_number < 0 || key_number >= kKeyCount) continue;
        last[static_cast<std::size_t>(key_number)] = std::string(line, std::strlen(line));
    }
    for (auto const& record : last) {
        if (!record) continue;
        // An empty string is stored as one fill character: such a record is left out.
        int a = 0, key_number = 0, text_at = 0;
        std::sscanf(record->c_str(), "%d %d%n", &a, &key_number, &text_at);
        std::size_t const text = static_cast<std::size_t>(text_at) + 1;
        if (text < record->size() && (*record)[text] == fill_character) continue;
        put(out, *record);
    }
}

void write_pictogram_level(Editor& e, int level, std::FILE* out) {
    pc::FilePtr file = open_work_file(e, pictogram_work_file(level), pc::FileMode::ReadBinary);
    condense_pictogram_level(file.get(), level, e.state.board_type, out);
}

void condense_pictogram_level(std::FILE* work, int level, int board_type, std::FILE* out) {
    if (level == 0) put(out, header(kPictogramHeaders, board_type));
    if (work == nullptr) return;
    struct Record {
        int level, type;
        std::string data;
    };
    std::array<std::optional<Record>, 256> last;
    std::FILE* f = work;
    while (!std::feof(f)) {
        int a = 0, key_number = 0, type = 0;
        if (std::fscanf(f, "%d %d %d", &a, &key_number, &type) < 3) break;
        (void)std::fgetc(f);
        std::string data(type == 2 ? 20 : 12, '\0');
        if (std::fread(data.data(), 1, data.size(), f) < data.size()) break;
        if (key_number < 0 || key_number > 255) continue;
        last[static_cast<std::size_t>(key_number)] = Record{a, type, std::move(data)};
    }
    for (std::size_t key_number = 0; key_number < last.size(); ++key_number) {
        auto const& record = last[key_number];
        if (!record || record->data.find_first_not_of('\0') == std::string::npos) continue;
        int const shown_key = static_cast<int>(key_number) + (level == kHighPlaneLevel ? 128 : 0);
        put(out, std::to_string(record->level) + " " + std::to_string(shown_key) + " " +
                     std::to_string(record->type) + " ");
        put(out, record->data);
    }
}

void write_saved_files(std::function<pc::FilePtr(std::string const& work_file)> const& open_work, int board_type,
                       char fill_character, std::FILE* string_file, std::FILE* pictogram_file,
                       std::FILE* charset_file) {
    for (int level = 0; level < 4; ++level)
        condense_string_level(open_work(string_work_file(level)).get(), level, board_type, fill_character,
                              string_file);
    for (int level = 0; level < 4; ++level)
        condense_pictogram_level(open_work(pictogram_work_file(level)).get(), level, board_type, pictogram_file);
    put(charset_file, std::string_view(kCharsetHeader, sizeof kCharsetHeader));
    condense_pictogram_level(open_work(pictogram_work_file(2)).get(), 2, board_type, charset_file);
    condense_pictogram_level(open_work(pictogram_work_file(kHighPlaneLevel)).get(), kHighPlaneLevel, board_type,
                             charset_file);
}

int save_work(Editor& e) {
    int const saved_mask = e.screen.mask_number;
    std::string const path = directory_path(e);
    e.screen.mask_number = kSaveMask;
    set_field(e, 4, path);
    setmaske(e);
    set_field(e, 4, text(e, 21) + " " + path);
    writestruct(e, 4);
    file_chooser(e, path + "P*.STR", 1);

    auto const at = field_position(6);
    // The name of the loaded or last saved pair is offered whole, with the cursor after it: Enter saves
    // over that pair, Backspace shortens the name, typing goes on from its end. The placeholder held
    // before any pair, and a name longer than the field (a pair loaded from a file named outside the
    // editor), are not offered: a cut name would save beside that pair, not over it.
    std::string name = e.state.string_file_name;
    if (name.size() > static_cast<std::size_t>(kNameLength) || !is_plain_name(name)) name.clear();
    for (;;) {
        format_value(e, kNameLength, name, 2, 0);
        int const start = std::min(static_cast<int>(name.size()), kNameLength - 1);
        int const result = prompt_field(e, at.column, at.row, kNameLength, kNameClass, text(e, 15), start);
        name = trimmed(e.edit_buffer);
        if (result == edit_result::kConfirmed && is_plain_name(name)) break;
        beep(e);
    }
    e.state.string_file_name = name;
    std::string const base = path + "P" + name;
    std::string const names[3] = {base + ".STR", base + ".LCD", base + ".CHR"};

    bool exists = false;
    for (auto const& n : names)
        exists = exists || pc::FilePtr(e.pc.open_file(n, pc::FileMode::ReadBinary)) != nullptr;
    if (exists) {
        show_message(e, 8);
        writestruct(e, 2);
        set_field(e, 6, "@ ");
        char answer = 0;
        format_value(e, 1, "N", 2, 0);
        for (;;) {
            int const result = prompt_field(e, at.column, at.row, 1, 2, text(e, 16));
            answer = e.edit_buffer.empty() ? 0 : e.edit_buffer[0];
            char const yes = e.wording.yes_letter;
            if (result == edit_result::kConfirmed &&
                (answer == yes || answer == static_cast<char>(yes - 0x20) || answer == 'N' || answer == 'n')) {
                break;
            }
        }
        show_message(e, 0);
        writestruct(e, 2);
        set_field(e, 6, "@ ");
        writestruct(e, 6);
        if (answer == 'N' || answer == 'n') {
            e.screen.mask_number = saved_mask;
            return -1;
        }
    }

    // Files already made are dropped, not put in place: the old files of the name stay as they were.
    auto cannot_write = [&](pc::FilePtr (&open)[3]) {
        for (auto& f : open) e.pc.discard_file(f.release());
        show_message(e, 9);
        writestruct(e, 2);
        error_pause(e);
        show_message(e, 0);
        writestruct(e, 2);
        e.screen.mask_number = saved_mask;
        return -1;
    };
    pc::FilePtr files[3];
    for (int i = 0; i < 3; ++i) {
        files[i].reset(e.pc.open_file(names[i], pc::FileMode::WriteBinary));
        if (!files[i]) return cannot_write(files);
    }
    set_field(e, 6, text(e, 5));
    writestruct(e, 6);
    // Records held in memory (a work file the disk had no room for) are read with the rest.
    write_saved_files(
        [&e](std::string const& work_file) { return open_work_file(e, work_file, pc::FileMode::ReadBinary); },
        e.state.board_type, e.work.fill_character, files[0].get(), files[1].get(), files[2].get());
    // The three files land together or not at all, as far as the disk lets it: every byte goes out to
    // the disk before the first file is put in place, so a full disk leaves all three as they were.
    for (auto& f : files) {
        if (std::fflush(f.get()) != 0 || std::ferror(f.get())) return cannot_write(files);
    }
    bool closed = true;
    for (auto& f : files) closed = close_written(f) && closed;
    if (!closed) return cannot_write(files);
    set_field(e, 6, "@ ");
    writestruct(e, 6);
    e.screen.mask_number = saved_mask;
    return 0;
}

}  // namespace glyph::editor
