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
#include <array>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace glyph::image {

namespace {

// ITU-R BT.601 luma of the stored samples, on 0..255.
unsigned luma(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t maxval) {
    // The weights sum to 1, so equal channels keep their level and only the range changes: 7 of
    // maxval 15 gives 7 * 255 / 15 = 119. maxval must not be 0; the callers pass 255 or a header
    // value already checked to be 1..65535.
    double const v = (0.299 * r + 0.587 * g + 0.114 * b) * 255.0 / maxval;
    return static_cast<unsigned>(std::clamp(std::lround(v), 0L, 255L));
}

// Returns true when the size is refused. Only the oversize case sets why; an image without pixels
// keeps the Damaged that read_image starts with. Both readers call this before they size a pixel
// buffer, so a header cannot ask for an unbounded one.
bool too_large(std::uint64_t w, std::uint64_t h, std::string& error, Refusal& why) {
    if (w == 0 || h == 0) {
        error = "the image has no pixels";
        return true;
    }
    if (w > kMaxSide || h > kMaxSide) {
        why = Refusal::TooLarge;
        error = "the image is " + std::to_string(w) + " x " + std::to_string(h) + " pixels; at most " +
                std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide) + " are taken";
        return true;
    }
    return false;
}

std::optional<Image> read_png(std::string_view bytes, std::string& error, Refusal& why) {
    png_image png;
    // libpng wants the structure zeroed and the version filled in before the first call. From here
    // each way out, failed or not, goes through png_image_free.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        error = std::string("not a readable PNG: ") + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    // Only the header has been read at this point, so an oversized picture is turned away before
    // its pixels are decoded.
    if (too_large(png.width, png.height, error, why)) {
        png_image_free(&png);
        return std::nullopt;
    }
    // Colour with alpha, 8 bits a sample. A 16-bit file's samples are taken as sRGB-encoded, as a PNG
    // file stores them unless a gAMA chunk says otherwise: without this flag libpng takes 16-bit samples
    // as linear and the picture reads too light.
    png.format = PNG_FORMAT_RGBA;
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    // PNG_IMAGE_SIZE depends on the format, so it is taken after png.format is set: four bytes a
    // pixel here. The row stride of 0 below means rows packed without gaps, which the 4 * i
    // indexing relies on.
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        error = std::string("the PNG is damaged: ") + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    std::size_t const count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    image.grey.resize(count);
    image.alpha.resize(count);
    bool opaque = true;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t const* p = &rgba[4 * i];
        unsigned const g = luma(p[0], p[1], p[2], 255), a = p[3];
        // The grey is laid over white, and 127 makes the integer division round to nearest. Black
        // at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127; at alpha 0 any colour becomes 255,
        // and at alpha 255 the grey is unchanged.
        image.grey[i] = static_cast<std::uint8_t>((g * a + 255 * (255 - a) + 127) / 255);
        image.alpha[i] = static_cast<std::uint8_t>(a);
        opaque = opaque && a == 255;
    }
    // An alpha plane of nothing but 255 describes no shape, so it is dropped and the picture
    // counts as a plain grey one.
    if (opaque) image.alpha.clear();
    png_image_free(&png);
    return image;
}

// A cursor over the file's bytes that starts behind the two-byte magic, so the input must hold at
// least two bytes. It keeps only a view: the bytes have to outlive the reader. Each read moves the
// cursor, so the calls must follow the order of the file.
class PnmReader {
public:
    explicit PnmReader(std::string_view b) : b_(b) {}
    // The next white-space separated number of the header (or of an ASCII raster).
    std::optional<std::uint32_t> number() {
        // Goes round again after a comment, because blanks or another comment may follow it. The
        // line end that stops a comment is left for the next round to skip as white space.
        for (;;) {
            while (pos_ < b_.size() && std::isspace(static_cast<unsigned char>(b_[pos_]))) ++pos_;
            if (pos_ < b_.size() && b_[pos_] == '#') {
                while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
                continue;
            }
            break;
        }
        // The end of the data, a sign or a letter all give no number. The cast matters: the ctype
        // functions are undefined for negative char values.
        if (pos_ >= b_.size() || !std::isdigit(static_cast<unsigned char>(b_[pos_]))) return std::nullopt;
        std::uint64_t v = 0;
        while (pos_ < b_.size() && std::isdigit(static_cast<unsigned char>(b_[pos_]))) {
            v = v * 10 + static_cast<std::uint64_t>(b_[pos_++] - '0');
            // Tested after each digit, so v is at most 32 bits wide before the next multiplication
            // and the 64-bit value cannot wrap, however long the run of digits.
            if (v > 0xFFFFFFFFu) return std::nullopt;
        }
        // The cursor now stands directly behind the last digit, which is where skip_one_space
        // expects it before a binary raster.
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
    // Takes exactly one byte. A binary raster may begin with a sample whose value happens to be a
    // blank or a line feed, and skipping more would shift all the samples after it.
    bool skip_one_space() {
        if (pos_ >= b_.size() || !std::isspace(static_cast<unsigned char>(b_[pos_]))) return false;
        ++pos_;
        return true;
    }
    std::string_view rest() const { return b_.substr(pos_); }
    void advance(std::size_t n) { pos_ += n; }

private:
    std::string_view b_;
    std::size_t pos_ = 2;
};

std::optional<Image> read_pnm(std::string_view bytes, std::string& error, Refusal& why) {
    char kind = bytes[1];
    PnmReader r(bytes);
    // The declarators are initialised from left to right, so the width is read before the height.
    auto w = r.number(), h = r.number();
    if (!w || !h) {
        error = "the netpbm header has no width and height";
        return std::nullopt;
    }
    if (too_large(*w, *h, error, why)) return std::nullopt;
    std::uint32_t maxval = 1;
    // P1 and P4 carry no maxval; asking for one would swallow the first samples of a P1 raster.
    if (kind != '1' && kind != '4') {
        auto m = r.number();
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
    // A single channel is passed as all three colours, which makes luma a plain rescaling from
    // maxval to 255.
    auto grey_of = [&](std::uint32_t const* s) {
        return static_cast<std::uint8_t>(channels == 3 ? luma(s[0], s[1], s[2], maxval) : luma(s[0], s[0], s[0], maxval));
    };
    // Gives nullopt, which converts to the function's return type, so each check can set the
    // message and leave in one statement.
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
                // A sample above maxval counts as full white instead of pushing the level past the
                // range: 20 with maxval 15 is read as 15.
                s[c] = std::min(*v, maxval);
            }
            g = grey_of(s);
        }
        return image;
    }
    if (!r.skip_one_space()) return short_file();
    std::string_view raster = r.rest();
    if (kind == '4') {
        // Rounded up to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes a row. The length test
        // that follows keeps the indexing below inside the raster.
        std::size_t row_bytes = (*w + 7) / 8;
        if (raster.size() < row_bytes * *h) return short_file();
        for (std::uint32_t y = 0; y < *h; ++y)
            for (std::uint32_t x = 0; x < *w; ++x) {
                // The leftmost pixel is the highest bit. Pixel x = 10 lies in byte 1 of its row,
                // shifted right by 7 - 2 = 5.
                bool black = (static_cast<unsigned char>(raster[y * row_bytes + x / 8]) >> (7 - x % 8)) & 1;
                image.grey[y * *w + x] = black ? 0 : 255;
            }
        return image;
    }
    std::size_t sample_bytes = maxval > 255 ? 2 : 1;
    // Dividing the length avoids multiplying up the needed size. A 2 x 2 P6 with one-byte samples
    // needs 12 bytes; 11 / 1 / 3 = 3 is less than 4 pixels, so it is refused. Surplus bytes are
    // ignored.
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

// The format is chosen by the leading bytes alone. On failure error holds the message and refusal,
// if given, the kind; on success error is empty and refusal is left untouched.
std::optional<Image> read_image(std::string_view bytes, std::string& error, Refusal* refusal) {
    std::optional<Image> image;
    error.clear();
    Refusal why = Refusal::Damaged;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) image = read_png(bytes, error, why);
    else if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') image = read_pnm(bytes, error, why);
    else {
        error = "not an image deckpict reads (PNG, or netpbm P1..P6)";
        why = Refusal::NotAnImage;
    }
    if (!image && refusal) *refusal = why;
    return image;
}

namespace {

// Decides in scale_impl whether a picture is sampled by nearest pixel, since averaging would put
// greys along the edges of pure black and white.
bool is_bilevel(Image const& image) {
    return std::all_of(image.grey.begin(), image.grey.end(), [](std::uint8_t g) { return g == 0 || g == 255; });
}

// Starts from an all-white target, and each path writes only the pixels the picture reaches, so
// whatever is skipped stays as padding. report may be null.
Image scale_impl(Image const& image, int width, int height, Fit fit, ConversionReport* report,
                 Resampling resampling = Resampling::Automatic) {
    Image out;
    out.width = width;
    out.height = height;
    out.grey.assign(static_cast<std::size_t>(width * height), 255);
    // Under Fit::Fit a small picture is not enlarged. An odd remainder goes to the right and
    // bottom: width 5 on 8 starts at column 1 and leaves 2 columns after it.
    if (fit == Fit::Fit && image.width <= width && image.height <= height) {
        // It fits as it is: pixel for pixel, centred.
        int const ox = (width - image.width) / 2, oy = (height - image.height) / 2;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                out.grey[static_cast<std::size_t>((y + oy) * width + x + ox)] = image.at(x, y);
        if (report) report->scaling = ConversionReport::OneToOne;
        return out;
    }
    double sx = static_cast<double>(width) / image.width, sy = static_cast<double>(height) / image.height;
    // The smaller factor shows the whole picture, the larger covers the whole target. For 200 x
    // 100 on 100 x 100, Fit::Fit takes 0.5 and pads 25 rows above and below; otherwise the factor
    // is 1, ox is -50 and 50 columns are cut from each side.
    double s = fit == Fit::Fit ? std::min(sx, sy) : std::max(sx, sy);
    // The scaled image's size and where its corner falls on the target (negative: cropped).
    double sw = image.width * s, sh = image.height * s;
    double ox = (width - sw) / 2.0, oy = (height - sh) / 2.0;
    bool const nearest = resampling == Resampling::Automatic && is_bilevel(image);
    if (report) report->scaling = nearest ? ConversionReport::Nearest : ConversionReport::AreaMean;
    for (int ty = 0; ty < height; ++ty)
        for (int tx = 0; tx < width; ++tx) {
            // The source rectangle under this target pixel, clipped to the image.
            double x0 = (tx - ox) / s, x1 = (tx + 1 - ox) / s, y0 = (ty - oy) / s, y1 = (ty + 1 - oy) / s;
            if (nearest) {
                // The source pixel under the target pixel's centre is copied unchanged; a centre
                // outside the image leaves the white padding.
                double const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                if (cx >= 0 && cy >= 0 && cx < image.width && cy < image.height)
                    out.grey[static_cast<std::size_t>(ty * width + tx)] =
                        image.at(static_cast<int>(cx), static_cast<int>(cy));
                continue;
            }
            double cx0 = std::max(0.0, x0), cx1 = std::min<double>(image.width, x1);
            double cy0 = std::max(0.0, y0), cy1 = std::min<double>(image.height, y1);
            // The area before clipping, so a pixel partly off the image can be blended with white.
            // With full = 4 and only 2 covered by black, the result is 255 * 2 / 4 = 127.5,
            // rounded to 128.
            double full = (x1 - x0) * (y1 - y0);
            if (cx1 <= cx0 || cy1 <= cy0) continue;  // padding: white
            double sum = 0, covered = 0;
            // Each source pixel counts by the area it shares with the rectangle: a span of 1.5 to
            // 3.0 takes half of column 1 and all of column 2. The clipped start is not negative,
            // so the cast rounds down, and the strict comparison keeps the index inside the image.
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

}  // namespace

Image scale_to(Image const& image, int width, int height, Fit fit, Resampling resampling) {
    return scale_impl(image, width, height, fit, nullptr, resampling);
}

// Returns t such that levels below t are dark. An empty image, a single level or too little
// contrast gives the middle, 128.
int otsu_threshold(Image const& grey) {
    std::array<double, 256> histogram{};
    for (auto g : grey.grey) histogram[g] += 1;
    double const total = static_cast<double>(grey.grey.size());
    if (total == 0) return 128;
    double sum_all = 0;
    for (int i = 0; i < 256; ++i) sum_all += i * histogram[static_cast<std::size_t>(i)];
    // Class 0: levels 0..k. The between-class variance w0 w1 (m0 - m1)^2, compared with a little slack
    // so that equal splits in floating point count as equal.
    double w0 = 0, sum0 = 0, best = 0, spread = 0;
    // The run of neighbouring splits that share the best variance; its middle is used so the
    // threshold lies well between the classes. With only levels 50 and 200, k = 50 to 199 all tie,
    // and (50 + 199) / 2 + 1 = 125.
    int first = -1, last = -1;
    for (int k = 0; k < 255; ++k) {
        w0 += histogram[static_cast<std::size_t>(k)];
        sum0 += k * histogram[static_cast<std::size_t>(k)];
        double const w1 = total - w0;
        // With one class empty there is no mean to divide out. An image of one level never gets
        // past this, so first stays -1.
        if (w0 == 0 || w1 == 0) continue;
        double const m0 = sum0 / w0, m1 = (sum_all - sum0) / w1;
        double const between = w0 * w1 * (m0 - m1) * (m0 - m1);
        if (between > best * (1 + 1e-9)) {
            best = between;
            first = last = k;
            spread = m1 - m0;
        } else if (between >= best * (1 - 1e-9) && last == k - 1) {
            last = k;
        }
    }
    // Levels closer than this are one surface with noise on it, not two.
    constexpr double kLeastContrast = 16;
    if (first < 0 || spread < kLeastContrast) return 128;
    return (first + last) / 2 + 1;  // levels up to k are dark: below k + 1
}

// Makes the grey picture that is to be scaled, either the levels themselves or the shape with
// opaque parts dark (255 - alpha). Shape::Alpha on a picture without alpha gives solid black. The
// result carries no alpha plane of its own.
Image prepared(Image const& image, Conversion const& c, ConversionReport* report) {
    bool const alpha = c.shape == Shape::Alpha || (c.shape == Shape::Automatic && image.has_alpha());
    Image out;
    out.width = image.width;
    out.height = image.height;
    if (alpha) {
        out.grey.resize(image.grey.size());
        for (std::size_t i = 0; i < out.grey.size(); ++i)
            out.grey[i] = static_cast<std::uint8_t>(255 - (image.has_alpha() ? image.alpha[i] : 255));
    } else {
        out.grey = image.grey;
    }
    if (c.trim && !out.grey.empty()) {
        // The top left pixel sets the margin's level, and up to 8 levels of difference still count
        // as margin.
        std::uint8_t const margin = out.grey[0];
        auto plain = [&](int x0, int y0, int x1, int y1) {  // every pixel of the rectangle is margin
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (std::abs(out.at(x, y) - margin) > 8) return false;
            return true;
        };
        // Rows go first, over the full width; columns are then tested only between the remaining
        // rows. On a picture that is all margin both ranges close up, and the test below keeps it
        // whole instead of cutting it to nothing.
        int left = 0, right = out.width, top = 0, bottom = out.height;
        while (top < bottom && plain(0, top, out.width, top + 1)) ++top;
        while (bottom > top && plain(0, bottom - 1, out.width, bottom)) --bottom;
        while (left < right && plain(left, top, left + 1, bottom)) ++left;
        while (right > left && plain(right - 1, top, right, bottom)) --right;
        if (top < bottom && left < right && (left > 0 || top > 0 || right < out.width || bottom < out.height)) {
            Image cut;
            cut.width = right - left;
            cut.height = bottom - top;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) cut.grey.push_back(out.at(x, y));
            out = std::move(cut);
        }
    }
    // The size is the one after trimming, and fitted_bits reads alpha back from here to choose the
    // threshold.
    if (report) {
        report->alpha = alpha;
        report->width = out.width;
        report->height = out.height;
    }
    return out;
}

Bits bits_of(Image const& grey, Conversion const& c) {
    Bits p;
    p.width = grey.width;
    p.height = grey.height;
    p.dark.assign(static_cast<std::size_t>(grey.width) * static_cast<std::size_t>(grey.height), false);
    // No histogram is looked at here: an automatic threshold simply means 128, and fitted_bits
    // settles a better one beforehand.
    int const threshold = c.threshold == kAutomaticThreshold ? 128 : c.threshold;
    auto set = [&](int x, int y, bool on) { p.dark[static_cast<std::size_t>(y * grey.width + x)] = on; };
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    if (c.dither == Dither::FloydSteinberg) {
        // Worked on in floating point, because the diffused error can carry a level below 0 or
        // above 255.
        std::vector<double> v(grey.grey.begin(), grey.grey.end());
        auto at = [&](int x, int y) -> double& { return v[static_cast<std::size_t>(y * grey.width + x)]; };
        for (int y = 0; y < grey.height; ++y)
            for (int x = 0; x < grey.width; ++x) {
                double old = at(x, y);
                bool dark = old < threshold;
                // What the choice got wrong. Level 100 under threshold 128 turns dark with an
                // error of 100, so the right neighbour gains 43.75; level 200 turns light with
                // -55. Inversion is applied only to the stored bit and does not disturb the
                // diffusion.
                double err = old - (dark ? 0.0 : 255.0);
                set(x, y, dark != c.invert);
                // Shares go only to pixels not yet visited, which is why the scan must run left to
                // right and downwards. Shares that would fall outside the image are dropped.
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
            // Ordered dithering ignores the threshold. For entry 8 the test is g * 32 < 17 * 255 =
            // 4335, so 135 is dark and 136 light; over the whole matrix 0 is always dark and 255
            // always light.
            int g = grey.at(x, y);
            // Ordered: the matrix entry b stands for the level (b + 0.5) / 16 of white.
            bool dark = c.dither == Dither::Ordered ? g * 32 < (2 * kBayer[y % 4][x % 4] + 1) * 255 : g < threshold;
            set(x, y, dark != c.invert);
        }
    return p;
}

Bits fitted_bits(Image const& image, int width, int height, Conversion const& conversion,
                 ConversionReport* report) {
    // The alpha flag is needed below even when the caller wants no report, so a local one takes
    // its place.
    ConversionReport local;
    ConversionReport& r = report ? *report : local;
    Image const source = prepared(image, conversion, &r);
    Image const scaled = scale_impl(source, width, height, conversion.fit, &r);
    Conversion c = conversion;
    // The threshold is derived from the scaled picture, as those are the levels it will split.
    // Alpha shapes take 128, about half coverage, and dithering takes 128 too; a threshold given
    // by the caller is kept.
    if (c.threshold == kAutomaticThreshold)
        c.threshold = r.alpha || c.dither != Dither::Threshold ? 128 : otsu_threshold(scaled);
    r.threshold = c.threshold;
    return bits_of(scaled, c);
}

}  // namespace glyph::image
