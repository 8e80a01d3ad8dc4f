// INT 16h functions 00h and 01h: the buffer as the original BIOS's callers see it; 10h and 11h: as stored.
#include "pc/bios/keyboard_service.h"

namespace glyph::pc::bios {

namespace {
constexpr std::uint8_t kEnhancedMarker = 0xE0;
constexpr std::uint8_t kEnhancedAltMarker = 0xF0;
constexpr std::uint8_t kLastStandardScanCode = 0x84;
constexpr std::uint8_t kEnterScanCode = 0x1C, kKeypadSlashScanCode = 0x35;
constexpr std::uint8_t kSlash = '/';
// A ring whose pointers a program set so that the head never meets the tail is still finite: no more
// words than a 64 KiB segment holds are looked at.
constexpr int kMaxWordsLookedAt = 0x8000;
}  // namespace

std::optional<KeystrokeWord> standard_keystroke(KeystrokeWord word) {
    auto scan = static_cast<std::uint8_t>(word >> 8);
    auto character = static_cast<std::uint8_t>(word & 0xFF);
    if (scan == kEnhancedMarker) {
        scan = character == kSlash ? kKeypadSlashScanCode : kEnterScanCode;
        return static_cast<KeystrokeWord>(scan << 8 | character);
    }
    if (scan > kLastStandardScanCode) return std::nullopt;
    if (scan != 0 && character == kEnhancedAltMarker) return std::nullopt;
    if (scan != 0 && character == kEnhancedMarker) return static_cast<KeystrokeWord>(scan << 8);
    return word;
}

std::optional<KeystrokeWord> keyboard_status(KeyboardBuffer& buffer, ReadFunctions functions) {
    if (functions == ReadFunctions::Enhanced) return buffer.peek();
    for (int i = 0; i < kMaxWordsLookedAt; ++i) {
        auto word = buffer.peek();
        if (!word) break;
        if (auto standard = standard_keystroke(*word)) return standard;
        buffer.take();
    }
    return std::nullopt;
}

std::optional<KeystrokeWord> keyboard_read(KeyboardBuffer& buffer, ReadFunctions functions) {
    if (functions == ReadFunctions::Enhanced) return buffer.take();
    for (int i = 0; i < kMaxWordsLookedAt; ++i) {
        auto word = buffer.take();
        if (!word) break;
        if (auto standard = standard_keystroke(*word)) return standard;
    }
    return std::nullopt;
}

}  // namespace glyph::pc::bios
