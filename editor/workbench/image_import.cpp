// An image file into the pictogram matrix. The file is read through the PC's DOS files (the editor's
// drive and directory) and decoded from memory by the shared image code (image/).
#include "editor/workbench/image_import.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/shell/field_input.h"
#include "editor/shell/screen.h"
#include "editor/workbench/loading.h"
#include "image/image.h"

namespace glyph::editor {

std::array<char const*, 5> const kImagePatterns = {"*.PNG", "*.PBM", "*.PGM", "*.PPM", "*.PNM"};

namespace {

constexpr int kMessageNoFile = 13;
constexpr int kMessageTooMany = 15;
constexpr int kMessageCannotOpen = 9;  // "File cannot be opened: name, drive?"
constexpr int kHelpLineWidth = 65;
constexpr int kThresholdStep = 8;

enum class Read : std::uint8_t { Done, CannotOpen, TooLarge };

// The whole file, or nothing when it cannot be opened or is larger than an image file may be.
Read read_whole(Editor& e, std::string const& name, std::string& bytes) {
    pc::FilePtr file(e.pc.open_file(name, pc::FileMode::ReadBinary));
    if (!file) return Read::CannotOpen;
    bytes.clear();
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        std::size_t const got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        bytes.append(chunk.data(), got);
        if (bytes.size() > image::kMaxFileBytes) return Read::TooLarge;
        if (got < chunk.size()) return std::ferror(file.get()) == 0 ? Read::Done : Read::CannotOpen;
    }
}

std::string const& wording(Editor const& e, ImportText which) {
    return e.wording.import_texts[static_cast<std::size_t>(which)];
}

std::vector<std::string> split_at_commas(std::string const& all) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        auto const comma = all.find(',', start);
        words.push_back(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return words;
        start = comma + 1;
    }
}

// The words of the options line: threshold, auto, no dither, the two dithers, inverted, fitted,
// filled; the English ones where the entry has fewer.
std::vector<std::string> option_words(Editor const& e) {
    auto words = split_at_commas(wording(e, kImportWords));
    return words.size() >= 8 ? words : split_at_commas(kImportTextDefaults[kImportWords]);
}

// A help line's place under the matrix (where texts 36 and 37 stand), blank-padded to its width.
void help_line(Editor& e, int line, std::string text) {
    auto const anchor = field_position(5);
    text.resize(kHelpLineWidth, ' ');
    curspos(e, anchor.column + 5, anchor.row + 15 + line);
    put_text(e, 0, kHelpLineWidth, text);
}

std::string options_line(Editor const& e, image::Conversion const& c, image::ConversionReport const& report) {
    auto const w = option_words(e);
    std::string line;
    if (c.dither == image::Dither::Threshold) {
        line = w[0] + " " + std::to_string(report.threshold);
        if (c.threshold == image::kAutomaticThreshold) line += " (" + w[1] + ")";
    } else {
        line = c.dither == image::Dither::FloydSteinberg ? w[3] : w[4];
    }
    if (c.dither == image::Dither::Threshold) line += "  " + w[2];
    line += "  " + (c.fit == image::Fit::Fit ? w[6] : w[7]);
    if (c.invert) line += "  " + w[5];
    return line;
}

}  // namespace

ImageImport import_image(Editor& e, int columns, int rows, std::function<void(bool whole)> const& show) {
    set_field(e, 6, text(e, 19));
    writestruct(e, 6);
    std::vector<std::string> const patterns(kImagePatterns.begin(), kImagePatterns.end());
    int const chosen = choose_file(e, directory_path(e), patterns);
    set_field(e, 6, "@");
    writestruct(e, 6);
    if (chosen == kNoFiles) return {ImageImport::Cancelled, kMessageNoFile, {}};
    if (chosen == kTooManyFiles) return {ImageImport::Cancelled, kMessageTooMany, {}};
    if (chosen < 0) return {ImageImport::Cancelled, 0, {}};

    std::string bytes;
    switch (read_whole(e, directory_path(e) + e.edit_buffer, bytes)) {
        case Read::CannotOpen: return {ImageImport::Refused, kMessageCannotOpen, {}};
        case Read::TooLarge: return {ImageImport::Refused, 0, wording(e, kImportTooLarge)};
        case Read::Done: break;
    }
    std::string error;
    image::Refusal refusal = image::Refusal::NotAnImage;
    auto const picture = image::read_image(bytes, error, &refusal);
    if (!picture) {
        ImportText const which = refusal == image::Refusal::TooLarge  ? kImportTooLarge
                                 : refusal == image::Refusal::Damaged ? kImportDamaged
                                                                      : kImportNotAnImage;
        return {ImageImport::Refused, 0, wording(e, which)};
    }

    // The options, with the result in the matrix and on the key after every change; Enter takes it,
    // ESC puts the picture before back.
    auto const before = e.pictogram_matrix;
    image::Conversion c;
    image::ConversionReport report;
    auto apply = [&] {
        image::Bits const bits = image::fitted_bits(*picture, columns, rows, c, &report);
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < columns; ++col)
                e.pictogram_matrix[static_cast<std::size_t>(r * kMatrixColumns + col)] = bits.at(col, r) ? 1 : 0;
    };
    apply();
    show(true);
    for (;;) {
        help_line(e, 0, wording(e, kImportKeys));
        help_line(e, 1, options_line(e, c, report));
        int key = get_key_plain(e);
        if (key == key::kExtended) key = 0x100 + get_key_plain(e);
        int const current = c.threshold == image::kAutomaticThreshold ? report.threshold : c.threshold;
        switch (key) {
            case key::kEnter: return {ImageImport::Imported, 0, {}};
            case key::kEsc:
                e.pictogram_matrix = before;
                show(false);
                return {ImageImport::Cancelled, 0, {}};
            case '+':
            case 0x100 + key::kUp:
                if (c.dither != image::Dither::Threshold) c.dither = image::Dither::Threshold;
                c.threshold = std::min(256, current + kThresholdStep);
                break;
            case '-':
            case 0x100 + key::kDown:
                if (c.dither != image::Dither::Threshold) c.dither = image::Dither::Threshold;
                c.threshold = std::max(0, current - kThresholdStep);
                break;
            case 'a':
            case 'A':
                c.threshold = image::kAutomaticThreshold;
                c.dither = image::Dither::Threshold;
                break;
            case 'd':
            case 'D':
                c.dither = c.dither == image::Dither::Threshold        ? image::Dither::FloydSteinberg
                           : c.dither == image::Dither::FloydSteinberg ? image::Dither::Ordered
                                                                        : image::Dither::Threshold;
                break;
            case 'i':
            case 'I': c.invert = !c.invert; break;
            case 'f':
            case 'F': c.fit = c.fit == image::Fit::Fit ? image::Fit::Fill : image::Fit::Fit; break;
            default: beep(e); continue;
        }
        apply();
        show(false);
    }
}

void show_import_message(Editor& e, ImageImport const& result) {
    if (result.message <= 0 && result.text.empty()) return;
    if (result.message > 0) show_message(e, result.message);
    else set_field(e, 2, result.text);
    writestruct(e, 2);
    error_pause(e);
    // Set, not drawn: the message stays on the screen until the field is drawn again.
    show_message(e, 0);
    set_field(e, 6, "@");
    writestruct(e, 6);
}

}  // namespace glyph::editor
