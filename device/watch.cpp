// Terminal control: ECMA-48 / xterm sequences every terminal emulator in use takes (xterm's
// ctlseqs: CSI ?1049h/l the alternate screen, CSI ?25l/h the cursor, CSI H and CSI K, SGR), and the
// arrow keys as CSI A..D or SS3 A..D.
#include "device/watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "device/display_text.h"
#include "device/firmware.h"
#include "device/key_table.h"
#include "device/state_file.h"
#include "device/typing_preview.h"
#include "pc/term/cp437.h"

namespace glyph::device {

namespace {

// The keyboard picture's rows 5..21 (the key boxes of key_place) go to the screen from row 1.
constexpr int kPictureTop = 5;
constexpr int kPictureRows = 17;
constexpr int kPictureCols = 79;
constexpr int kPanelCol = 80;
constexpr int kFullCols = 100;
constexpr int kStripRows = 7;
constexpr int kLogRows = 4;

struct Cell {
    std::string text = " ";
    std::string attr;  // SGR parameters, "" plain
};

class Grid {
public:
    Grid(int cols, int rows) : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols * rows)) {}
    void put(int x, int y, std::string text, std::string const& attr = "") {
        if (x < 0 || y < 0 || x >= cols_ || y >= rows_) return;
        Cell& c = cells_[static_cast<std::size_t>(y * cols_ + x)];
        c.text = std::move(text);
        c.attr = attr;
    }
    // Text of single-cell characters (UTF-8), cut at `max` cells.
    void write(int x, int y, std::string_view text, std::string const& attr = "", int max = INT_MAX) {
        int n = 0;
        for (std::size_t i = 0; i < text.size() && n < max;) {
            std::size_t len = 1;
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0xF0) len = 4;
            else if (c >= 0xE0) len = 3;
            else if (c >= 0xC0) len = 2;
            put(x + n, y, std::string(text.substr(i, len)), attr);
            i += len;
            ++n;
        }
    }
    void attr(int x, int y, std::string const& attr) {
        if (x >= 0 && y >= 0 && x < cols_ && y < rows_) cells_[static_cast<std::size_t>(y * cols_ + x)].attr = attr;
    }
    std::vector<std::string> lines(bool colour) const {
        std::vector<std::string> out;
        for (int y = 0; y < rows_; ++y) {
            std::string line, current;
            for (int x = 0; x < cols_; ++x) {
                Cell const& c = cells_[static_cast<std::size_t>(y * cols_ + x)];
                if (colour && c.attr != current) {
                    line += "\x1b[0" + (c.attr.empty() ? std::string() : ";" + c.attr) + "m";
                    current = c.attr;
                }
                line += c.text;
            }
            if (colour && !current.empty()) line += "\x1b[0m";
            // Trailing blanks are not needed on a cleared line.
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(std::move(line));
        }
        return out;
    }

private:
    int cols_, rows_;
    std::vector<Cell> cells_;
};

std::string text_of_cp437(std::string_view text, bool utf8) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else if (utf8) out.append(term::cp437_to_utf8(c));
        else out += term::cp437_to_ascii(c);
    }
    return out;
}

// Box-drawing characters by the directions a border cell joins: bit 0 left, 1 right, 2 up, 3 down.
std::string border_char(int mask, bool utf8) {
    static char const* const kUtf8[16] = {" ", "─", "─", "─", "│", "┘", "└", "┴",
                                          "│", "┐", "┌", "┬", "│", "┤", "├", "┼"};
    static char const* const kAscii[16] = {" ", "-", "-", "-", "|", "+", "+", "+",
                                           "|", "+", "+", "+", "|", "+", "+", "+"};
    return (utf8 ? kUtf8 : kAscii)[mask & 15];
}

Cells cells_for(bool utf8, bool large) {
    if (!utf8) return Cells::Ascii;
    return large ? Cells::HalfBlocks : Cells::Braille;
}

char const* kDisplayAttr = "30;47";  // dark pixels on a light display

void draw_picture(Grid& g, Memory const& memory, WatchView const& view) {
    std::vector<int> mask(static_cast<std::size_t>(kPictureCols * kPictureRows), 0);
    auto at = [&](int x, int y) -> int& { return mask[static_cast<std::size_t>(y * kPictureCols + x)]; };
    auto inside = [](int x, int y) { return x >= 0 && y >= 0 && x < kPictureCols && y < kPictureRows; };
    for (int k = 1; k < 128; ++k) {
        auto p = key_place(memory.model, static_cast<std::uint8_t>(k), view.country);
        if (p.x1 == 0) continue;
        int x1 = p.x1 - 1, x2 = p.x2 - 1, y1 = p.y1 - kPictureTop, y2 = p.y2 - kPictureTop;
        for (int x = x1; x < x2; ++x)
            for (int y : {y1, y2})
                if (inside(x, y) && inside(x + 1, y)) at(x, y) |= 2, at(x + 1, y) |= 1;
        for (int y = y1; y < y2; ++y)
            for (int x : {x1, x2})
                if (inside(x, y) && inside(x, y + 1)) at(x, y) |= 8, at(x, y + 1) |= 4;
    }
    for (int y = 0; y < kPictureRows; ++y)
        for (int x = 0; x < kPictureCols; ++x)
            if (at(x, y)) g.put(x, 1 + y, border_char(at(x, y), view.utf8));
    for (int k = 1; k < 128; ++k) {
        auto p = key_place(memory.model, static_cast<std::uint8_t>(k), view.country);
        if (p.x1 == 0) continue;
        Slot slot{static_cast<std::uint8_t>(view.level), static_cast<std::uint8_t>(k)};
        bool picto = memory.bitmaps.count(slot) != 0;
        bool string = memory.strings.count(slot) != 0;
        bool selected = k == view.key;
        std::string attr = selected ? "7;1" : picto ? "32;1" : string ? "36" : "";
        int width = p.x2 - p.x1 - 1;
        std::string label = text_of_cp437(p.legend, view.utf8);
        if (!view.colour) label = (picto ? "*" : string ? "+" : "") + label;
        for (int y = p.y1 + 1; y < p.y2; ++y)
            for (int x = p.x1; x < p.x2 - 1; ++x) g.put(x, 1 + y - kPictureTop, " ", attr);
        g.write(p.x1, 1 + p.y1 + 1 - kPictureTop, label, attr, width);
        if (selected && !view.colour) {
            g.put(p.x1 - 1, 1 + p.y1 + 1 - kPictureTop, "[");
            g.put(p.x2 - 1, 1 + p.y1 + 1 - kPictureTop, "]");
        }
    }
}

// Wraps `text` (UTF-8 cells) into lines of `width`.
std::vector<std::string> wrap(std::string const& text, std::size_t width, std::size_t max_lines) {
    std::vector<std::string> out;
    std::string line;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (n == width) {
            out.push_back(line);
            line.clear();
            n = 0;
        }
        line += text.substr(i, len);
        ++n;
        i += len;
    }
    if (!line.empty() || out.empty()) out.push_back(line);
    if (out.size() > max_lines) {
        out.resize(max_lines);
        if (!out.back().empty()) out.back().back() = '>';
    }
    return out;
}

void draw_panel(Grid& g, Memory const& memory, WatchView const& view, int rows) {
    int x = kPanelCol, y = 1;
    auto key = static_cast<std::uint8_t>(view.key);
    auto place = key_place(memory.model, key, view.country);
    g.write(x, y++, "key " + std::to_string(view.key) + " " + text_of_cp437(place.legend, view.utf8),
            view.colour ? "1" : "", 20);
    int type = display_type(memory.model, key);
    g.write(x, y++, type == 2 ? "wide display 20x8" : type == 1 ? "narrow display 8x12" : "no display", "", 20);
    auto b = memory.bitmaps.find(Slot{static_cast<std::uint8_t>(view.level), key});
    if (b != memory.bitmaps.end()) {
        Cells cells = cells_for(view.utf8, true);
        for (auto const& line : draw_pixels(pixels_of_bitmap(b->second), cells))
            if (y < rows) g.write(x, y++, line, view.colour ? kDisplayAttr : "", 20);
    } else {
        g.write(x, y++, "(no pictogram)", "", 20);
    }
    ++y;
    std::string types = text_of_cp437(typed_text(memory, view.country, view.level, view.key), view.utf8);
    g.write(x, y++, "types (" + std::string(pc::country_word(view.country)) + "):", "", 20);
    for (auto const& line : wrap("\"" + types + "\"", 20, 3))
        if (y < 1 + kPictureRows) g.write(x, y++, line, "", 20);
    auto s = memory.strings.find(Slot{static_cast<std::uint8_t>(view.level), key});
    if (s != memory.strings.end() && y < 1 + kPictureRows) {
        g.write(x, y++, "key bytes:", "", 20);
        for (auto const& line :
             wrap(hex_bytes(s->second), 20, static_cast<std::size_t>(std::max(1, 1 + kPictureRows - y))))
            if (y < 1 + kPictureRows) g.write(x, y++, line, "", 20);
    }
}

// The keys of the level shown whose bitmap is wide (kind 2) or narrow (kind 1), in key order.
std::vector<int> strip_keys(Memory const& memory, int level, int kind) {
    std::vector<int> keys;
    for (int k = 1; k < 128; ++k) {
        auto b = memory.bitmaps.find(Slot{static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(k)});
        if (b != memory.bitmaps.end() && (b->second.size() == 20) == (kind == 2)) keys.push_back(k);
    }
    return keys;
}

// The rows a band of displays takes: its labels and the displays' cells.
int band_rows(int kind, Cells cells) { return 1 + cells_high(kind == 2 ? 8 : 12, cells); }

// The rows the strip takes with every band the level has (one for "no pictograms").
int strip_rows_needed(Memory const& memory, WatchView const& view) {
    Cells cells = cells_for(view.utf8, false);
    int rows = 0;
    for (int kind : {2, 1})
        if (!strip_keys(memory, view.level, kind).empty()) rows += band_rows(kind, cells);
    return std::max(rows, 1);
}

// The displays of the level shown that hold a pictogram, one band for the wide and one for the narrow
// ones, in key order; a band too long for the screen shows the part around the selected key. Only the
// bands that fit in `max_rows` are drawn (in ASCII a display takes a row per pixel row: a wide band 9
// rows, a narrow one 13); the others are named in `left_out`. Returns the rows used.
int draw_strip(Grid& g, Memory const& memory, WatchView const& view, int top, int cols, int max_rows,
               std::vector<std::string>& left_out) {
    Cells cells = cells_for(view.utf8, false);
    int y = top;
    bool any = false;
    for (int kind : {2, 1}) {
        std::vector<int> keys = strip_keys(memory, view.level, kind);
        if (keys.empty()) continue;
        any = true;
        int w = cells_wide(kind == 2 ? 20 : 8, cells), h = cells_high(kind == 2 ? 8 : 12, cells);
        if (y + band_rows(kind, cells) > top + max_rows) {
            left_out.push_back(kind == 2 ? "wide displays" : "narrow displays");
            continue;
        }
        int fit = std::max(1, (cols + 1) / (w + 1));
        std::size_t first = 0;
        if (static_cast<int>(keys.size()) > fit) {
            auto sel = std::find(keys.begin(), keys.end(), view.key);
            if (sel != keys.end())
                first = static_cast<std::size_t>(std::max<long>(0, (sel - keys.begin()) - fit / 2));
            first = std::min(first, keys.size() - static_cast<std::size_t>(fit));
        }
        int x = 0;
        for (std::size_t i = first; i < keys.size() && i < first + static_cast<std::size_t>(fit); ++i) {
            int k = keys[i];
            auto place = key_place(memory.model, static_cast<std::uint8_t>(k), view.country);
            std::string label = place.legend.empty() ? std::to_string(k) : text_of_cp437(place.legend, view.utf8);
            g.write(x, y, label, k == view.key ? "7" : "", w);
            auto lines = draw_pixels(pixels_of_bitmap(memory.bitmaps.at(
                                         Slot{static_cast<std::uint8_t>(view.level), static_cast<std::uint8_t>(k)})),
                                     cells);
            for (int r = 0; r < h && r < static_cast<int>(lines.size()); ++r)
                g.write(x, y + 1 + r, lines[static_cast<std::size_t>(r)], view.colour ? kDisplayAttr : "", w);
            x += w + 1;
        }
        std::size_t hidden = keys.size() - std::min(keys.size(), static_cast<std::size_t>(fit));
        if (hidden) g.write(std::max(0, cols - 8), y, "+" + std::to_string(hidden) + " more", "", 8);
        y += 1 + h;
    }
    if (!any) {
        g.write(0, top, "no pictograms on level " + std::to_string(view.level));
        return 1;
    }
    return y - top;
}

// `text` broken into lines of at most `width` cells at its blanks (a word longer than a line is cut).
std::vector<std::string> word_wrap(std::string const& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    int n = 0;
    auto cells = [](std::string const& word) {
        int c = 0;
        for (unsigned char ch : word) c += (ch & 0xC0) != 0x80;
        return c;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        int w = cells(word);
        if (n > 0 && n + 1 + w > width) {
            lines.push_back(line);
            line.clear();
            n = 0;
        }
        if (n > 0) line += ' ', ++n;
        line += word;
        n += w;
        i = end + 1;
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

int neighbour_key(char model, int key, int dx, int dy) {
    // Only the boxes count here, and they are the same under every layout.
    auto from = key_place(model, static_cast<std::uint8_t>(key), pc::Country::Us);
    if (from.x1 == 0) return key;
    double cx = (from.x1 + from.x2) / 2.0, cy = (from.y1 + from.y2) / 2.0;
    int best = key;
    double best_score = 1e9;
    for (int k = 1; k < 128; ++k) {
        if (k == key) continue;
        auto p = key_place(model, static_cast<std::uint8_t>(k), pc::Country::Us);
        if (p.x1 == 0) continue;
        double x = (p.x1 + p.x2) / 2.0, y = (p.y1 + p.y2) / 2.0;
        double along = dx ? (x - cx) * dx : (y - cy) * dy;
        double across = dx ? std::abs(y - cy) : std::abs(x - cx);
        if (along <= 0.5) continue;
        // A key in the same row (or column) first, then the nearest.
        double score = along + across * (dx ? 8.0 : 1.5);
        if (score < best_score) best_score = score, best = k;
    }
    return best;
}

std::vector<std::string> watch_screen(Memory const& memory, WatchView const& view, int cols, int rows,
                                      std::vector<std::string> const& log_lines) {
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    if (cols < kPictureCols || rows < 1 + kPictureRows + 1) {
        // Too small for the picture: only the message, wrapped to the terminal's width.
        Grid g(cols, rows);
        auto lines = word_wrap("deckemu watch needs a terminal of at least " + std::to_string(kPictureCols) + " x " +
                                   std::to_string(2 + kPictureRows) + " (100 x 30 shows everything); this one is " +
                                   std::to_string(cols) + " x " + std::to_string(rows) + ". q quits.",
                               cols);
        for (int y = 0; y < rows && y < static_cast<int>(lines.size()); ++y)
            g.write(0, y, lines[static_cast<std::size_t>(y)], "", cols);
        return g.lines(view.colour);
    }
    std::string title = "Glyph-Deck model " + std::string(1, memory.model) + " (board type " +
                        std::to_string(board_type(memory.model)) + ")  keyboard level " +
                        std::to_string(memory.level) + "  showing level " + std::to_string(view.level) +
                        (view.follow_level ? " (following)" : "") + (memory.displays_on ? "" : "  displays off");
    if (!view.status.empty()) title += "  " + view.status;
    std::string keys = view.utf8 ? "q quit  \u2190\u2191\u2192\u2193 key  0-9 [ ] level  f follow"
                                 : "q quit  arrows key  0-9 [ ] level  f follow";
    // Everything shows from 100 columns and from the rows the picture, the strip (7 rows in braille;
    // in ASCII as many as the level's bands take), four commands and the footer need.
    int const strip_full = view.utf8 ? kStripRows : std::max(kStripRows, strip_rows_needed(memory, view));
    int const rows_full = 1 + kPictureRows + strip_full + kLogRows + 1;

    // The screen with `footer_rows` rows for the footer; what it leaves out is named there, and when that
    // takes more lines than it has, the screen is laid out again with more.
    auto layout = [&](int footer_rows, int& note_lines) {
        Grid g(cols, rows);
        g.write(0, 0, title, view.colour ? "1" : "", cols);
        draw_picture(g, memory, view);
        std::vector<std::string> left_out;
        if (cols >= kFullCols) draw_panel(g, memory, view, 1 + kPictureRows);
        else left_out.push_back("key details");
        int y = 1 + kPictureRows;
        int const footer = rows - footer_rows;
        int const room = footer - y;
        if (view.utf8) {
            if (room >= kStripRows)
                y += std::max(kStripRows, draw_strip(g, memory, view, y, cols, kStripRows, left_out));
            else left_out.push_back("display strip");
        } else if (room >= 1) {
            // ASCII: the bands that fit; the commands take what is left.
            y += draw_strip(g, memory, view, y, cols, room, left_out);
        } else {
            left_out.push_back("display strip");
        }
        if (footer - y >= 1) {
            int n = std::min(footer - y, kLogRows);
            if (n < kLogRows && log_lines.size() > static_cast<std::size_t>(n)) left_out.push_back("older commands");
            std::size_t start =
                log_lines.size() > static_cast<std::size_t>(n) ? log_lines.size() - static_cast<std::size_t>(n) : 0;
            if (log_lines.empty()) g.write(0, y, "no commands received yet", "", cols);
            for (std::size_t i = start; i < log_lines.size(); ++i) g.write(0, y++, "> " + log_lines[i], "", cols);
        } else {
            left_out.push_back("last commands");
        }
        if (left_out.empty()) {
            note_lines = 1;
            g.write(0, rows - 1, keys + "  " + view.source, "", cols);
            return g;
        }
        std::string note =
            "not shown (needs " + std::to_string(kFullCols) + " x " + std::to_string(rows_full) + "): ";
        for (std::size_t i = 0; i < left_out.size(); ++i) note += (i ? ", " : "") + left_out[i];
        note += ".";
        // The keys' help goes beside the note when both fit on the line.
        auto lines = word_wrap(note + "  |  " + keys, cols);
        if (lines.size() > 1) lines = word_wrap(note, cols);
        note_lines = static_cast<int>(lines.size());
        for (int i = 0; i < note_lines && i < footer_rows; ++i)
            g.write(0, footer + i, lines[static_cast<std::size_t>(i)], view.colour ? "33" : "", cols);
        return g;
    };
    int note_lines = 1;
    Grid g = layout(1, note_lines);
    if (note_lines > 1) g = layout(std::min(note_lines, rows - 1 - kPictureRows), note_lines);
    return g.lines(view.colour);
}

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_resized = 0;

void on_stop(int) { g_stop = 1; }
void on_resize(int) { g_resized = 1; }

// The terminal as it was, and the view's own modes: left on Ctrl-Z and on every way out, taken again
// after fg.
termios g_saved_modes;
termios g_view_modes;
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void on_suspend(int) {
    // Only async-signal-safe calls: write, tcsetattr, signal, raise.
    int saved_errno = errno;
    ssize_t ignored = ::write(STDOUT_FILENO, kLeaveScreen, sizeof kLeaveScreen - 1);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_view_modes);
    ssize_t ignored = ::write(STDOUT_FILENO, kEnterScreen, sizeof kEnterScreen - 1);
    (void)ignored;
    struct sigaction suspend {};
    suspend.sa_handler = on_suspend;
    sigaction(SIGTSTP, &suspend, nullptr);
    g_resized = 1;  // draw again
    errno = saved_errno;
}

struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtime_ns = 0;
    long mtime_s = 0;
    friend bool operator==(FileStamp const&, FileStamp const&) = default;
};

FileStamp stamp_of(std::filesystem::path const& path) {
    struct stat st;
    FileStamp s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime_s = st.st_mtim.tv_sec;
    s.mtime_ns = st.st_mtim.tv_nsec;
    return s;
}

// The last commands and errors of the log (its last 64 KiB are enough for a screen).
// Only a regular file is read, and only those 64 KiB: a log path that names a device or a FIFO (or a
// symlink to one) would never end.
std::vector<std::string> log_tail(std::filesystem::path const& path) {
    std::vector<std::string> lines;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return lines;
    std::ifstream file(path, std::ios::binary);
    if (!file) return lines;
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    std::streamoff from = std::max<std::streamoff>(0, size - 65536);
    file.seekg(from);
    std::string tail(static_cast<std::size_t>(std::max<std::streamoff>(0, size - from)), '\0');
    file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, file.gcount())));
    std::istringstream in(tail);
    std::string line;
    if (from > 0) std::getline(in, line);  // a partial first line
    // Whole lines only: the last one may be half appended by the program that runs.
    while (std::getline(in, line) && !in.eof()) {
        // "<seconds> <path> <kind> <text>" (padded with blanks): keep commands and errors.
        std::istringstream words(line);
        std::string seconds, path, kind, text;
        words >> seconds >> path >> kind;
        std::getline(words >> std::ws, text);
        if (kind == "command" || kind == "error")
            lines.push_back(seconds + " s " + path + " " + (kind == "error" ? "error: " : "") + text);
        if (lines.size() > 64) lines.erase(lines.begin(), lines.begin() + 32);
    }
    return lines;
}

void write_all(std::string const& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

namespace {
void run_view(std::filesystem::path const& state, WatchView view);
}  // namespace

int watch_keyboard(std::filesystem::path const& state, WatchView view) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "deckemu: watch needs a terminal on standard input and output\n");
        return 1;
    }
    tcgetattr(STDIN_FILENO, &g_saved_modes);
    g_view_modes = g_saved_modes;
    g_view_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    g_view_modes.c_cc[VMIN] = 0;
    g_view_modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_view_modes);
    struct sigaction stop {
    }, resize{}, suspend{}, resume{};
    stop.sa_handler = on_stop;
    resize.sa_handler = on_resize;
    suspend.sa_handler = on_suspend;
    resume.sa_handler = on_continue;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    sigaction(SIGWINCH, &resize, nullptr);
    sigaction(SIGTSTP, &suspend, nullptr);
    sigaction(SIGCONT, &resume, nullptr);
    write_all(kEnterScreen);
    try {
        run_view(state, view);
    } catch (...) {
        write_all(kLeaveScreen);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
        throw;
    }
    write_all(kLeaveScreen);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    return 0;
}

namespace {

void run_view(std::filesystem::path const& state, WatchView view) {

    Memory memory = new_keyboard(kDefaultModel, "");
    FileStamp state_stamp{}, log_stamp{};
    bool first = true, dirty = true;
    int last_selected = -1;
    std::vector<std::string> log;
    std::string pending;
    while (!g_stop) {
        FileStamp s = stamp_of(state);
        if (first || !(s == state_stamp)) {
            state_stamp = s;
            LoadResult r = load_state(state);
            if (r.status == LoadStatus::Loaded) {
                memory = r.memory;
                view.status.clear();
            } else if (r.status == LoadStatus::Missing) {
                view.status = "(no keyboard yet: waiting for " + state.string() + ")";
            } else if (r.status == LoadStatus::Unreadable) {
                view.status = "(cannot read: " + r.error + ")";
            } else {
                view.status = "(damaged: " + r.error + ")";
            }
            if (view.follow_level) view.level = memory.level;
            // A key the PC selects (1B 43 43 k: the editor does so for the key it edits) becomes the
            // selected key of the view each time it changes after the view started.
            if (!first && memory.selected_key != last_selected && memory.selected_key >= 1 &&
                memory.selected_key < 128)
                view.key = memory.selected_key;
            last_selected = memory.selected_key;
            dirty = true;
        }
        FileStamp l = stamp_of(log_path(state));
        if (first || !(l == log_stamp)) {
            log_stamp = l;
            log = log_tail(log_path(state));
            dirty = true;
        }
        first = false;
        if (g_resized) {
            g_resized = 0;
            dirty = true;
        }
        if (dirty) {
            winsize ws{};
            int cols = 80, rows = 24;
            if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) cols = ws.ws_col, rows = ws.ws_row;
            auto lines = watch_screen(memory, view, cols, rows, log);
            std::string out = "\x1b[H";
            for (std::size_t i = 0; i < lines.size(); ++i)
                out += lines[i] + "\x1b[K" + (i + 1 < lines.size() ? "\r\n" : "");
            write_all(out);
            dirty = false;
        }
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        // 40 ms: a change of the state file shows well within 100 ms.
        if (poll(&pfd, 1, 40) > 0 && (pfd.revents & POLLIN)) {
            char buffer[64];
            ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0) break;
        }
        while (!pending.empty()) {
            char c = pending[0];
            std::size_t used = 1;
            if (c == '\x1b') {
                if (pending.size() < 3) {
                    if (pending.size() == 1) pending.clear();  // a lone ESC
                    break;
                }
                used = 3;
                int dx = 0, dy = 0;
                switch (pending[2]) {
                    case 'A': dy = -1; break;
                    case 'B': dy = 1; break;
                    case 'C': dx = 1; break;
                    case 'D': dx = -1; break;
                    default: break;
                }
                if (dx || dy) view.key = neighbour_key(memory.model, view.key, dx, dy);
            } else if (c == 'q' || c == 'Q') {
                g_stop = 1;
            } else if (c >= '0' && c <= '9') {
                view.level = c - '0', view.follow_level = false;
            } else if (c == ']' || c == '+') {
                view.level = std::min(255, view.level + 1), view.follow_level = false;
            } else if (c == '[' || c == '-') {
                view.level = std::max(0, view.level - 1), view.follow_level = false;
            } else if (c == 'f') {
                view.follow_level = true, view.level = memory.level;
            } else if (c == 'n' || c == '\t') {
                view.key = view.key % 127 + 1;
            } else if (c == 'p') {
                view.key = view.key == 1 ? 127 : view.key - 1;
            }
            pending.erase(0, used);
            dirty = true;
        }
    }
}

}  // namespace

}  // namespace glyph::device
