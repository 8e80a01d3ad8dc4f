// The parameter file, the help file and the help screens.
#include "editor/shell/parameters.h"

#include "editor/shell/screen.h"

namespace glyph::editor {

namespace {

constexpr char kParameterFile[] = "deckedit.par";
constexpr char kHelpFile[] = "deckedit.hlp";
constexpr int kHelpTopics = 6;  // the items of the help menu
constexpr int kHelpPageLines = 15;
constexpr int kHelpPages = 5;
constexpr int kHelpLineWidth = 78;
constexpr int kHelpMask = 8;
constexpr int kHelpViewerMask = 6;
constexpr int kYesText = 54;

void append_cut(std::string& entry, std::size_t slot, int c) {
    if (entry.size() + 1 < slot) entry.push_back(static_cast<char>(c));
}

}  // namespace

int read_entry(std::FILE* file, std::string& destination, std::size_t slot, int& status) {
    if (status == -1) return 0;
    std::string entry;
    int comments = 0;
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF) {
            status = -1;
            return 0;
        }
        if (c == '\n') break;
        if (c == '#') {
            // A comment runs to the end of its physical line; the entry goes on with the next line.
            ++comments;
            do c = std::fgetc(file);
            while (c != '\n' && c != EOF);
            if (c == EOF) {
                status = -1;
                return 0;
            }
            continue;
        }
        if (c == '{') {
            do c = std::fgetc(file);
            while (c != '{' && c != EOF);
            if (c == EOF) {
                status = -1;
                return 0;
            }
            continue;
        }
        if (c < 0x20) continue;
        append_cut(entry, slot, c);
    }
    destination = std::move(entry);
    return comments;
}

int read_parameter_tables(std::FILE* file, Wording& wording, std::array<Mask, kMaskCount + 1>& masks, int& status) {
    status = 0;
    for (int i = 1; i <= kHeaderLines; ++i) read_entry(file, wording.header_lines[i], kHeaderSlot, status);
    for (int i = 1; i <= kMessages; ++i) read_entry(file, wording.messages[i], kMessageSlot, status);
    for (int i = 1; i <= kMaskCount; ++i) read_entry(file, masks[i].fields[7], kMaskTextSlot, status);
    for (int i = 1; i <= kMaskCount; ++i) read_entry(file, masks[i].items, kItemTextSlot, status);
    for (int i = 1; i <= kInformationLines; ++i)
        read_entry(file, wording.information_lines[i], kInformationSlot, status);
    for (int i = 1; i <= kTexts; ++i) read_entry(file, wording.texts[i], kTextSlot, status);
    wording.yes_letter = wording.texts[kYesText].empty() ? 0 : wording.texts[kYesText][0];
    if (status == -1) return -1;
    // The image import's entries, where the file has them; an older file ends before them.
    int further = 0;
    for (int i = 1; i <= kImportTexts; ++i) {
        std::string entry;
        read_entry(file, entry, i <= kImportNotAnImage ? kMessageSlot : i == kImportKeys ? kTextSlot : kItemTextSlot, further);
        if (further == -1) break;
        if (entry != "-") wording.import_texts[static_cast<std::size_t>(i)] = std::move(entry);
    }
    for (int i = 1; i <= kMaskCount; ++i) parse_menu(masks[i]);
    return 1;
}

int read_parameters(Editor& e) {
    pc::FilePtr file(e.pc.open_file(kParameterFile, pc::FileMode::ReadText));
    if (!file) {
        e.pc.print("\n%s nicht vorhanden !", kParameterFile);
        show_cursor(e);
        e.pc.exit_program(1);
    }
    int const result = read_parameter_tables(file.get(), e.wording, e.masks, e.screen.status);
    if (result == -1 && std::ferror(file.get())) {
        // No wording to say it in: a file that could not be read to its end (a device or pipe that
        // never ends) is named, and the editor ends as without the file.
        e.pc.print("\n%s nicht lesbar (endet nicht) !", kParameterFile);
        show_cursor(e);
        e.pc.exit_program(1);
    }
    file.reset();
    if (result == -1) {
        // The menus stay empty; the editor can then only be left with Ctrl-Break.
        show_message(e, 2);
        writestruct(e, 2);
        return -1;
    }
    return 1;
}

int help_menu(Editor& e) {
    int const saved_mask = e.screen.mask_number;
    int selection = 0;
    for (;;) {
        e.screen.mask_number = kHelpMask;
        set_field(e, 6, text(e, 19));
        set_field(e, 8, text(e, 1));
        setmaske(e);
        int const item = menu_select(e, selection);
        if (e.screen.status == 1) {
            e.screen.mask_number = saved_mask;
            return 0;
        }
        selection = item;
        if (item >= 0 && item < kHelpTopics) {
            e.screen.mask_number = item + 1;
            help_viewer(e);
            e.screen.mask_number = kHelpMask;
        }
    }
}

int help_viewer(Editor& e) {
    int const topic = e.screen.mask_number;
    int page = 1;
    int const lines = load_help_topic(e);
    e.screen.mask_number = kHelpViewerMask;
    set_field(e, 8, text(e, 2));
    set_field(e, 9, text(e, 3));
    setmaske(e);
    auto const page_field = field_position(6);
    for (;;) {
        attr_bright(e);
        curspos(e, page_field.column, page_field.row);
        e.pc.print(" %s %1.d", text(e, 22).c_str(), page);
        attr_normal(e);
        show_help_page(e, page);
        int const c = get_key(e);
        if (c == key::kEsc) {
            e.screen.mask_number = topic;
            return 0;
        }
        if (c == key::kExtended) {
            int const scan = get_key(e);
            if (scan == key::kPgDn) {
                if (page < kHelpPages && lines > page * kHelpPageLines) ++page;
            } else if (scan == key::kPgUp) {
                if (page > 1) --page;
            } else {
                beep(e);
            }
            continue;
        }
        beep(e);
    }
}

int load_help_topic(Editor& e) {
    auto& help = e.help;
    int const topic = e.screen.mask_number;
    if (topic == help.topic_held) return help.line_count;

    pc::FilePtr file(e.pc.open_file(kHelpFile, pc::FileMode::ReadText));
    if (!file) {
        // An empty page, not the lines of the topic read before: no topic is held any more, so the next
        // request, of this topic or the one before, tries the file again.
        help.topic_held = 0;
        help.line_count = 0;
        help.lines.fill(" ");
        show_message(e, 1);
        writestruct(e, 2);
        link::leave_command_mode(e.link);
        (void)e.pc.stdin_read_char();
        link::enter_command_mode(e.link);
        show_message(e, 0);
        writestruct(e, 2);
        return 0;
    }
    help.topic_held = topic;
    help.lines.fill(" ");
    int& status = e.screen.status;
    status = 0;
    int counter = 1;
    std::string entry;
    while (counter != topic && status != -1) {
        entry.clear();
        read_entry(file.get(), entry, kHelpLineSlot, status);
        if (!entry.empty() && entry[0] == '\\') ++counter;
    }
    int i = 0;
    while (counter == topic && status != -1 && i < kHelpLines) {
        entry.clear();
        read_entry(file.get(), entry, kHelpLineSlot, status);
        if (status == -1) {
            ++i;
            break;
        }
        if (!entry.empty() && entry[0] == '\\') {
            ++counter;
        } else {
            help.lines[static_cast<std::size_t>(i)] = entry;
        }
        ++i;
    }
    file.reset();
    set_field(e, 9, "@ ");
    writestruct(e, 9);
    help.line_count = i;
    return i;
}

int show_help_page(Editor& e, int page) {
    auto const anchor = field_position(5);
    for (int j = 0; j < kHelpPageLines; ++j) {
        curspos(e, anchor.column, anchor.row + j);
        int const slot = (page - 1) * kHelpPageLines + j;
        show_field(e,
                   slot >= 0 && slot < kHelpLines ? e.help.lines[static_cast<std::size_t>(slot)] : std::string(" "),
                   kHelpLineWidth);
    }
    return 0;
}

}  // namespace glyph::editor
