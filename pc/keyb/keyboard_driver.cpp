// The national keyboard driver: one key press under a layout becomes the keystroke words the BIOS stores.
//
// Order of the shifts, as on the PC: AltGr (on layouts that have it) picks the AltGr layers; otherwise Alt
// wins over Ctrl and Ctrl over Shift. Caps Lock acts as Shift on the keys whose Shift character is the
// capital of their base character (the letters, and ä ö ü ñ ç é where a key carries both cases); Shift with
// Caps Lock types the small letter. A composed or national character is stored with the make code of its
// key, an accent typed alone with the make code of the dead key.
#include "pc/keyb/keyboard_driver.h"

#include <array>
#include <utility>

#include "pc/keyb/dead_keys.h"
#include "pc/keyb/layout.h"
#include "pc/keyb/shared_keys.h"

namespace glyph::pc {

using keyb::Column;
using keyb::DeadKey;
using keyb::Layout;

namespace {

constexpr std::array<std::string_view, 8> country_words{"us", "uk", "fr", "gr", "it", "sp", "sf", "sg"};

// What one press amounts to before the dead-key state is applied.
struct Press {
    enum class Kind : std::uint8_t { Nothing, Word, Dead } kind = Kind::Nothing;
    std::uint16_t word = 0;
    DeadKey dead_key = DeadKey::Circumflex;
};

std::uint16_t word_of(std::uint8_t make_code, std::uint8_t character) {
    return static_cast<std::uint16_t>(make_code << 8 | character);
}

bool is_dead_mark(std::uint8_t entry) { return entry >= keyb::dead_key_first && entry <= keyb::dead_key_last; }

bool is_ascii_letter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The small and capital letters of CP437 that share a key on some layout.
bool is_case_pair(std::uint8_t small, std::uint8_t capital) {
    using namespace keyb::cp437;
    // clang-format off
    constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 7> pairs{{
        {auml, Auml}, {ouml, Ouml}, {uuml, Uuml}, {ntilde, Ntilde}, {ccedil, Ccedil}, {eacute, Eacute},
        {aring, Aring},
    }};
    // clang-format on
    if (small >= 'a' && small <= 'z') return capital == small - 0x20;
    for (auto const& [s, c] : pairs)
        if (s == small && c == capital) return true;
    return false;
}

bool is_character_key(Layout const& layout, std::uint8_t make_code) {
    if (make_code >= keyb::make_code_count) return false;
    return layout.base[make_code] != 0 || layout.shift[make_code] != 0 || layout.alt_gr[make_code] != 0 ||
           layout.shift_alt_gr[make_code] != 0;
}

Press from_entry(std::uint8_t make_code, std::uint8_t entry) {
    if (entry == 0) return {};
    if (is_dead_mark(entry)) return {Press::Kind::Dead, 0, static_cast<DeadKey>(entry)};
    return {Press::Kind::Word, word_of(make_code, entry), DeadKey::Circumflex};
}

Press from_word(std::optional<std::uint16_t> word) {
    if (!word) return {};
    return {Press::Kind::Word, *word, DeadKey::Circumflex};
}

Press resolve(Layout const& layout, std::uint8_t make_code, bool extended, ShiftState const& state) {
    if (make_code == 0 || make_code >= 0x80) return {};
    bool alt_gr = layout.has_alt_gr && state.alt_gr;
    // Without an AltGr layer the right Alt key is a second Alt key.
    bool alt = state.alt || (state.alt_gr && !layout.has_alt_gr);

    if (!extended && is_character_key(layout, make_code)) {
        if (alt_gr) return from_entry(make_code, (state.shift ? layout.shift_alt_gr : layout.alt_gr)[make_code]);
        if (alt) return from_word(keyb::alt_word_of_character_key(make_code));
        if (state.ctrl) {
            std::uint8_t base = layout.base[make_code];
            if (is_ascii_letter(base)) return from_word(word_of(make_code, base & 0x1F));
            if (make_code == 0x39) return from_word(word_of(make_code, ' '));
            return from_word(keyb::ctrl_word_of_non_letter(make_code));
        }
        std::uint8_t base = layout.base[make_code];
        std::uint8_t shifted = layout.shift[make_code];
        bool use_shift = state.shift != (state.caps_lock && is_case_pair(base, shifted));
        return from_entry(make_code, use_shift ? shifted : base);
    }

    // AltGr on the keys every country shares is Alt.
    Column column = (alt || alt_gr) ? Column::Alt
                    : state.ctrl    ? Column::Ctrl
                    : state.shift   ? Column::Shift
                                    : Column::Normal;
    auto shared = keyb::shared_key(make_code, extended, column, state.num_lock, layout.keypad_decimal);
    return from_word(shared.word);
}

}  // namespace

namespace keyb {

Layout const& layout_of(Country country) {
    switch (country) {
        case Country::Us: return us_layout();
        case Country::Uk: return uk_layout();
        case Country::Fr: return fr_layout();
        case Country::Gr: return gr_layout();
        case Country::It: return it_layout();
        case Country::Sp: return sp_layout();
        case Country::Sf: return sf_layout();
        case Country::Sg: return sg_layout();
    }
    return us_layout();
}

}  // namespace keyb

std::optional<Country> country_from_word(std::string_view word) {
    for (std::size_t i = 0; i < country_words.size(); ++i)
        if (country_words[i] == word) return static_cast<Country>(i + 1);
    return std::nullopt;
}

std::string_view country_word(Country country) {
    auto index = static_cast<std::size_t>(country) - 1;
    return index < country_words.size() ? country_words[index] : std::string_view{};
}

KeyboardDriver::KeyboardDriver(Country country) : country_(country) {}

std::vector<std::uint16_t> KeyboardDriver::on_make(std::uint8_t make_code, bool extended, ShiftState const& state) {
    Press press = resolve(keyb::layout_of(country_), make_code, extended, state);
    // Keys that store nothing (the shifts above all) leave a pending accent waiting for its letter.
    if (press.kind == Press::Kind::Nothing) return {};

    if (!pending_dead_key_) {
        if (press.kind == Press::Kind::Dead) {
            pending_dead_key_ = static_cast<std::uint8_t>(press.dead_key);
            pending_make_code_ = make_code;
            return {};
        }
        return {press.word};
    }

    auto pending = static_cast<DeadKey>(*pending_dead_key_);
    std::uint16_t accent = word_of(pending_make_code_, keyb::accent_of(pending));
    pending_dead_key_.reset();

    if (press.kind == Press::Kind::Dead) return {accent, word_of(make_code, keyb::accent_of(press.dead_key))};
    auto character = static_cast<std::uint8_t>(press.word & 0xFF);
    // The space bar after a dead key types the accent alone.
    if (make_code == 0x39 && !extended && character == ' ') return {accent};
    if (character != 0) {
        if (auto composed = keyb::compose(pending, character)) return {word_of(make_code, *composed)};
    }
    return {accent, press.word};
}

std::optional<std::uint8_t> character_of(Country country, std::uint8_t make_code, bool extended,
                                         ShiftState const& state) {
    Press press = resolve(keyb::layout_of(country), make_code, extended, state);
    if (press.kind == Press::Kind::Dead) return keyb::accent_of(press.dead_key);
    if (press.kind == Press::Kind::Word && (press.word & 0xFF) != 0) return static_cast<std::uint8_t>(press.word);
    return std::nullopt;
}

std::vector<KeyChord> chords_for(Country country, std::uint8_t cp437) {
    std::vector<KeyChord> chords;
    if (cp437 == 0) return chords;
    Layout const& layout = keyb::layout_of(country);

    auto try_key = [&](std::uint8_t make_code, bool extended, ShiftState const& state) {
        Press press = resolve(layout, make_code, extended, state);
        if (press.kind == Press::Kind::Word && (press.word & 0xFF) == cp437)
            chords.push_back({make_code, extended, state});
    };

    std::vector<ShiftState> states{ShiftState{}, ShiftState{.shift = true}};
    if (layout.has_alt_gr) {
        states.push_back(ShiftState{.alt_gr = true});
        states.push_back(ShiftState{.shift = true, .alt_gr = true});
    }
    states.push_back(ShiftState{.ctrl = true});
    for (auto const& state : states)
        for (bool extended : {false, true})
            for (std::uint8_t make_code = 1; make_code < keyb::make_code_count; ++make_code)
                try_key(make_code, extended, state);
    // The keypad's digits and decimal key with Num Lock on.
    for (std::uint8_t make_code = 0x47; make_code <= 0x53; ++make_code)
        try_key(make_code, false, ShiftState{.num_lock = true});
    return chords;
}

}  // namespace glyph::pc
