// The machine's settings read from the environment.
#include "pc/settings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace glyph::pc {

namespace {

// The lowest and highest clock the settings take: below 1 MHz no PC ran, above 100 MHz none of the
// suite's machine classes did; the XT path's timing table ends at "10 MHz and faster".
constexpr double kMinMhz = 1.0, kMaxMhz = 100.0;
constexpr std::uint8_t kColourTextMode = 3, kMonoTextMode = 7;

std::string lower(std::string_view text) {
    std::string result(text);
    for (auto& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string_view value_of(EnvironmentLookup const& lookup, const char* name) {
    const char* value = lookup ? lookup(name) : nullptr;
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

std::string refusal(const char* name, std::string_view value, const char* accepted) {
    return std::string(name) + "=\"" + std::string(value) + "\" is not valid: " + accepted;
}

bool parse_hex_byte(std::string_view text, std::uint8_t& byte) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 2) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    byte = static_cast<std::uint8_t>(value);
    return true;
}

bool parse_mhz(std::string_view text, std::uint32_t& khz) {
    std::string copy(text);
    char* end = nullptr;
    double mhz = std::strtod(copy.c_str(), &end);
    // Only a plain decimal number: no hex, exponents or "inf" from strtod's wider grammar.
    for (char c : copy)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    if (copy.empty() || end != copy.c_str() + copy.size() || !(mhz >= kMinMhz && mhz <= kMaxMhz)) return false;
    khz = static_cast<std::uint32_t>(std::lround(mhz * 1000.0));
    return true;
}

bool parse_mode(std::string_view text, std::uint8_t& mode) {
    std::string copy(text);
    if (copy.empty()) return false;
    char* end = nullptr;
    bool hex = copy.size() > 2 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X');
    for (std::size_t i = hex ? 2 : 0; i < copy.size(); ++i)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(copy[i]))
                  : std::isdigit(static_cast<unsigned char>(copy[i]))))
            return false;
    long value = std::strtol(copy.c_str(), &end, hex ? 16 : 10);
    if (end != copy.c_str() + copy.size() || value < 0 || value > 0xFF) return false;
    mode = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

MachineSettings read_machine_settings(EnvironmentLookup const& lookup) {
    MachineSettings settings;
    MachineConfig& config = settings.config;

    if (auto value = value_of(lookup, "GLYPHDECK_MACHINE"); !value.empty()) {
        if (!parse_hex_byte(value, config.model_byte)) {
            settings.error = refusal("GLYPHDECK_MACHINE", value,
                                     "give the BIOS model byte as two hex digits, e.g. FC (AT), FE (PC/XT), "
                                     "FF (PC), FB (PC/XT), FD (PCjr), FA (Model 30)");
            return settings;
        }
    }
    if (auto value = value_of(lookup, "GLYPHDECK_INTERFACE"); !value.empty()) {
        auto word = lower(value);
        if (word == "xt") {
            config.keyboard_interface = KeyboardInterface::Xt;
        } else if (word == "at") {
            config.keyboard_interface = KeyboardInterface::At;
        } else if (word == "30") {
            config.keyboard_interface = KeyboardInterface::Model30;
        } else {
            settings.error = refusal("GLYPHDECK_INTERFACE", value, "accepted are xt, at and 30");
            return settings;
        }
    }
    if (auto value = value_of(lookup, "GLYPHDECK_MHZ"); !value.empty()) {
        if (!parse_mhz(value, config.clock_khz)) {
            settings.error = refusal("GLYPHDECK_MHZ", value,
                                     "give the processor's clock in MHz, a number from 1 to 100 such as 8 or 4.77");
            return settings;
        }
    }
    if (auto value = value_of(lookup, "GLYPHDECK_PC_LAYOUT"); !value.empty()) {
        auto country = country_from_word(lower(value));
        if (!country) {
            settings.error = refusal("GLYPHDECK_PC_LAYOUT", value, "accepted are us, uk, fr, gr, it, sp, sf and sg");
            return settings;
        }
        config.layout = *country;
    }
    if (auto value = value_of(lookup, "GLYPHDECK_DISPLAY"); !value.empty()) {
        auto word = lower(value);
        if (word == "colour" || word == "color") {
            config.video_mode = kColourTextMode;
        } else if (word == "mono") {
            config.video_mode = kMonoTextMode;
        } else if (!parse_mode(word, config.video_mode)) {
            settings.error =
                refusal("GLYPHDECK_DISPLAY", value,
                        "accepted are colour, mono, or a video mode number from 0 to 255 (e.g. 3, 7, 0x0D)");
            return settings;
        }
    } else if (auto no_color = value_of(lookup, "NO_COLOR"); !no_color.empty()) {
        // no-color.org: a program adds no colour when NO_COLOR is set and not empty. The monochrome
        // adapter's attributes (underline, bold, inverse) are not colour: the screen is drawn with them.
        config.video_mode = kMonoTextMode;
    }
    return settings;
}

}  // namespace glyph::pc
