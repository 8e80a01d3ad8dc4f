// PNG through libpng's simplified API (libpng manual, "Simplified API": png_image_begin_read_from_memory,
// png_image_finish_read); the netpbm formats as netpbm's pbm(5), pgm(5), ppm(5) describe them:
// a magic P1..P6, white-space separated width, height and (not for P1/P4) maxval, comments from '#' to
// the line end, then ASCII samples (P1-P3) or, after one white-space byte, binary ones (P4-P6, 1 or 2
// bytes a sample, most significant first; P4 rows padded to a byte, 1 is black).
//
// Floyd-Steinberg error diffusion: 7/16 right, 3/16 down-left, 5/16 down, 1/16 down-right. Ordered
// dithering: the 4 x 4 Bayer matrix.
#include "image/image.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace glyph::image {

namespace {

// Returns true to refuse, with the reason in error. Both readers call it before they allocate
// pixels, so past it each side is 1..4096: it fits an int, and width times height is at most
// 16,777,216. The 64-bit parameters take any header value unchanged.
bool too_large(std::uint64_t w, std::uint64_t h, std::string& error) {
    if (w == 0 || h == 0) {
        error = "the image has no pixels";
        return true;
    }
    if (w > kMaxSide || h > kMaxSide) {
        error = "the image is " + std::to_string(w) + " x " + std::to_string(h) + " pixels; at most " +
                std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide) + " are taken";
        return true;
    }
    return false;
}

std::optional<Image> read_png(std::string_view bytes, std::string& error) {
    png_image png;
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        error = std::string("not a readable PNG: ") + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    // The begin call has read only the header, so an oversized picture is turned away before the
    // buffer below is allocated.
    if (too_large(png.width, png.height, error)) {
        png_image_free(&png);
        return std::nullopt;
    }
    // Grey with alpha, composed on white below.
    png.format = PNG_FORMAT_GA;
    // PNG_IMAGE_SIZE depends on png.format, so the format has to be set first. Grey with alpha
    // takes two bytes a pixel, grey then alpha.
    std::vector<std::uint8_t> ga(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means tightly packed rows, which the 2 * i indexing below relies on. No
    // background is passed since alpha is kept, and no colour map since the format has none.
    if (!png_image_finish_read(&png, nullptr, ga.data(), 0, nullptr)) {
        error = std::string("the PNG is damaged: ") + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.grey.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (std::size_t i = 0; i < image.grey.size(); ++i) {
        unsigned g = ga[2 * i], a = ga[2 * i + 1];
        // Adding 127 before the division rounds to the nearest level. Black at alpha 128 gives (0
        // + 255 * 127 + 127) / 255 = 127; alpha 0 gives 255 whatever the grey. The result never
        // exceeds 255, so the cast loses nothing.
        image.grey[i] = static_cast<std::uint8_t>((g * a + 255 * (255 - a) + 127) / 255);
    }
    png_image_free(&png);
    return image;
}

// A cursor over the file's bytes, shared by the header and the ASCII rasters. It holds a view
// only, so the bytes must outlive it. Each read leaves pos_ on the first byte it did not use,
// which is how the start of a binary raster is found.
class PnmReader {
public:
    explicit PnmReader(std::string_view b) : b_(b) {}
    // The next white-space separated number of the header (or of an ASCII raster).
    std::optional<std::uint32_t> number() {
        // A comment may be followed by more white space and further comments, so both skips repeat
        // until neither applies.
        for (;;) {
            while (pos_ < b_.size() && std::isspace(static_cast<unsigned char>(b_[pos_]))) ++pos_;
            if (pos_ < b_.size() && b_[pos_] == '#') {
                while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
                continue;
            }
            break;
        }
        // The end of the data and a byte that is no digit, such as a minus sign, both give
        // nothing.
        if (pos_ >= b_.size() || !std::isdigit(static_cast<unsigned char>(b_[pos_]))) return std::nullopt;
        std::uint64_t v = 0;
        while (pos_ < b_.size() && std::isdigit(static_cast<unsigned char>(b_[pos_]))) {
            v = v * 10 + static_cast<std::uint64_t>(b_[pos_++] - '0');
            // Checked after every digit, so v is at most 0xFFFFFFFF before the next multiplication
            // and cannot overflow 64 bits. 4294967295 is accepted, 4294967296 is not.
            if (v > 0xFFFFFFFFu) return std::nullopt;
        }
        return static_cast<std::uint32_t>(v);
    }
    // P1's samples may run together ("0101"): one digit.
    std::optional<int> bit() {
        while (pos_ < b_.size() && (std::isspace(static_cast<unsigned char>(b_[pos_])) || b_[pos_] == '#')) {
            if (b_[pos_] == '#')
                while (pos_ < b_.size() && b_[pos_] != '\n') ++pos_;
            else ++pos_;
        }
        if (pos_ >= b_.size() || (b_[pos_] != '0' && b_[pos_] != '1')) return std::nullopt;
        return b_[pos_++] - '0';
    }
    // Takes exactly one byte: what follows is binary data, where 0x20 or 0x0A may be a sample, and
    // skipping more would shift the whole raster.
    bool skip_one_space() {
        if (pos_ >= b_.size() || !std::isspace(static_cast<unsigned char>(b_[pos_]))) return false;
        ++pos_;
        return true;
    }
    std::string_view rest() const { return b_.substr(pos_); }
    void advance(std::size_t n) { pos_ += n; }

private:
    std::string_view b_;
    // Starts behind the two magic bytes, which read_image has already checked.
    std::size_t pos_ = 2;
};

// Relies on read_image for at least two bytes and a kind of 1 to 6. The header numbers must be
// read in file order, as each call moves the same cursor.
std::optional<Image> read_pnm(std::string_view bytes, std::string& error) {
    char kind = bytes[1];
    PnmReader r(bytes);
    auto w = r.number(), h = r.number();
    if (!w || !h) {
        error = "the netpbm header has no width and height";
        return std::nullopt;
    }
    if (too_large(*w, *h, error)) return std::nullopt;
    std::uint32_t maxval = 1;
    // The bitmap kinds have no maxval; asking for one would swallow the first samples of a P1
    // raster.
    if (kind != '1' && kind != '4') {
        auto m = r.number();
        // maxval is a divisor in grey_of, so 0 is refused; 65535 is the most a two-byte sample can
        // hold.
        if (!m || *m == 0 || *m > 65535) {
            error = "the netpbm header has no maxval 1..65535";
            return std::nullopt;
        }
        maxval = *m;
    }
    Image image;
    image.width = static_cast<int>(*w);
    image.height = static_cast<int>(*h);
    std::size_t count = static_cast<std::size_t>(*w) * *h;
    image.grey.resize(count);
    int channels = (kind == '3' || kind == '6') ? 3 : 1;
    // Brings samples of 0..maxval to 0..255: with maxval 15, a 7 becomes 7 * 255 / 15 = 119.
    // Colour is first weighted to one brightness, so pure red at maxval 255 gives 76. With one
    // channel only s[0] is read, so the rest of the array may stay unset.
    auto grey_of = [&](std::uint32_t const* s) {
        double v = channels == 3 ? 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2] : s[0];
        return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0 / maxval), 0L, 255L));
    };
    auto short_file = [&] {
        error = "the netpbm file is cut short";
        return std::nullopt;
    };
    if (kind == '1') {
        for (auto& g : image.grey) {
            auto b = r.bit();
            if (!b) return short_file();
            g = *b ? 0 : 255;
        }
        return image;
    }
    if (kind == '2' || kind == '3') {
        for (auto& g : image.grey) {
            std::uint32_t s[3];
            for (int c = 0; c < channels; ++c) {
                auto v = r.number();
                if (!v) return short_file();
                // A sample above maxval counts as full white or full colour.
                s[c] = std::min(*v, maxval);
            }
            g = grey_of(s);
        }
        return image;
    }
    if (!r.skip_one_space()) return short_file();
    std::string_view raster = r.rest();
    if (kind == '4') {
        // A row 10 pixels wide takes (10 + 7) / 8 = 2 bytes, and its last 6 bits are never looked
        // at. Pixel 9 is in byte 1, shifted down by 7 - 1 = 6, since the leftmost pixel is the top
        // bit.
        std::size_t row_bytes = (*w + 7) / 8;
        if (raster.size() < row_bytes * *h) return short_file();
        for (std::uint32_t y = 0; y < *h; ++y)
            for (std::uint32_t x = 0; x < *w; ++x) {
                bool black = (static_cast<unsigned char>(raster[y * row_bytes + x / 8]) >> (7 - x % 8)) & 1;
                image.grey[y * *w + x] = black ? 0 : 255;
            }
        return image;
    }
    std::size_t sample_bytes = maxval > 255 ? 2 : 1;
    // The loop below indexes the raster without checks, so this test must come first. It counts
    // whole pixels: a 2 x 2 P6 with 11 one-byte samples holds 11 / 3 = 3, fewer than 4. Bytes
    // beyond the raster are ignored.
    if (raster.size() / sample_bytes / static_cast<std::size_t>(channels) < count) return short_file();
    std::size_t at = 0;
    for (auto& g : image.grey) {
        std::uint32_t s[3];
        for (int c = 0; c < channels; ++c) {
            std::uint32_t v = static_cast<unsigned char>(raster[at++]);
            if (sample_bytes == 2) v = (v << 8) | static_cast<unsigned char>(raster[at++]);
            s[c] = std::min(v, maxval);
        }
        g = grey_of(s);
    }
    return image;
}

}  // namespace

// The leading bytes alone choose the reader. Each length test guards the bytes compared after it.
std::optional<Image> read_image(std::string_view bytes, std::string& error) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return read_png(bytes, error);
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') return read_pnm(bytes, error);
    error = "not an image deckpict reads (PNG, or netpbm P1..P6)";
    return std::nullopt;
}

// Works backwards from each target pixel to the source area it covers, so no target pixel is
// missed whether the image shrinks or grows. The source sides are divisors and must not be 0. The
// target starts white, and pixels the image does not reach stay so.
Image scale_to(Image const& image, int width, int height, Fit fit) {
    Image out;
    out.width = width;
    out.height = height;
    out.grey.assign(static_cast<std::size_t>(width * height), 255);
    double sx = static_cast<double>(width) / image.width, sy = static_cast<double>(height) / image.height;
    // A 200 x 100 image on 64 x 64 has sx 0.32 and sy 0.64. Fit takes 0.32, giving 64 x 32 with 16
    // white rows above and below; Fill takes 0.64, giving 128 x 64 with 32 columns cut from each
    // side.
    double s = fit == Fit::Fit ? std::min(sx, sy) : std::max(sx, sy);
    // The scaled image's size and where its corner falls on the target (negative: cropped).
    double sw = image.width * s, sh = image.height * s;
    double ox = (width - sw) / 2.0, oy = (height - sh) / 2.0;
    for (int ty = 0; ty < height; ++ty)
        for (int tx = 0; tx < width; ++tx) {
            // The source rectangle under this target pixel, clipped to the image.
            double x0 = (tx - ox) / s, x1 = (tx + 1 - ox) / s, y0 = (ty - oy) / s, y1 = (ty + 1 - oy) / s;
            double cx0 = std::max(0.0, x0), cx1 = std::min<double>(image.width, x1);
            double cy0 = std::max(0.0, y0), cy1 = std::min<double>(image.height, y1);
            // Taken from the unclipped rectangle, so a pixel half over the edge is averaged with
            // half white.
            double full = (x1 - x0) * (y1 - y0);
            if (cx1 <= cx0 || cy1 <= cy0) continue;  // padding: white
            double sum = 0, covered = 0;
            // Each source pixel counts by its overlap with the rectangle: columns 1.5 to 3.5 weigh
            // pixels 1, 2 and 3 by 0.5, 1 and 0.5. The clipped start is never negative, so the
            // cast rounds down.
            for (int y = static_cast<int>(cy0); y < cy1; ++y) {
                double hy = std::min<double>(y + 1, cy1) - std::max<double>(y, cy0);
                for (int x = static_cast<int>(cx0); x < cx1; ++x) {
                    double wx = std::min<double>(x + 1, cx1) - std::max<double>(x, cx0);
                    sum += image.at(x, y) * wx * hy;
                    covered += wx * hy;
                }
            }
            // The part of the pixel outside the image is white padding.
            double v = (sum + 255.0 * (full - covered)) / full;
            out.grey[static_cast<std::size_t>(ty * width + tx)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    return out;
}

Bits bits_of(Image const& grey, Conversion const& c) {
    Bits p;
    p.width = grey.width;
    p.height = grey.height;
    p.dark.assign(static_cast<std::size_t>(grey.width) * static_cast<std::size_t>(grey.height), false);
    auto set = [&](int x, int y, bool on) { p.dark[static_cast<std::size_t>(y * grey.width + x)] = on; };
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    if (c.dither == Dither::FloydSteinberg) {
        // A working copy in doubles, because passed-on error makes levels fractional and can push
        // them below 0 or above 255.
        std::vector<double> v(grey.grey.begin(), grey.grey.end());
        auto at = [&](int x, int y) -> double& { return v[static_cast<std::size_t>(y * grey.width + x)]; };
        for (int y = 0; y < grey.height; ++y)
            for (int x = 0; x < grey.width; ++x) {
                double old = at(x, y);
                bool dark = old < c.threshold;
                // Measured against the uninverted choice, so invert yields the exact complement of
                // the same pattern. A level of 100 at threshold 128 turns dark with error 100:
                // 43.75 goes right, 18.75 down-left, 31.25 down and 6.25 down-right.
                double err = old - (dark ? 0.0 : 255.0);
                set(x, y, dark != c.invert);
                // Error goes only to pixels the scan has yet to visit; shares that would fall
                // outside the image are dropped.
                if (x + 1 < grey.width) at(x + 1, y) += err * 7 / 16;
                if (y + 1 < grey.height) {
                    if (x > 0) at(x - 1, y + 1) += err * 3 / 16;
                    at(x, y + 1) += err * 5 / 16;
                    if (x + 1 < grey.width) at(x + 1, y + 1) += err * 1 / 16;
                }
            }
        return p;
    }
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x) {
            // The ordered test is g / 255 < (b + 0.5) / 16 multiplied out to stay in integers.
            // Level 128 gives 4096 < (2b + 1) * 255, true for b of 8 and up, so half of each 4 x 4
            // tile is dark. Level 0 is dark everywhere and 255 nowhere; c.threshold plays no part
            // in this mode.
            int g = grey.at(x, y);
            // Ordered: the matrix entry b stands for the level (b + 0.5) / 16 of white.
            bool dark = c.dither == Dither::Ordered ? g * 32 < (2 * kBayer[y % 4][x % 4] + 1) * 255 : g < c.threshold;
            set(x, y, dark != c.invert);
        }
    return p;
}

// Scaling comes first so that dithering works on the display's own pixels. The white padding goes
// through the conversion too, so with plain thresholding at 128 it comes out dark when invert is
// set.
Bits fitted_bits(Image const& image, int width, int height, Conversion const& conversion) {
    return bits_of(scale_to(image, width, height, conversion.fit), conversion);
}

}  // namespace glyph::image
