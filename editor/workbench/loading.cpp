// Loading string and pictogram files into the work files.
#include "editor/workbench/loading.h"

#include <cstring>

#include "editor/shell/field_input.h"
#include "editor/shell/screen.h"
#include "editor/workbench/work_files.h"

namespace glyph::editor {

namespace {

// Splits a saved string file and its pictogram file into one work file per level. Each source is
// read up to four times from its start, and each pass keeps the records of one level; pass 0 also
// checks the board tag. The functions report to each other through the screen status: 1 while all
// is well, -1 for a source that is malformed or broke off, -2 for a work file that could not be
// written. A negative status ends the passes, so it must be set to 1 before the first one.
constexpr int kLoadMask = 3;
constexpr int kLineMax = 300;  // fgets buffer: lines of up to 299 characters

void message_with_pause(Editor& e, int n) {
    show_message(e, n);
    writestruct(e, 2);
    error_pause(e);
    show_message(e, 0);
    writestruct(e, 2);
}

void show_status(Editor& e, std::string_view t) {
    set_field(e, 6, t);
    writestruct(e, 6);
}

// Removes trailing blanks only, and turns a name made of blanks into an empty one.
std::string trimmed(std::string s) {
    auto const end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// A work file made anew by the load is put in place; when it cannot be written (a full disk) the old
// one stays, message 9 says so and the status is -2, as for a work file that cannot be made.
void finish_work_file(Editor& e, std::string const& name, pc::FilePtr& out) {
    // Buffered output can fail as late as the close, so the result of the close decides whether
    // the new file counts.
    if (close_written(out)) {
        forget_unwritten(e, name);
        return;
    }
    message_with_pause(e, 9);
    e.screen.status = -2;
}

}  // namespace

std::string directory_path(Editor const& e) {
    std::string path = e.state.drive_letter + ":\\" + e.state.directory;
    if (!e.state.directory.empty()) path += "\\";
    return path;
}

void check_board_tag(Editor& e, std::string_view tag) {
    struct Tag {
        char const* tag;
        bool narrow_family;  // accepted for board types 1 and 3, else for 2 and 4
        int message;
    };
    // clang-format off
    static constexpr Tag kTags[] = {{"RX1", true, 16}, {"RX2", false, 17}, {"RW1", true, 19}, {"RW2", false, 20}};
    // clang-format on
    int const b = e.state.board_type;
    // A tag missing from the table passes without a message. A mismatch is only shown: the status
    // stays as it is and the load goes on.
    for (auto const& t : kTags) {
        if (tag != t.tag) continue;
        // With board type 2 the tag RX1 is refused and message 16 appears; with type 3 the same
        // tag is accepted.
        bool const accepted = t.narrow_family ? (b == 1 || b == 3) : (b == 2 || b == 4);
        if (!accepted) {
            show_message(e, t.message);
            writestruct(e, 2);
            // Cleared at once; on a terminal only after the user could read it.
            e.pc.hold_for_user(kErrorHold);
            show_message(e, 0);
            writestruct(e, 2);
        }
        return;
    }
}

// Copies the lines of one level unchanged. Reading starts at the file's present position, so the
// caller must rewind before each level.
void split_string_file(Editor& e, int level, std::FILE* file) {
    pc::FilePtr out(e.pc.open_file(string_work_file(level), pc::FileMode::WriteBinary));
    if (!out) {
        message_with_pause(e, 9);
        e.screen.status = -2;
        return;
    }
    char line[kLineMax];
    while (!std::feof(file) && e.screen.status >= 0) {
        if (!std::fgets(line, sizeof line, file)) break;
        int a = 0, b = 0;
        char word[kLineMax];
        // The width 299 leaves room for the terminating zero in word and must change together with
        // kLineMax.
        int const n = std::sscanf(line, "%d %d %299s", &a, &b, word);
        if (n < 3) {
            // A line with fewer than three parts ends the pass through the loop condition. A
            // remnant at the very end of the file, without a line break, is tolerated.
            if (!std::feof(file)) e.screen.status = -1;
            continue;
        }
        // The record 0 0 carries the board tag. Only the pass for level 0 looks at it, so a
        // mismatch is reported once, and the record does not reach a work file.
        if (level == 0 && a == 0 && b == 0) {
            check_board_tag(e, word);
            continue;
        }
        if (a == level) std::fwrite(line, 1, std::strlen(line), out.get());
    }
    finish_work_file(e, string_work_file(level), out);
}

// A record is three numbers, one separator byte and a raw bitmap of 20 bytes when the third number
// is 2, otherwise 12. The bitmap may contain any byte, so its length alone tells where the next
// record starts.
void split_pictogram_file(Editor& e, int level, std::FILE* file) {
    pc::FilePtr out(e.pc.open_file(pictogram_work_file(level), pc::FileMode::WriteBinary));
    if (!out) {
        message_with_pause(e, 9);
        e.screen.status = -2;
        return;
    }
    e.state.pictogram_loaded = true;
    while (!std::feof(file) && e.screen.status >= 0) {
        int a = 0, b = 0, c = 0;
        // The separator is taken by fgetc and not by a blank in the format, which would also
        // swallow bitmap bytes that look like white space.
        if (std::fscanf(file, "%d %d %d", &a, &b, &c) < 3) break;
        (void)std::fgetc(file);
        std::string data(c == 2 ? 20 : 12, '\0');
        // Shortens the data to what was really read, so a record cut off by the end of the file is
        // not padded with zeros.
        data.resize(std::fread(data.data(), 1, data.size(), file));
        if (level == 0 && a == 0 && b == 0) {
            check_board_tag(e, std::string_view(data).substr(0, 3));
        } else if (a == level) {
            std::string const head = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " ";
            std::fwrite(head.data(), 1, head.size(), out.get());
            std::fwrite(data.data(), 1, data.size(), out.get());
        }
    }
    finish_work_file(e, pictogram_work_file(level), out);
}

int load_pair_pictograms(Editor& e) {
    pc::FilePtr file(
        e.pc.open_file(directory_path(e) + "P" + e.state.pictogram_file_name + ".LCD", pc::FileMode::ReadBinary));
    if (!file) {
        show_status(e, " ");
        message_with_pause(e, 14);
        return 0;
    }
    // Reset here because the string load may have left a negative status, which would keep the
    // first pass from running.
    e.screen.status = 1;
    e.state.pictogram_loaded = true;
    show_status(e, text(e, 6));
    for (int level = 0; level < 4 && e.screen.status >= 0; ++level) {
        // Rewinding also clears the end-of-file mark, which would otherwise end the next pass at
        // once.
        std::rewind(file.get());
        split_pictogram_file(e, level, file.get());
    }
    // A file that broke off (a device or pipe that never ends stops at the DOS files' limit) was
    // loaded in part: message 12 says so.
    if (std::ferror(file.get()) && e.screen.status >= 0) e.screen.status = -1;
    file.reset();
    show_status(e, "@ ");
    // Status -2 has already shown its own message where it arose, so only -1 is reported here.
    if (e.screen.status == -1) message_with_pause(e, 12);
    return 0;
}

// Returns 0 on every path, so the caller cannot tell a load from a cancelled choice by the result.
// The mask number is put back on each of them.
int load_file_pair(Editor& e) {
    int const saved_mask = e.screen.mask_number;
    std::string const path = directory_path(e);
    e.screen.mask_number = kLoadMask;
    set_field(e, 4, path);
    set_field(e, 6, text(e, 19));
    set_field(e, 8, text(e, 1));
    setmaske(e);
    set_field(e, 4, text(e, 21) + " " + path);
    writestruct(e, 4);
    if (file_chooser(e, path + "P*.STR", 0) < 0) {
        e.screen.mask_number = saved_mask;
        return 0;
    }
    // The chooser leaves the name in the edit buffer without the leading P and the extension: AB
    // stands for PAB.STR here and PAB.LCD in the second load.
    std::string const name = trimmed(e.edit_buffer);
    e.state.string_file_name = name;
    e.state.pictogram_file_name = name;
    pc::FilePtr file(e.pc.open_file(path + "P" + name + ".STR", pc::FileMode::ReadBinary));
    if (!file) {
        message_with_pause(e, 9);
        e.screen.mask_number = saved_mask;
        return 0;
    }
    show_status(e, text(e, 6));
    e.screen.status = 1;
    for (int level = 0; level < 4 && e.screen.status >= 0; ++level) {
        std::rewind(file.get());
        split_string_file(e, level, file.get());
    }
    if (std::ferror(file.get()) && e.screen.status >= 0) e.screen.status = -1;
    file.reset();
    if (e.screen.status == -1) {
        show_status(e, " ");
        message_with_pause(e, 12);
    }
    e.state.work_loaded = true;
    load_pair_pictograms(e);
    e.screen.mask_number = saved_mask;
    return 0;
}

}  // namespace glyph::editor
