// The terminal's key sequences decoded into the PC's keystrokes: tables of what each key gives, and a
// small parser for the sequence forms terminals send.
//
// References: xterm's control sequences (invisible-island.net/xterm/ctlseqs/ctlseqs.html, "PC-Style
// Function Keys": CSI 1 ; m A, SS3 P, CSI n ~, modifier parameter m = 1 + Shift 1 + Alt 2 + Ctrl 4),
// the kitty keyboard protocol (sw.kovidgoyal.net/kitty/keyboard-protocol: CSI code:shifted:base ;
// modifiers:event ; text u, event 1 press, 2 repeat, 3 release, functional key codes from 57344 up),
// tmux's key output (xterm forms, Home and End as CSI 1 ~ and CSI 4 ~), rxvt's CSI 7 ~ / 8 ~ and
// CSI 11 ~ .. 14 ~, the Linux console's CSI [ A .. E for F1 to F5; and for what the PC delivers, the
// keystroke-word table of shared/reference/pc-hardware.md.
#include "pc/term/key_decoder.h"

#include <array>
#include <optional>

#include "pc/user_io/user_io.h"
#include "pc/term/cp437.h"

namespace glyph::term {
namespace {

// Modifier bits as both the xterm modifier parameter (minus one) and kitty's modifiers field carry them.
constexpr unsigned kModShift = 1;
constexpr unsigned kModAlt = 2;
constexpr unsigned kModCtrl = 4;
constexpr unsigned kModCapsLock = 64;

// A sequence longer than this is no key; it is dropped rather than buffered without end.
constexpr std::size_t kMaxSequence = 128;

// What a named key gives plain, with Shift, with Ctrl and with Alt, as INT 16h returns it; 0: nothing.
// Source: shared/reference/pc-hardware.md, "keystroke words" (from dosbox-staging bios_keyboard.cpp).
// The terminal's cursor block is the enhanced keyboard's grey keys, not the numeric keypad: with Shift
// they give their plain word (the reference's 4737, 4838 ... are the keypad's Shift digits), and with
// Alt the enhanced keyboard's 9700 .. A300, as INT 16h function 10h returns them (RBIL INT 16,
// function 10h, "enhanced keystrokes").
// clang-format off
constexpr std::array<std::array<std::uint16_t, 4>, 26> kNamedKeyWords = {{
    // plain   Shift   Ctrl    Alt
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
}};

// The VT220 "CSI n ~" key numbers (xterm, tmux, rxvt, the Linux console, kitty).
struct TildeKey { unsigned number; NamedKey key; };
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, NamedKey::Home},     {2, NamedKey::Insert}, {3, NamedKey::Delete}, {4, NamedKey::End},
    {5, NamedKey::PageUp},   {6, NamedKey::PageDown}, {7, NamedKey::Home}, {8, NamedKey::End},
    {11, NamedKey::F1},      {12, NamedKey::F2},    {13, NamedKey::F3},    {14, NamedKey::F4},
    {15, NamedKey::F5},      {17, NamedKey::F6},    {18, NamedKey::F7},    {19, NamedKey::F8},
    {20, NamedKey::F9},      {21, NamedKey::F10},   {23, NamedKey::F11},   {24, NamedKey::F12},
}};

// The final bytes of "CSI 1 ; m X" and "SS3 X" that name a key.
struct LetterKey { char final; NamedKey key; };
constexpr std::array<LetterKey, 10> kLetterKeys = {{
    {'A', NamedKey::Up},  {'B', NamedKey::Down}, {'C', NamedKey::Right}, {'D', NamedKey::Left},
    {'H', NamedKey::Home}, {'F', NamedKey::End}, {'P', NamedKey::F1},    {'Q', NamedKey::F2},
    {'R', NamedKey::F3},  {'S', NamedKey::F4},
}};

// The keypad in application mode (SS3 j .. y, SS3 X): the characters its keys type.
constexpr std::string_view kSs3Keypad = "*+,-./0123456789";  // SS3 j .. y

// kitty's codes for keys without text (sw.kovidgoyal.net/kitty/keyboard-protocol, "Functional key
// definitions").
constexpr unsigned kKittyEscape = 27, kKittyEnter = 13, kKittyTab = 9, kKittyBackspace = 127;
constexpr unsigned kKittyPrivateUseFirst = 57344;
constexpr unsigned kKittyPause = 57362;
constexpr unsigned kKittyKeypad0 = 57399;       // KP_0 .. KP_9 57399 .. 57408
constexpr unsigned kKittyKeypadEnter = 57414;
constexpr unsigned kKittyLeftShift = 57441, kKittyLeftControl = 57442, kKittyLeftAlt = 57443;
constexpr unsigned kKittyRightShift = 57447, kKittyRightControl = 57448, kKittyRightAlt = 57449;
// KP_DECIMAL .. KP_SEPARATOR, 57409 .. 57416 ("KP_ENTER" 57414 stands for Enter).
constexpr std::string_view kKittyKeypadSigns = "./*-+\r=,";
// KP_LEFT .. KP_DELETE, 57417 .. 57426.
constexpr std::array<NamedKey, 10> kKittyKeypadNamed = {
    NamedKey::Left, NamedKey::Right, NamedKey::Up, NamedKey::Down, NamedKey::PageUp,
    NamedKey::PageDown, NamedKey::Home, NamedKey::End, NamedKey::Insert, NamedKey::Delete,
};
// clang-format on

constexpr std::uint8_t kEsc = 0x1B;

bool is_final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_parameter_byte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }

// The numbers of a parameter string: fields separated by ';', sub-fields by ':'. An empty number is 0
// (every number that matters here is 1 or more when present); numbers saturate instead of wrapping.
std::vector<std::vector<unsigned>> parse_parameters(std::string_view params) {
    std::vector<std::vector<unsigned>> fields(1, std::vector<unsigned>(1, 0));
    for (char c : params) {
        if (c == ';') {
            fields.emplace_back(1, 0);
        } else if (c == ':') {
            fields.back().push_back(0);
        } else if (c >= '0' && c <= '9') {
            unsigned& value = fields.back().back();
            value = value > 10'000'000 ? value : value * 10 + static_cast<unsigned>(c - '0');
        }
    }
    return fields;
}

unsigned field(std::vector<std::vector<unsigned>> const& fields, std::size_t index, std::size_t sub = 0) {
    if (index >= fields.size() || sub >= fields[index].size()) return 0;
    return fields[index][sub];
}

// The xterm modifier parameter (1 + bits) as bits; absent or 0 means none.
unsigned modifier_bits(unsigned parameter) { return parameter > 0 ? parameter - 1 : 0; }

std::uint8_t bios_flags_for(unsigned modifiers) {
    std::uint8_t flags = 0;
    if (modifiers & kModShift) flags |= shift_bit::kLeftShift;
    if (modifiers & kModCtrl) flags |= shift_bit::kCtrl;
    if (modifiers & kModAlt) flags |= shift_bit::kAlt;
    return flags;
}

std::uint8_t scan_code_of(std::uint8_t character) {
    return static_cast<std::uint8_t>(pc::us_keystroke_for(character) >> 8);
}

}  // namespace

pc::KeystrokeWord named_key_word(NamedKey key, unsigned modifiers) {
    auto const& row = kNamedKeyWords[static_cast<std::size_t>(key)];
    // The BIOS looks at Alt first, then Ctrl, then Shift (dosbox-staging bios_keyboard.cpp).
    if (modifiers & kModAlt) return row[3];
    if (modifiers & kModCtrl) return row[2];
    if (modifiers & kModShift) return row[1];
    return row[0];
}

pc::KeystrokeWord character_word(std::uint8_t character, unsigned modifiers) {
    if (modifiers & kModAlt) {
        if (character >= 0x80) return character;  // an AltGr character of a national keyboard
        if (character == ' ') return 0x3920;
        std::uint8_t scan = scan_code_of(character);
        // Alt + the digit row gives 7800 .. 8300 (Alt+1 .. Alt+=), every other key its scan code alone.
        if (scan >= 0x02 && scan <= 0x0D) return static_cast<pc::KeystrokeWord>((scan + 0x76) << 8);
        return static_cast<pc::KeystrokeWord>(scan << 8);
    }
    if (modifiers & kModCtrl) {
        std::uint8_t lower = (character >= 'A' && character <= 'Z') ? character + 0x20 : character;
        if (lower >= 'a' && lower <= 'z')
            return static_cast<pc::KeystrokeWord>(scan_code_of(lower) << 8 | (lower & 0x1F));
        switch (character) {
            case '[':
            case '{': return 0x1A1B;
            case ']':
            case '}': return 0x1B1D;
            case '\\':
            case '|': return 0x2B1C;
            case '2':
            case '@': return 0x0300;
            case '6':
            case '^': return 0x071E;
            case '-':
            case '_': return 0x0C1F;
            case ' ': return 0x3920;
            default: return 0;
        }
    }
    if (character >= 0x80) return character;
    return pc::us_keystroke_for(character);
}

void KeyDecoder::feed(std::string_view bytes, std::vector<KeyEvent>& out) {
    buffer_.append(bytes);
    std::size_t used = 0;
    while (used < buffer_.size()) {
        std::size_t n = decode_one(std::string_view(buffer_).substr(used), false, out);
        if (n == 0) break;
        used += n;
    }
    buffer_.erase(0, used);
}

void KeyDecoder::expire(std::vector<KeyEvent>& out) {
    std::size_t used = 0;
    while (used < buffer_.size()) used += decode_one(std::string_view(buffer_).substr(used), true, out);
    buffer_.clear();
}

std::size_t KeyDecoder::decode_one(std::string_view bytes, bool final, std::vector<KeyEvent>& out) {
    auto b = static_cast<unsigned char>(bytes[0]);
    if (b == kEsc) return decode_escape(bytes, final, out);
    if (b >= 0x80) return decode_utf8(bytes, final, out);
    switch (b) {
        case 0x03: out.push_back({.kind = KeyEvent::Kind::Break}); break;  // Ctrl-C
        case 0x0D: emit_key(named_key_word(NamedKey::Enter, 0), 0, out); break;
        case 0x0A: emit_key(named_key_word(NamedKey::Enter, kModCtrl), kModCtrl, out); break;  // Ctrl+Enter
        case 0x09: emit_key(named_key_word(NamedKey::Tab, 0), 0, out); break;
        case 0x08:
        case 0x7F: emit_key(named_key_word(NamedKey::Backspace, 0), 0, out); break;
        case 0x00: emit_key(character_word('2', kModCtrl), kModCtrl, out); break;  // Ctrl-@ / Ctrl-Space
        case 0x1C: emit_key(character_word('\\', kModCtrl), kModCtrl, out); break;
        case 0x1D: emit_key(character_word(']', kModCtrl), kModCtrl, out); break;
        case 0x1E: emit_key(character_word('6', kModCtrl), kModCtrl, out); break;
        case 0x1F: emit_key(character_word('-', kModCtrl), kModCtrl, out); break;
        default:
            if (b < 0x20) {
                emit_key(character_word(static_cast<std::uint8_t>('a' + b - 1), kModCtrl), kModCtrl, out);
            } else {
                emit_key(character_word(b, 0), 0, out);
            }
    }
    return 1;
}

std::size_t KeyDecoder::decode_escape(std::string_view bytes, bool final, std::vector<KeyEvent>& out) {
    if (bytes.size() < 2) {
        if (!final) return 0;
        emit_key(named_key_word(NamedKey::Escape, 0), 0, out);
        return 1;
    }
    auto next = static_cast<unsigned char>(bytes[1]);
    if (next == '[') return decode_csi(bytes, final, out);
    if (next == 'O') return decode_ss3(bytes, final, out);
    if (next == kEsc || next >= 0x80 || next == 0x03) {
        // ESC before another ESC, a non-ASCII character or Ctrl-C: the Esc key, then that on its own.
        emit_key(named_key_word(NamedKey::Escape, 0), 0, out);
        return 1;
    }
    // ESC and a key typed together: the terminal's Meta prefix, Alt held with that key.
    switch (next) {
        case 0x0D: emit_key(named_key_word(NamedKey::Enter, kModAlt), kModAlt, out); break;
        case 0x09: emit_key(named_key_word(NamedKey::Tab, kModAlt), kModAlt, out); break;
        case 0x08:
        case 0x7F: emit_key(named_key_word(NamedKey::Backspace, kModAlt), kModAlt, out); break;
        default:
            if (next < 0x20) {
                auto letter = static_cast<std::uint8_t>(next == 0 ? '2' : 'a' + next - 1);
                if (next >= 0x1C) letter = static_cast<std::uint8_t>("\\]6-"[next - 0x1C]);
                emit_key(character_word(letter, kModAlt | kModCtrl), kModAlt | kModCtrl, out);
            } else {
                emit_key(character_word(next, kModAlt), kModAlt, out);
            }
    }
    return 2;
}

std::size_t KeyDecoder::decode_csi(std::string_view bytes, bool final, std::vector<KeyEvent>& out) {
    // The Linux console's F1 .. F5: CSI [ A .. CSI [ E.
    if (bytes.size() >= 3 && bytes[2] == '[') {
        if (bytes.size() < 4) {
            if (final) goto unfinished;
            return 0;
        }
        if (bytes[3] >= 'A' && bytes[3] <= 'E') {
            emit_key(named_key_word(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + bytes[3] - 'A'), 0), 0,
                     out);
        } else {
            ++ignored_;
        }
        return 4;
    }
    {
        std::size_t i = 2;
        char marker = 0;
        if (i < bytes.size() && (bytes[i] == '?' || bytes[i] == '>' || bytes[i] == '<' || bytes[i] == '=')) {
            marker = bytes[i];
            ++i;
        }
        std::size_t params_begin = i;
        while (i < bytes.size() && is_parameter_byte(static_cast<unsigned char>(bytes[i]))) ++i;
        std::size_t params_end = i;
        while (i < bytes.size() && is_intermediate_byte(static_cast<unsigned char>(bytes[i]))) ++i;
        bool has_intermediates = i > params_end;
        if (i >= bytes.size()) {
            if (bytes.size() >= kMaxSequence) {
                ++ignored_;
                return bytes.size();
            }
            if (final) goto unfinished;
            return 0;
        }
        auto last = static_cast<unsigned char>(bytes[i]);
        if (!is_final_byte(last)) {
            // Not a sequence after all (a control code inside it): drop what came before that byte.
            ++ignored_;
            return i;
        }
        std::size_t length = i + 1;
        auto fields = parse_parameters(bytes.substr(params_begin, params_end - params_begin));

        if (marker == '?' && last == 'u') {
            out.push_back({.kind = KeyEvent::Kind::KittyFlags, .reply = field(fields, 0)});
            return length;
        }
        if (marker == '?' && last == 'c') {
            out.push_back({.kind = KeyEvent::Kind::DeviceAttributes});
            return length;
        }
        if (marker != 0 || has_intermediates) {
            ++ignored_;
            return length;
        }
        if (last == 'u') {
            decode_kitty(fields, out);
            return length;
        }
        unsigned modifiers = modifier_bits(field(fields, 1));
        // With kitty's event types, a key's release is reported too; the PC's buffer gets presses only.
        bool released = field(fields, 1, 1) == 3;
        std::optional<NamedKey> key;
        if (last == '~') {
            for (auto const& entry : kTildeKeys)
                if (entry.number == field(fields, 0)) key = entry.key;
        } else if (last == 'Z') {
            key = NamedKey::Tab;  // back tab: Shift-Tab
            modifiers |= kModShift;
        } else {
            for (auto const& entry : kLetterKeys)
                if (entry.final == static_cast<char>(last)) key = entry.key;
        }
        if (!key || released) {
            ++ignored_;  // focus reports, mouse, paste marks, the keypad's centre key, releases
            return length;
        }
        emit_key(named_key_word(*key, modifiers), modifiers, out);
        return length;
    }
unfinished:
    // The terminal never finished the sequence: it was the Esc key, and what follows is typed text.
    emit_key(named_key_word(NamedKey::Escape, 0), 0, out);
    return 1;
}

std::size_t KeyDecoder::decode_ss3(std::string_view bytes, bool final, std::vector<KeyEvent>& out) {
    // SS3 X, or the old form with a modifier digit, SS3 m X.
    std::size_t i = 2;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i < 4) ++i;
    if (i >= bytes.size()) {
        if (!final) return 0;
        emit_key(named_key_word(NamedKey::Escape, 0), 0, out);
        return 1;
    }
    auto last = static_cast<unsigned char>(bytes[i]);
    if (!is_final_byte(last)) {
        ++ignored_;
        return i;
    }
    unsigned modifiers = i > 2 ? modifier_bits(static_cast<unsigned>(bytes[2] - '0')) : 0;
    if (last == 'M') {
        emit_key(named_key_word(NamedKey::Enter, modifiers), modifiers, out);  // keypad Enter
    } else if (last >= 'j' && last <= 'y') {
        emit_key(character_word(static_cast<std::uint8_t>(kSs3Keypad[last - 'j']), 0), 0, out);
    } else if (last == 'X') {
        emit_key(character_word('=', 0), 0, out);
    } else {
        std::optional<NamedKey> key;
        for (auto const& entry : kLetterKeys)
            if (entry.final == static_cast<char>(last)) key = entry.key;
        if (key) {
            emit_key(named_key_word(*key, modifiers), modifiers, out);
        } else {
            ++ignored_;
        }
    }
    return i + 1;
}

std::size_t KeyDecoder::decode_utf8(std::string_view bytes, bool final, std::vector<KeyEvent>& out) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                                                       : 0;
    if (length == 0) {
        ++ignored_;  // a continuation byte or a lead byte UTF-8 never uses
        return 1;
    }
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= bytes.size()) {
            if (final) {
                ++ignored_;
                return k;
            }
            return 0;
        }
        auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0) != 0x80) {
            ++ignored_;
            return k;
        }
        code_point = code_point << 6 | (next & 0x3F);
    }
    constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    auto character = code_point >= kSmallest[length] ? cp437_from_unicode(code_point) : std::nullopt;
    if (character && *character >= 0x20) {
        emit_key(character_word(*character, 0), 0, out);
    } else {
        ++ignored_;  // no such character in code page 437 (or an overlong form)
    }
    return length;
}

void KeyDecoder::decode_kitty(std::vector<std::vector<unsigned>> const& fields, std::vector<KeyEvent>& out) {
    unsigned code = field(fields, 0);
    unsigned shifted = field(fields, 0, 1);
    unsigned base = field(fields, 0, 2);
    unsigned modifiers = modifier_bits(field(fields, 1));
    unsigned event = field(fields, 1, 1);
    bool pressed = event != 3;  // 1 press, 2 repeat, 3 release; absent is a press

    switch (code) {
        case kKittyLeftShift:
        case kKittyRightShift:
        case kKittyLeftControl:
        case kKittyRightControl:
        case kKittyLeftAlt:
        case kKittyRightAlt: modifier_key(code, pressed, out); return;
        default: break;
    }
    if (!pressed) return;
    unsigned key_modifiers = modifiers & (kModShift | kModAlt | kModCtrl);
    unsigned letter = base != 0 ? base : code;
    if ((letter == 'c' || code == kKittyPause) && (modifiers & kModCtrl) && !(modifiers & kModAlt)) {
        out.push_back({.kind = KeyEvent::Kind::Break});
        return;
    }
    std::optional<NamedKey> named;
    switch (code) {
        case kKittyEscape: named = NamedKey::Escape; break;
        case kKittyEnter:
        case kKittyKeypadEnter: named = NamedKey::Enter; break;
        case kKittyTab: named = NamedKey::Tab; break;
        case kKittyBackspace: named = NamedKey::Backspace; break;
        default:
            if (code >= kKittyKeypad0 + 18 && code < kKittyKeypad0 + 28)
                named = kKittyKeypadNamed[code - kKittyKeypad0 - 18];
    }
    if (named) {
        emit_key(named_key_word(*named, key_modifiers), key_modifiers, out);
        return;
    }
    // Keypad digits and signs type their character.
    if (code >= kKittyKeypad0 && code < kKittyKeypad0 + 18) {
        unsigned index = code - kKittyKeypad0;
        letter = index < 10 ? '0' + index : static_cast<unsigned char>(kKittyKeypadSigns[index - 10]);
        code = letter;
        base = 0;
    }
    if (code >= kKittyPrivateUseFirst && code < kKittyPrivateUseFirst + 6400) {
        ++ignored_;  // Caps Lock, Print, media keys and the like: the PC's buffer gets nothing
        return;
    }
    // A key that types: with Ctrl or Alt, the key itself counts (the base layout key when reported);
    // otherwise the text it typed.
    if (key_modifiers & (kModCtrl | kModAlt)) {
        auto character = letter < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(letter))
                                       : cp437_from_unicode(letter);
        pc::KeystrokeWord word = character ? character_word(*character, key_modifiers) : 0;
        emit_key(word, key_modifiers, out);
        return;
    }
    // Shift goes with the character only where the terminal reports the modifier keys themselves;
    // elsewhere a typed character never carries it, as in the terminal's plain text.
    unsigned text_modifiers = modifier_keys_reported_ ? key_modifiers : 0;
    if (fields.size() > 2 && field(fields, 2) != 0) {
        for (unsigned text : fields[2]) {
            auto character = cp437_from_unicode(text);
            if (character && *character >= 0x20) {
                emit_key(character_word(*character, 0), text_modifiers, out);
            } else {
                ++ignored_;
            }
        }
        return;
    }
    unsigned typed = (modifiers & kModShift) && shifted != 0 ? shifted : code;
    if ((modifiers & kModCapsLock) && typed >= 'a' && typed <= 'z') typed -= 0x20;
    if ((modifiers & kModShift) && shifted == 0 && typed >= 'a' && typed <= 'z') typed -= 0x20;
    auto character = cp437_from_unicode(typed);
    if (character && *character >= 0x20) {
        emit_key(character_word(*character, 0), text_modifiers, out);
    } else {
        ++ignored_;
    }
}

void KeyDecoder::emit_key(pc::KeystrokeWord word, unsigned modifiers, std::vector<KeyEvent>& out) {
    if (word == 0) {
        ++ignored_;
        return;
    }
    std::uint8_t wanted = bios_flags_for(modifiers);
    if (modifier_keys_reported_) {
        // The modifier keys' own reports set the state; a key that says otherwise (a release lost to a
        // change of window focus) corrects it, keeping which Shift key was held where it agrees.
        std::uint8_t flags = shift_flags_;
        bool shift = (modifiers & kModShift) != 0;
        if (!shift) flags &= static_cast<std::uint8_t>(~(shift_bit::kLeftShift | shift_bit::kRightShift));
        if (shift && !(flags & (shift_bit::kLeftShift | shift_bit::kRightShift))) flags |= shift_bit::kLeftShift;
        if (!(modifiers & kModCtrl)) left_ctrl_ = right_ctrl_ = false;
        if ((modifiers & kModCtrl) && !left_ctrl_ && !right_ctrl_) left_ctrl_ = true;
        if (!(modifiers & kModAlt)) left_alt_ = right_alt_ = false;
        if ((modifiers & kModAlt) && !left_alt_ && !right_alt_) left_alt_ = true;
        flags = static_cast<std::uint8_t>((flags & (shift_bit::kLeftShift | shift_bit::kRightShift)) |
                                          (left_ctrl_ || right_ctrl_ ? shift_bit::kCtrl : 0) |
                                          (left_alt_ || right_alt_ ? shift_bit::kAlt : 0));
        emit_modifiers(flags, out);
        out.push_back({.kind = KeyEvent::Kind::Keystroke, .word = word});
        return;
    }
    // Modifiers known only with the key: held just for it.
    emit_modifiers(wanted, out);
    out.push_back({.kind = KeyEvent::Kind::Keystroke, .word = word});
    if (shift_flags_ != 0) {
        shift_flags_ = 0;
        out.push_back({.kind = KeyEvent::Kind::Modifiers, .shift_flags = 0, .release_after_key = true});
    }
}

void KeyDecoder::emit_modifiers(std::uint8_t flags, std::vector<KeyEvent>& out) {
    if (flags == shift_flags_) return;
    shift_flags_ = flags;
    out.push_back({.kind = KeyEvent::Kind::Modifiers, .shift_flags = flags});
}

void KeyDecoder::modifier_key(unsigned code, bool pressed, std::vector<KeyEvent>& out) {
    if (!modifier_keys_reported_) {
        ++ignored_;  // without release reports a press would never end
        return;
    }
    std::uint8_t shifts = shift_flags_ & (shift_bit::kLeftShift | shift_bit::kRightShift);
    auto set = [pressed](std::uint8_t bits, std::uint8_t bit) {
        return static_cast<std::uint8_t>(pressed ? bits | bit : bits & ~bit);
    };
    switch (code) {
        case kKittyLeftShift: shifts = set(shifts, shift_bit::kLeftShift); break;
        case kKittyRightShift: shifts = set(shifts, shift_bit::kRightShift); break;
        case kKittyLeftControl: left_ctrl_ = pressed; break;
        case kKittyRightControl: right_ctrl_ = pressed; break;
        case kKittyLeftAlt: left_alt_ = pressed; break;
        case kKittyRightAlt: right_alt_ = pressed; break;
        default: break;
    }
    emit_modifiers(static_cast<std::uint8_t>(shifts | (left_ctrl_ || right_ctrl_ ? shift_bit::kCtrl : 0) |
                                             (left_alt_ || right_alt_ ? shift_bit::kAlt : 0)),
                   out);
}

}  // namespace glyph::term
