// deckpict: pictograms and character sets from images and fonts, and back.
//
//   import IMAGE FILE   one record of a pictogram file (--key, --level) or a character-set file (--code)
//   export FILE PNG     records as a PNG, scaled up and captioned
//   font BDF FILE       a whole character-set file from a BDF font
//   show FILE           the records in the terminal, drawn as deckemu watch draws displays
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/display_text.h"
#include "device/key_table.h"
#include "device/state_file.h"
#include "pc/term/cp437.h"
#include "pict/bdf.h"
#include "pict/export.h"
#include "pict/image.h"
#include "pict/record_file.h"

namespace glyph::pict {
namespace {

constexpr char const* kUsage =
    "Usage: deckpict COMMAND [OPTIONS] ARGS\n"
    "Pictogram files (.LCD) and character-set files (.CHR) from images and fonts, and back.\n"
    "\n"
    "Commands:\n"
    "  import IMAGE FILE --key=K --level=L   an image (PNG, netpbm P1..P6) into one pictogram of FILE.LCD\n"
    "  import IMAGE FILE --code=C [--plane=P] an image into one character of FILE.CHR\n"
    "  export FILE PNG [--key=K --level=L | --code=C] [--scale=N] [--columns=N]\n"
    "                                         records (all, or one) as a PNG, scaled up and captioned\n"
    "                                         with their key (named on --model) or code\n"
    "  font BDF FILE [--plane=P] [--baseline=ROW] [--crop | --scale] [--preview=PNG] [--force]\n"
    "                                         a whole character-set file from a BDF font\n"
    "  show FILE [--key=K] [--level=L] [--code=C] [--large] [--model=L]\n"
    "                                         the records in the terminal\n"
    "An IMAGE or BDF of '-' is standard input, a PNG of '-' standard output. Inputs are read up to\n"
    "64 MiB, from any kind of file. Captions name a key as the editor does on --model (default a)\n"
    "with the PC layout GLYPHDECK_PC_LAYOUT (us uk fr gr it sp sf sg; default us).\n"
    "\n"
    "Import options:\n"
    "  --fit             the whole image inside the display, padded with light pixels (default)\n"
    "  --fill            the display covered, the image cropped\n"
    "  --threshold=N     grey levels below N (0..256) become dark pixels; default (or 'auto'):\n"
    "                    Otsu's threshold of the picture, 128 for --alpha and the dithering\n"
    "  --alpha           the shape from the transparency: opaque pixels dark (the default for an\n"
    "                    image with transparent pixels)\n"
    "  --no-alpha        the shape from the grey levels, the image composed on white\n"
    "  --trim            the image's margins (the top-left pixel's colour) cut away first\n"
    "  --dither=METHOD   none (the threshold), floyd-steinberg, or ordered\n"
    "  --invert          dark and light swapped\n"
    "  --display=TYPE    narrow (8 x 12) or wide (20 x 8); default: the key's display on --model,\n"
    "                    narrow for a character\n"
    "  --model=L         the keyboard model whose key displays count (default a)\n"
    "  --tag=TAG         board tag of a new pictogram file: RX1 RX2 RW1 RW2 (default: of the model)\n"
    "  --large           the preview in half blocks (the default here; show draws braille)\n"
    "  -y, --yes         write without asking (asked only on a terminal)\n"
    "  -n, --dry-run     show the result, write nothing\n"
    "An image no larger than the display is placed pixel for pixel (with --fit); a larger one is\n"
    "scaled down by the area mean, one-bit art (only black and white) by the nearest pixel.\n"
    "\n"
    "Font options:\n"
    "  --baseline=ROW    the cell row (0..11, from the top) the glyphs stand on; default: the row\n"
    "                    that lets the most glyphs fit whole\n"
    "  --crop            glyphs larger than the 8 x 12 cell are cut at its edges (the default)\n"
    "  --scale           glyphs larger than the cell are scaled down to it\n"
    "  --preview=PNG     a sheet of every character as a PNG; with -n the sheet is written (by\n"
    "                    default FILE with .png) and FILE is not\n"
    "  -n, --dry-run     the report and the preview sheet only, FILE not written\n"
    "  --force           replace an existing FILE\n"
    "  -h, --help        this text     -V, --version   the version\n"
    "Options take their value as --opt=VALUE or --opt VALUE; -- ends the options.\n"
    "Exit status: 0 done, 1 a file could not be read or written (nothing is changed), 2 a usage error.\n";

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

int usage_error(std::string const& message) {
    std::cerr << "deckpict: " << message << "\nTry 'deckpict --help'.\n";
    return kUsageError;
}

int failure(std::string const& message) {
    std::cerr << "deckpict: " << message << "\n";
    return kFailure;
}

struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
};

struct CommandDef {
    char const* name;
    bool value;
    int short_name;
};

constexpr CommandDef kCommandDefs[] = {
    {"key", true, 0},     {"level", true, 0},      {"code", true, 0},      {"plane", true, 0},
    {"fit", false, 0},    {"fill", false, 0},      {"threshold", true, 0}, {"dither", true, 0},
    {"invert", false, 0}, {"display", true, 0},    {"model", true, 0},     {"tag", true, 0},
    {"yes", false, 'y'},  {"dry-run", false, 'n'}, {"scale", true, 0},     {"columns", true, 0},
    {"force", false, 0},  {"large", false, 0},     {"help", false, 'h'},   {"version", false, 'V'},
    {"alpha", false, 0},  {"no-alpha", false, 0},  {"trim", false, 0},     {"baseline", true, 0},
    {"crop", false, 0},   {"preview", true, 0},
};

// The command word: the first argument that is neither an option nor the value of the one before it.
// `font` takes --scale as a choice, `export` as a number.
std::string command_word(std::vector<std::string> const& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        if (a == "--") return i + 1 < args.size() ? args[i + 1] : "";
        if (a.rfind("--", 0) == 0) {
            if (a.find('=') != std::string::npos) continue;
            for (auto const& d : kCommandDefs)
                if (a.substr(2) == d.name && d.value && std::string(d.name) != "scale") ++i;
            continue;
        }
        if (a.size() > 1 && a[0] == '-') continue;
        return a;
    }
    return "";
}

std::optional<Options> parse(std::vector<std::string> args, std::string& error) {
    std::vector<option> longs;
    std::string shorts = ":";
    bool const font = command_word(args) == "font";
    auto takes_value = [&](CommandDef const& d) { return d.value && !(font && std::string(d.name) == "scale"); };
    for (std::size_t i = 0; i < std::size(kCommandDefs); ++i) {
        int val = kCommandDefs[i].short_name ? kCommandDefs[i].short_name : 0x100 + static_cast<int>(i);
        longs.push_back(
            {kCommandDefs[i].name, takes_value(kCommandDefs[i]) ? required_argument : no_argument, nullptr, val});
        if (kCommandDefs[i].short_name) shorts += static_cast<char>(kCommandDefs[i].short_name);
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    args.insert(args.begin(), "deckpict");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    optind = 0;
    opterr = 0;
    Options o;
    for (;;) {
        int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        // The word getopt_long stopped at: the one before optind (it has moved past it).
        std::string word = optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "";
        CommandDef const* def = nullptr;
        auto find = [&](int v) {
            for (std::size_t i = 0; i < std::size(kCommandDefs); ++i)
                if ((kCommandDefs[i].short_name ? kCommandDefs[i].short_name : 0x100 + static_cast<int>(i)) == v)
                    return &kCommandDefs[i];
            return static_cast<CommandDef const*>(nullptr);
        };
        if (c == '?') {
            error = optopt && optopt < 0x100 && word.rfind("--", 0) != 0
                        ? "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'"
                        : "unknown option '" + word.substr(0, word.find('=')) + "'";
            return std::nullopt;
        }
        if (c == ':') {
            def = find(optopt);
            error = "option '--" + std::string(def ? def->name : word) + "' needs a value";
            return std::nullopt;
        }
        def = find(c);
        if (def) o.values[def->name] = takes_value(*def) ? optarg : "";
    }
    // getopt_long has moved the options before the other words: read them from argv.
    for (int i = optind; i < argc; ++i) o.positional.push_back(argv[static_cast<std::size_t>(i)]);
    return o;
}

// A whole number option in min..max; `bad` says it was given but is not one.
std::optional<int> number(Options const& o, char const* name, int min, int max, bool& bad) {
    auto it = o.values.find(name);
    if (it == o.values.end()) return std::nullopt;
    std::string const& t = it->second;
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) {
        bad = true;
        return std::nullopt;
    }
    int v = std::stoi(t);
    if (v < min || v > max) {
        bad = true;
        return std::nullopt;
    }
    return v;
}

// The most deckpict reads of any input: an image, a font, a record file.
constexpr std::size_t kMaxInputBytes = 64u * 1024u * 1024u;

// A file's bytes, or standard input's for "-". Any kind of file is read (a pipe, a device, a FIFO),
// but never more than kMaxInputBytes: a regular file larger than that is refused unread, any other
// input when it gives more.
std::optional<std::string> read_file(std::string const& path, std::string& error) {
    std::string const name = path == "-" ? "standard input" : path;
    int const fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        error = name + " is a directory";
        return std::nullopt;
    }
    std::string const limit = name + " is larger than 64 MiB, the most deckpict reads";
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxInputBytes) {
        error = limit;
        return std::nullopt;
    }
    std::string bytes;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        ssize_t const got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxInputBytes) {
            error = limit + (S_ISREG(st.st_mode) ? "" : " (stopped there)");
            return std::nullopt;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

bool utf8_terminal() {
    for (char const* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        char const* v = std::getenv(name);
        if (v && *v) {
            std::string l = v;
            for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos;
        }
    }
    return false;
}

bool write_output(std::string const& path, std::string const& bytes, std::string& error, bool binary = false) {
    if (path == "-") {
        if (binary && isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal: name a file, or send it into a pipe or a file";
            return false;
        }
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        if (!std::cout) error = "cannot write to standard output";
        return static_cast<bool>(std::cout);
    }
    return device::write_file_atomically(path, bytes, error);
}

// Reads the record file at `path`, or a new one when it does not exist.
std::optional<RecordFile> load_records(std::string const& path, FileKind kind, bool may_be_missing,
                                       std::string const& tag, std::string& error) {
    std::error_code ec;
    if (may_be_missing && !std::filesystem::exists(path, ec)) return new_record_file(kind, tag);
    auto bytes = read_file(path, error);
    if (!bytes) return std::nullopt;
    auto file = parse_record_file(*bytes, kind, error);
    if (!file)
        error =
            path + " is not a " + (kind == FileKind::Pictograms ? "pictogram" : "character-set") + " file: " + error;
    return file;
}

// Whose names the captions give keys: the editor's on --model (default a) with the PC layout
// (GLYPHDECK_PC_LAYOUT). Nothing, with the usage error in `error`, for a bad one.
std::optional<CaptionNames> caption_names(Options const& o, std::string& error) {
    CaptionNames names;
    if (o.values.count("model")) {
        std::string const& m = o.values.at("model");
        if (m.size() != 1 || !device::valid_model(m[0])) {
            error = "--model needs a model letter (a..p, v, 0..9, #)";
            return std::nullopt;
        }
        names.model = m[0];
    }
    auto layout = device::pc_layout_from_settings(device::process_env, error);
    if (!layout) return std::nullopt;
    names.layout = *layout;
    return names;
}

// "L0 K104 PF13" for a pictogram (the key's name as the editor gives it on the model with the PC
// layout), "C65 A" for a character.
std::string caption_of(FileKind kind, Record const& r, CaptionNames naming) {
    if (kind == FileKind::CharacterSet) {
        std::string s = "C" + std::to_string(r.second);
        if (r.second > 0x20 && r.second < 0x7F) s += " " + std::string(1, static_cast<char>(r.second));
        return s;
    }
    std::string s = "L" + std::to_string(r.first) + " K" + std::to_string(r.second);
    if (r.second > 0 && r.second < 128) {
        auto legend = device::key_place(naming.model, static_cast<std::uint8_t>(r.second), naming.layout).legend;
        if (!legend.empty()) s += " ";
        // A name is code page 437 (keypad / is the division sign on board types 3 and 4).
        for (unsigned char c : legend)
            if (c < 0x80) s += static_cast<char>(c);
            else if (utf8_terminal()) s += term::cp437_to_utf8(c);
            else s += term::cp437_to_ascii(c);
    }
    return s;
}

// Pictures side by side, as many as fit in 80 columns, each with its caption above.
void draw_records(std::ostream& out, FileKind kind, std::vector<Record const*> const& records, bool large,
                  CaptionNames naming) {
    device::Cells cells = !utf8_terminal() ? device::Cells::Ascii
                          : large          ? device::Cells::HalfBlocks
                                           : device::Cells::Braille;
    std::size_t i = 0;
    while (i < records.size()) {
        std::vector<std::vector<std::string>> pictures;
        std::vector<std::string> captions;
        int used = 0;
        std::size_t end = i;
        int widest = 0;
        while (end < records.size()) {
            auto pixels = device::pixels_of_bitmap(records[end]->data, device::WideTop::Bit7);
            std::string caption = caption_of(kind, *records[end], naming);
            int w = std::max<int>(device::cells_wide(pixels.width, cells),
                                  std::min<int>(static_cast<int>(caption.size()), 12)) +
                    2;
            if (end > i && used + w > 80) break;
            used += w;
            widest = std::max(widest, w);
            pictures.push_back(device::draw_pixels(pixels, cells));
            captions.push_back(caption.substr(0, static_cast<std::size_t>(w - 2)));
            ++end;
        }
        std::vector<int> widths;
        for (std::size_t j = 0; j < pictures.size(); ++j) {
            auto pixels = device::pixels_of_bitmap(records[i + j]->data, device::WideTop::Bit7);
            widths.push_back(
                std::max<int>(device::cells_wide(pixels.width, cells), static_cast<int>(captions[j].size())) + 2);
        }
        std::string line;
        for (std::size_t j = 0; j < captions.size(); ++j)
            line += captions[j] + std::string(static_cast<std::size_t>(widths[j]) - captions[j].size(), ' ');
        out << line << "\n";
        std::size_t rows = 0;
        for (auto const& p : pictures) rows = std::max(rows, p.size());
        for (std::size_t r = 0; r < rows; ++r) {
            line.clear();
            for (std::size_t j = 0; j < pictures.size(); ++j) {
                auto pixels = device::pixels_of_bitmap(records[i + j]->data, device::WideTop::Bit7);
                int cw = device::cells_wide(pixels.width, cells);
                line += r < pictures[j].size() ? pictures[j][r] : std::string(static_cast<std::size_t>(cw), ' ');
                line += std::string(static_cast<std::size_t>(widths[j] - cw), ' ');
            }
            out << line << "\n";
        }
        out << "\n";
        i = end;
    }
}

std::string board_tag(char model) {
    switch (device::board_type(model)) {
        case 2: return "RX2";
        case 3: return "RW1";
        case 4: return "RW2";
        default: return "RX1";
    }
}

std::string board_tag_of_type(int type) {
    static constexpr char const* kTags[] = {"", "RX1", "RX2", "RW1", "RW2"};
    return type >= 1 && type <= 4 ? kTags[type] : "";
}

// The board type (1..4) of a pictogram file's header data: its first three bytes, as the loaders read
// them; 0 for no tag.
int board_type_of_tag(device::Bytes const& data) {
    std::string first(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, data.size())));
    for (int type = 1; type <= 4; ++type)
        if (first == board_tag_of_type(type)) return type;
    return 0;
}

// The model whose keys stand for a board type's: a, 7, f, k (the first model of each type).
char model_of_type(int type) {
    static constexpr char kModels[] = {'a', 'a', '7', 'f', 'k'};
    return kModels[type >= 1 && type <= 4 ? type : 0];
}

bool ask(std::string const& question) {
    std::cout << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y' || answer[0] == 'j' || answer[0] == 'J');
}

int command_import(Options const& o) {
    if (o.positional.size() != 3) return usage_error("import needs IMAGE and FILE");
    std::string const& image_path = o.positional[1];
    std::string const& target = o.positional[2];
    auto kind = kind_of_name(target);
    if (!kind) return usage_error("import: FILE must end in .LCD (pictograms) or .CHR (a character set): " + target);
    bool bad = false;
    auto key = number(o, "key", 1, 127, bad);
    if (bad) return usage_error("--key needs a key number 1..127");
    auto level = number(o, "level", 0, 15, bad);
    if (bad) return usage_error("--level needs a level 0..15");
    auto code = number(o, "code", 0, 255, bad);
    if (bad) return usage_error("--code needs a character code 0..255");
    auto plane = number(o, "plane", 0, 255, bad);
    if (bad) return usage_error("--plane needs a plane 0..255");
    std::optional<int> threshold;
    if (!o.values.count("threshold") || o.values.at("threshold") != "auto") {
        threshold = number(o, "threshold", 0, 256, bad);
        if (bad) return usage_error("--threshold needs a grey level 0..256, or auto");
    }
    if (o.values.count("alpha") && o.values.count("no-alpha"))
        return usage_error("--alpha and --no-alpha exclude each other");
    if (o.values.count("fit") && o.values.count("fill")) return usage_error("--fit and --fill exclude each other");
    std::string naming_error;
    auto const names = caption_names(o, naming_error);
    if (!names) return usage_error(naming_error);
    CaptionNames naming = *names;
    Conversion conversion;
    conversion.fit = o.values.count("fill") ? Fit::Fill : Fit::Fit;
    conversion.invert = o.values.count("invert") != 0;
    if (threshold) conversion.threshold = *threshold;
    conversion.shape = o.values.count("alpha")      ? Shape::Alpha
                       : o.values.count("no-alpha") ? Shape::Grey
                                                    : Shape::Automatic;
    conversion.trim = o.values.count("trim") != 0;
    if (o.values.count("dither")) {
        std::string d = o.values.at("dither");
        if (d == "none" || d == "threshold") conversion.dither = Dither::Threshold;
        else if (d == "floyd-steinberg" || d == "fs") conversion.dither = Dither::FloydSteinberg;
        else if (d == "ordered" || d == "bayer") conversion.dither = Dither::Ordered;
        else return usage_error("--dither takes none, floyd-steinberg or ordered");
    }
    std::optional<int> display;
    if (o.values.count("display")) {
        std::string d = o.values.at("display");
        if (d == "narrow") display = 1;
        else if (d == "wide") display = 2;
        else return usage_error("--display takes narrow or wide");
    }
    std::string tag = o.values.count("tag") ? o.values.at("tag") : board_tag(naming.model);
    if (tag != "RX1" && tag != "RX2" && tag != "RW1" && tag != "RW2")
        return usage_error("--tag takes RX1, RX2, RW1 or RW2");

    Record record;
    if (*kind == FileKind::Pictograms) {
        if (!key || !level) return usage_error("import into a pictogram file needs --key and --level");
        if (code) return usage_error("--code is for a character-set file");
        record.first = *level;
        record.second = *key;
    } else {
        if (!code) return usage_error("import into a character-set file needs --code");
        if (key || level) return usage_error("--key and --level are for a pictogram file");
        record.second = *code;
        if (!display) display = 1;
    }

    std::string error;
    std::error_code missing;
    bool const existed = std::filesystem::exists(target, missing);
    auto file = load_records(target, *kind, true, tag, error);
    if (!file) return failure(error);
    if (*kind == FileKind::Pictograms) {
        // An existing file's board tag says whose keys it holds: the keys are named, and get their
        // displays, as on that board type (a --model of another type is refused).
        Record const* header = nullptr;
        for (auto const& r : file->records)
            if (r.first == 0 && r.second == 0 && header == nullptr) header = &r;
        int const tagged = existed && header != nullptr ? board_type_of_tag(header->data) : 0;
        if (tagged != 0 && o.values.count("model") && device::board_type(naming.model) != tagged)
            return usage_error(target + " is tagged " + board_tag_of_type(tagged) + " (board type " +
                               std::to_string(tagged) + "), but --model=" + std::string(1, naming.model) +
                               " is board type " + std::to_string(device::board_type(naming.model)) +
                               ": name a model of board type " + std::to_string(tagged) + " (" +
                               std::string(1, model_of_type(tagged)) + ") or leave --model out");
        if (tagged != 0 && !o.values.count("model")) naming.model = model_of_type(tagged);
        if (!display) {
            int t = device::display_type(naming.model, static_cast<std::uint8_t>(*key));
            if (t == 0)
                return usage_error("key " + std::to_string(*key) + " has no display on model " +
                                   std::string(1, naming.model) +
                                   " (name another --model, or --display=narrow|wide)");
            display = t;
        }
    }
    record.kind = *display;
    int width = *display == 2 ? 20 : 8, height = *display == 2 ? 8 : 12;

    auto bytes = read_file(image_path, error);
    if (!bytes) return failure(error);
    auto image = read_image(*bytes, error);
    if (!image) return failure((image_path == "-" ? "standard input" : image_path) + ": " + error);
    ConversionReport report;
    device::Pixels pixels = convert(*image, width, height, conversion, &report);
    if (*kind == FileKind::CharacterSet) {
        auto existing = find_character(*file, *code);
        record.first = plane                   ? *plane
                       : existing              ? existing->first
                       : file->records.empty() ? 0
                                               : file->records.front().first;
    }
    record.data = device::bitmap_of_pixels(pixels, device::WideTop::Bit7);

    std::string const shown_name = image_path == "-" ? "standard input" : image_path;
    std::cout << shown_name << " (" << image->width << " x " << image->height;
    if (report.width != image->width || report.height != image->height)
        std::cout << ", " << report.width << " x " << report.height << " trimmed";
    std::cout << ") as " << caption_of(*kind, record, naming) << ", " << width << " x " << height << ":\n";
    std::cout << "  shape from " << (report.alpha ? "the transparency" : "the grey levels") << ", "
              << (report.scaling == ConversionReport::OneToOne ? "pixel for pixel"
                  : report.scaling == ConversionReport::Nearest ? "scaled by the nearest pixel"
                                                                 : "scaled by the area mean");
    if (conversion.dither == Dither::Threshold)
        std::cout << ", dark below " << report.threshold
                  << (conversion.threshold == kAutomaticThreshold && !report.alpha ? " (automatic)" : "");
    else std::cout << ", dithered (" << (conversion.dither == Dither::Ordered ? "ordered" : "Floyd-Steinberg") << ")";
    if (conversion.invert) std::cout << ", inverted";
    std::cout << "\n";
    std::vector<Record const*> one = {&record};
    draw_records(std::cout, *kind, one, true, naming);
    if (o.values.count("dry-run")) {
        std::cout << "nothing written (--dry-run)\n";
        return 0;
    }
    if (!o.values.count("yes") && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
        !ask("Write it into " + target + "?")) {
        std::cout << "nothing written\n";
        return kFailure;
    }
    put_record(*file, record);
    if (!device::write_file_atomically(target, format_record_file(*file), error)) return failure(error);
    std::cout << "written into " << target << "\n";
    return 0;
}

// Whether --key, --level or --code is not a number in its range: a usage error, said before any file
// is read.
bool bad_selection(Options const& o) {
    bool bad = false;
    (void)number(o, "key", 1, 127, bad);
    (void)number(o, "level", 0, 255, bad);
    (void)number(o, "code", 0, 255, bad);
    return bad;
}
constexpr char const* kBadSelection = "--key needs a key number 1..127, --level and --code 0..255";

std::vector<Record const*> select(RecordFile const& file, Options const& o, std::string& error) {
    bool bad = false;
    auto key = number(o, "key", 1, 127, bad);
    auto level = number(o, "level", 0, 255, bad);
    auto code = number(o, "code", 0, 255, bad);
    if (bad) {
        error = "--key, --level and --code need numbers (1..127, 0..255, 0..255)";
        return {};
    }
    std::vector<Record const*> out;
    for (auto const& r : file.records) {
        if (file.kind == FileKind::Pictograms && r.first == 0 && r.second == 0) continue;  // the header record
        if (file.kind == FileKind::Pictograms && ((key && r.second != *key) || (level && r.first != *level)))
            continue;
        if (file.kind == FileKind::CharacterSet && code && r.second != *code) continue;
        out.push_back(&r);
    }
    if (out.empty()) error = (key || level || code) ? "the file has no such record" : "the file has no records";
    return out;
}

int command_export(Options const& o) {
    if (o.positional.size() != 3) return usage_error("export needs FILE and PNG");
    auto kind = kind_of_name(o.positional[1]);
    if (!kind) return usage_error("export: FILE must end in .LCD or .CHR: " + o.positional[1]);
    bool bad = false;
    ExportLayout layout;
    if (auto s = number(o, "scale", 1, 64, bad)) layout.scale = *s;
    if (auto c = number(o, "columns", 1, 64, bad)) layout.columns = *c;
    if (bad) return usage_error("--scale needs 1..64, --columns 1..64");
    if (bad_selection(o)) return usage_error(kBadSelection);
    std::string error;
    auto const names = caption_names(o, error);
    if (!names) return usage_error(error);
    auto file = load_records(o.positional[1], *kind, false, "", error);
    if (!file) return failure(error);
    auto records = select(*file, o, error);
    if (records.empty()) return failure(o.positional[1] + ": " + error);
    if (!write_output(o.positional[2], export_png(*kind, records, layout, *names), error, true))
        return failure(error);
    return 0;
}

int command_show(Options const& o) {
    if (o.positional.size() != 2) return usage_error("show needs FILE");
    auto kind = kind_of_name(o.positional[1]);
    if (!kind) return usage_error("show: FILE must end in .LCD or .CHR: " + o.positional[1]);
    if (bad_selection(o)) return usage_error(kBadSelection);
    std::string error;
    auto const names = caption_names(o, error);
    if (!names) return usage_error(error);
    auto file = load_records(o.positional[1], *kind, false, "", error);
    if (!file) return failure(error);
    auto records = select(*file, o, error);
    if (records.empty()) return failure(o.positional[1] + ": " + error);
    draw_records(std::cout, *kind, records, o.values.count("large") != 0, *names);
    return 0;
}

// "C65 A" for a code, as the captions have it.
std::string code_name(int code) {
    std::string s = "C" + std::to_string(code);
    std::string_view const shown = term::cp437_to_utf8(static_cast<std::uint8_t>(code));
    if (code > 0x20 && code != 0x7F && utf8_terminal()) s += " " + std::string(shown);
    else if (code > 0x20 && code < 0x7F) s += " " + std::string(1, static_cast<char>(code));
    return s;
}

// Up to 24 codes by their names, and how many more.
std::string code_list(std::vector<int> const& codes) {
    std::string s;
    for (std::size_t i = 0; i < codes.size() && i < 24; ++i) s += (i ? ", " : "") + code_name(codes[i]);
    if (codes.size() > 24) s += " and " + std::to_string(codes.size() - 24) + " more";
    return s;
}

int command_font(Options const& o) {
    if (o.positional.size() != 3) return usage_error("font needs BDF and FILE");
    std::string const& target = o.positional[2];
    auto kind = kind_of_name(target);
    if (kind != FileKind::CharacterSet) return usage_error("font: FILE must end in .CHR: " + target);
    bool bad = false;
    int plane = number(o, "plane", 0, 255, bad).value_or(0);
    if (bad) return usage_error("--plane needs a plane 0..255");
    FontFit how;
    how.baseline = number(o, "baseline", 0, 11, bad);
    if (bad) return usage_error("--baseline needs a cell row 0..11");
    if (o.values.count("crop") && o.values.count("scale")) return usage_error("--crop and --scale exclude each other");
    if (o.values.count("scale")) how.oversize = FontFit::Oversize::Scale;
    bool const dry_run = o.values.count("dry-run") != 0;
    std::string preview = o.values.count("preview") ? o.values.at("preview") : "";
    if (dry_run && preview.empty()) preview = std::filesystem::path(target).replace_extension(".png").string();
    std::error_code ec;
    if (!dry_run && std::filesystem::exists(target, ec) && !o.values.count("force"))
        return failure(target + " exists (use --force to replace it)");
    std::string const source = o.positional[1] == "-" ? "standard input" : o.positional[1];
    std::string error;
    auto text = read_file(o.positional[1], error);
    if (!text) return failure(error);
    auto font = read_bdf(*text, error);
    if (!font) return failure(source + ": " + error);
    FittedFont fitted = fit_font(*font, 8, 12, how);
    if (fitted.cells.empty())
        return failure(source + ": none of its glyphs has a code 0..255 of the character set (" + fitted.mapping + ")");
    std::cout << source << ": " << fitted.cells.size() << " characters (" << fitted.mapping << "), their glyphs "
              << fitted.ink_width << " x " << fitted.ink_height << " pixels, on row " << fitted.baseline
              << " of the 8 x 12 cell\n";
    if (!fitted.moved.empty())
        std::cout << "  " << fitted.moved.size() << " moved off the baseline to fit whole: " << code_list(fitted.moved)
                  << "\n";
    if (!fitted.cut.empty())
        std::cout << "  " << fitted.cut.size() << " larger than the cell, "
                  << (how.oversize == FontFit::Oversize::Scale ? "scaled down" : "cropped") << ": "
                  << code_list(fitted.cut) << "\n";
    RecordFile const file = character_set_file(fitted, plane);
    if (!preview.empty()) {
        std::vector<Record const*> all;
        for (auto const& r : file.records) all.push_back(&r);
        ExportLayout layout;
        layout.scale = 3;
        layout.columns = 16;
        if (!write_output(preview, export_png(FileKind::CharacterSet, all, layout), error, true))
            return failure(error);
        if (preview != "-") std::cout << "preview sheet written into " << preview << "\n";
    }
    // No glyph with ink, or more than half of those with ink giving empty cells: the font does not suit
    // the cell.
    if (fitted.with_ink == 0)
        return failure(source + ": its glyphs have no dark pixels; " + target + " is not written");
    if (fitted.blank * 2 > fitted.with_ink)
        return failure(source + ": " + std::to_string(fitted.blank) + " of its " + std::to_string(fitted.with_ink) +
                       " glyphs come out as empty cells; " + target + " is not written");
    if (dry_run) {
        std::cout << "nothing written into " << target << " (--dry-run)\n";
        return 0;
    }
    if (!device::write_file_atomically(target, format_record_file(file), error)) return failure(error);
    std::cout << fitted.cells.size() << " characters written into " << target << "\n";
    return 0;
}

}  // namespace

int deckpict_main(std::vector<std::string> args) {
    std::string error;
    auto o = parse(std::move(args), error);
    if (!o) return usage_error(error);
    if (o->values.count("help")) {
        std::cout << kUsage;
        return 0;
    }
    if (o->values.count("version")) {
        std::cout << "deckpict " GLYPHDECK_VERSION_TEXT "\n";
        return 0;
    }
    if (o->positional.empty()) return usage_error("no command given");
    std::string const& command = o->positional[0];
    if (command == "import") return command_import(*o);
    if (command == "export") return command_export(*o);
    if (command == "show") return command_show(*o);
    if (command == "font") return command_font(*o);
    return usage_error("unknown command '" + command + "'");
}

}  // namespace glyph::pict

int main(int argc, char** argv) {
    try {
        return glyph::pict::deckpict_main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (std::exception const& e) {
        std::cerr << "deckpict: " << e.what() << "\n";
        return 1;
    }
}
