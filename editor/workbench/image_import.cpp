// An image file into the pictogram matrix. The file is read through the PC's DOS files (the editor's
// drive and directory) and decoded from memory by the shared image code (image/).
#include "editor/workbench/image_import.h"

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
// No message slot is free: "File cannot be opened: name, drive?" stands for a file that does not read
// as an image too.
constexpr int kMessageNotAnImage = 9;

// The whole file, or nothing when it cannot be opened or is larger than an image file may be.
bool read_whole(Editor& e, std::string const& name, std::string& bytes) {
    pc::FilePtr file(e.pc.open_file(name, pc::FileMode::ReadBinary));
    if (!file) return false;
    bytes.clear();
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        std::size_t const got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        bytes.append(chunk.data(), got);
        if (bytes.size() > image::kMaxFileBytes) return false;
        if (got < chunk.size()) return std::ferror(file.get()) == 0;
    }
}

}  // namespace

ImageImport import_image(Editor& e, int columns, int rows) {
    set_field(e, 6, text(e, 19));
    writestruct(e, 6);
    std::vector<std::string> const patterns(kImagePatterns.begin(), kImagePatterns.end());
    int const chosen = choose_file(e, directory_path(e), patterns);
    set_field(e, 6, "@");
    writestruct(e, 6);
    if (chosen == kNoFiles) return {ImageImport::Cancelled, kMessageNoFile};
    if (chosen == kTooManyFiles) return {ImageImport::Cancelled, kMessageTooMany};
    if (chosen < 0) return {ImageImport::Cancelled, 0};

    std::string bytes;
    if (!read_whole(e, directory_path(e) + e.edit_buffer, bytes)) return {ImageImport::Refused, kMessageNotAnImage};
    std::string error;
    auto const picture = image::read_image(bytes, error);
    if (!picture) return {ImageImport::Refused, kMessageNotAnImage};
    image::Bits const bits = image::fitted_bits(*picture, columns, rows, image::Conversion{});
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            e.pictogram_matrix[static_cast<std::size_t>(r * kMatrixColumns + c)] = bits.at(c, r) ? 1 : 0;
    return {ImageImport::Imported, 0};
}

void show_import_message(Editor& e, ImageImport const& result) {
    if (result.message <= 0) return;
    show_message(e, result.message);
    writestruct(e, 2);
    error_pause(e);
    // Set, not drawn: the message stays on the screen until the field is drawn again.
    show_message(e, 0);
    set_field(e, 6, "@");
    writestruct(e, 6);
}

}  // namespace glyph::editor
