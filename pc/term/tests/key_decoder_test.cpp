// The terminal's key sequences as the PC's keystrokes: tables of what xterm, tmux, rxvt, the Linux
// console and the kitty keyboard protocol send, and what the PC must receive.
#include "pc/term/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace glyph::term {
namespace {

using Kind = KeyEvent::Kind;

// Events written short, so that a failing case prints readably: "K1C0D" a keystroke, "M04" modifiers,
// "R00" a release after a key, "B" Break, "F31" a kitty flags reply, "D" device attributes.
std::string describe(std::vector<KeyEvent> const& events) {
    std::string text;
    char buffer[16];
    for (auto const& e : events) {
        if (!text.empty()) text += ' ';
        switch (e.kind) {
            case Kind::Keystroke: std::snprintf(buffer, sizeof buffer, "K%04X", e.word); break;
            case Kind::Modifiers:
                std::snprintf(buffer, sizeof buffer, "%c%02X", e.release_after_key ? 'R' : 'M', e.shift_flags);
                break;
            case Kind::Break: std::snprintf(buffer, sizeof buffer, "B"); break;
            case Kind::KittyFlags: std::snprintf(buffer, sizeof buffer, "F%u", e.reply); break;
            case Kind::DeviceAttributes: std::snprintf(buffer, sizeof buffer, "D"); break;
        }
        text += buffer;
    }
    return text;
}

std::string printable(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            text += "\\e";
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            text += buffer;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

struct Case {
    std::string_view bytes;
    std::string_view events;
};

// Feeds each case whole, then lets the escape timeout expire, and compares.
void check(std::initializer_list<Case> cases, bool modifier_keys_reported) {
    for (auto const& c : cases) {
        KeyDecoder decoder;
        decoder.set_modifier_keys_reported(modifier_keys_reported);
        std::vector<KeyEvent> events;
        decoder.feed(c.bytes, events);
        decoder.expire(events);
        EXPECT_EQ(describe(events), c.events) << "input " << printable(c.bytes);
    }
}

TEST(KeyDecoder, PlainKeysAndControlCodes) {
    check(
        {
            {"a", "K1E61"},
            {"A", "K1E41"},
            {"1", "K0231"},
            {" ", "K3920"},
            {"~", "K297E"},
            {"\r", "K1C0D"},
            {"\t", "K0F09"},
            {"\x7F", "K0E08"},
            {"\x08", "K0E08"},
            // Ctrl+Enter arrives as LF: Ctrl is held around it.
            {"\n", "M04 K1C0A R00"},
            {"\x01",
             "M04 K1E01"
             " R00"},
            {"\x1A", "M04 K2C1A R00"},
            {"\x1C", "M04 K2B1C R00"},
            {"\x03", "B"},
            {"hi", "K2368 K1769"},
        },
        false);
}

TEST(KeyDecoder, LoneEscapeNeedsTheTimeout) {
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    decoder.feed("\x1B", events);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(decoder.pending());
    decoder.expire(events);
    EXPECT_EQ(describe(events), "K011B");
    EXPECT_FALSE(decoder.pending());

    // A sequence split across reads is put together.
    events.clear();
    decoder.feed("\x1B[", events);
    decoder.feed("1;5", events);
    EXPECT_TRUE(events.empty());
    decoder.feed("A", events);
    EXPECT_EQ(describe(events), "M04 K8D00 R00");

    // An Esc that the timeout ended, followed by typed text.
    events.clear();
    decoder.feed("\x1B[", events);
    decoder.expire(events);
    EXPECT_EQ(describe(events), "K011B K1A5B");
}

TEST(KeyDecoder, CursorAndEditingKeysOfXtermAndTmux) {
    check(
        {
            // xterm normal and application cursor mode; tmux sends the same.
            {"\x1B[A", "K4800"},
            {"\x1B[B", "K5000"},
            {"\x1B[C", "K4D00"},
            {"\x1B[D", "K4B00"},
            {"\x1BOA", "K4800"},
            {"\x1BOD", "K4B00"},
            {"\x1B[H", "K4700"},
            {"\x1B[F", "K4F00"},
            {"\x1BOH", "K4700"},
            {"\x1BOF", "K4F00"},
            // VT220 forms: tmux's Home and End, rxvt's Home and End, Ins, Del, PgUp, PgDn.
            {"\x1B[1~", "K4700"},
            {"\x1B[4~", "K4F00"},
            {"\x1B[7~", "K4700"},
            {"\x1B[8~", "K4F00"},
            {"\x1B[2~", "K5200"},
            {"\x1B[3~", "K5300"},
            {"\x1B[5~", "K4900"},
            {"\x1B[6~", "K5100"},
            // Shift-Tab (back tab).
            {"\x1B[Z", "M02 K0F00 R00"},
            // With modifiers, xterm's parameter: 2 Shift, 3 Alt, 5 Ctrl.
            {"\x1B[1;2A", "M02 K4800 R00"},
            {"\x1B[1;5D", "M04 K7300 R00"},
            {"\x1B[1;5C", "M04 K7400 R00"},
            {"\x1B[1;5H", "M04 K7700 R00"},
            {"\x1B[1;5F", "M04 K7500 R00"},
            {"\x1B[5;5~", "M04 K8400 R00"},
            {"\x1B[6;5~", "M04 K7600 R00"},
            {"\x1B[3;5~", "M04 K9300 R00"},
            {"\x1B[1;3B", "M08 KA000 R00"},
            // Ctrl and Alt together: Alt decides, as in the BIOS.
            {"\x1B[1;7A", "M0C K9800 R00"},
        },
        false);
}

TEST(KeyDecoder, FunctionKeysWithModifiers) {
    check(
        {
            {"\x1BOP", "K3B00"},
            {"\x1BOQ", "K3C00"},
            {"\x1BOR", "K3D00"},
            {"\x1BOS", "K3E00"},
            {"\x1B[15~", "K3F00"},
            {"\x1B[17~", "K4000"},
            {"\x1B[18~", "K4100"},
            {"\x1B[19~", "K4200"},
            {"\x1B[20~", "K4300"},
            {"\x1B[21~", "K4400"},
            {"\x1B[23~", "K8500"},
            {"\x1B[24~", "K8600"},
            // rxvt and PuTTY F1 .. F4, the Linux console's F1 .. F5.
            {"\x1B[11~", "K3B00"},
            {"\x1B[14~", "K3E00"},
            {"\x1B[[A", "K3B00"},
            {"\x1B[[E", "K3F00"},
            // xterm with modifiers.
            {"\x1B[1;2P", "M02 K5400 R00"},
            {"\x1B[1;5P", "M04 K5E00 R00"},
            {"\x1B[1;3P", "M08 K6800 R00"},
            {"\x1B[21;2~", "M02 K5D00 R00"},
            {"\x1B[21;5~", "M04 K6700 R00"},
            {"\x1B[21;3~", "M08 K7100 R00"},
            {"\x1B[23;2~", "M02 K8700 R00"},
            {"\x1B[24;5~", "M04 K8A00 R00"},
            {"\x1B[24;3~", "M08 K8C00 R00"},
            // The old form with the modifier in SS3.
            {"\x1BO2P", "M02 K5400 R00"},
        },
        false);
}

TEST(KeyDecoder, AltAsEscapePrefix) {
    check(
        {
            {"\x1B"
             "a",
             "M08 K1E00 R00"},
            {"\x1B"
             "1",
             "M08 K7800 R00"},
            {"\x1B"
             "0",
             "M08 K8100 R00"},
            {"\x1B"
             "=",
             "M08 K8300 R00"},
            {"\x1B\r", "M08 K1C00 R00"},
            {"\x1B\x7F", "M08 K0E00 R00"},
            // Two Esc keys in a row stay two Esc keys.
            {"\x1B\x1B", "K011B K011B"},
        },
        false);
}

TEST(KeyDecoder, Utf8TextInCodePage437) {
    check(
        {
            {"ä", "K0084"},
            {"Ü", "K009A"},
            {"ß", "K00E1"},
            {"é", "K0082"},
            {"£", "K009C"},
            // No such character: nothing reaches the PC.
            {"€", ""},
            // Broken UTF-8 is dropped without taking the next key with it.
            {"\xC3"
             "a",
             "K1E61"},
            {"\xFF"
             "b",
             "K3062"},
            {"\xC0\x80", ""},
        },
        false);
}

TEST(KeyDecoder, UnknownSequencesAreIgnored) {
    check(
        {
            {"\x1B[I", ""},                    // focus in
            {"\x1B[200~x\x1B[201~", "K2D78"},  // paste marks around text
            {"\x1B[<0;10;5M", ""},             // mouse
            {"\x1B[99~", ""},
            {"\x1B[1;2E", ""},                // keypad centre
            {"\x1B[5\x01", "M04 K1E01 R00"},  // a control code cuts a sequence short
        },
        false);
    // A sequence that never ends does not grow the buffer without bound.
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    decoder.feed("\x1B[" + std::string(1000, '1'), events);
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, TerminalReplies) {
    check(
        {
            {"\x1B[?31u", "F31"},
            {"\x1B[?0u\x1B[?62;22c", "F0 D"},
            {"\x1B[?1;2c", "D"},
        },
        false);
}

TEST(KeyDecoder, KittyKeysWithModifierKeysReported) {
    check(
        {
            // Shift pressed, a typed with its text, Shift released.
            {"\x1B[57441u\x1B[97:65;2;65u\x1B[57441;2:3u", "M02 K1E41 M00"},
            // Right Shift, then both: the BIOS keeps them apart.
            {"\x1B[57447u\x1B[57441;2u\x1B[57447;2:3u", "M01 M03 M02"},
            // Ctrl down, c: Break; Ctrl up.
            {"\x1B[57442;5u\x1B[99;5u\x1B[57442;5:3u", "M04 B M00"},
            // Left and right Ctrl: released both before the bit goes.
            {"\x1B[57442u\x1B[57448;5u\x1B[57442;5:3u\x1B[57448;5:3u", "M04 M00"},
            // Alt with a letter, and with the base layout key of another layout.
            {"\x1B[57443u\x1B[120;3u", "M08 K2D00"},
            {"\x1B[1092::97;5u", "M04 K1E01"},
            // Functional keys and their releases (the release reaches nothing).
            {"\x1B[27u", "K011B"},
            {"\x1B[13u", "K1C0D"},
            {"\x1B[9u", "K0F09"},
            {"\x1B[127u", "K0E08"},
            {"\x1B[13;5u", "M04 K1C0A"},
            {"\x1B[9;2u", "M02 K0F00"},
            {"\x1B[A\x1B[1;1:3A", "K4800"},
            {"\x1B[13~", "K3D00"},
            {"\x1B[1;2P", "M02 K5400"},
            {"\x1B[57414u", "K1C0D"},
            {"\x1B[57399;129u", "K0B30"},
            {"\x1B[57419u", "K4800"},
            // A release of an ordinary key does not type it again; a repeat does.
            {"\x1B[97;1:3u", ""},
            {"\x1B[97;1:2u", "K1E61"},
            // Caps Lock and other keys the PC's buffer never sees.
            {"\x1B[57358u", ""},
            // Text without the text field: the shifted key, or the key with Caps Lock.
            {"\x1B[97:65;2u", "M02 K1E41"},
            {"\x1B[97;65u", "K1E41"},
            // Text in code page 437.
            {"\x1B[228;1;228u", "K0084"},
            // A key that reports a modifier the state missed corrects it.
            {"\x1B[97;5u", "M04 K1E01"},
            // The Break key is Pause with Ctrl.
            {"\x1B[57362;5u", "B"},
        },
        true);
}

TEST(KeyDecoder, KittyWithoutModifierKeysHoldsThemAroundTheKey) {
    check(
        {
            {"\x1B[13;5u", "M04 K1C0A R00"},
            {"\x1B[57441u", ""},  // no releases would come: ignored
            {"\x1B[97:65;2;65u", "K1E41"},
        },
        false);
}

TEST(KeyDecoder, NamedKeyTableMatchesTheBios) {
    EXPECT_EQ(named_key_word(NamedKey::F10, 0), 0x4400);
    EXPECT_EQ(named_key_word(NamedKey::F10, 1), 0x5D00);
    EXPECT_EQ(named_key_word(NamedKey::F10, 4), 0x6700);
    EXPECT_EQ(named_key_word(NamedKey::F10, 2), 0x7100);
    EXPECT_EQ(named_key_word(NamedKey::F12, 2), 0x8C00);
    EXPECT_EQ(character_word('q', 4), 0x1011);
    EXPECT_EQ(character_word('5', 4), 0);
    EXPECT_EQ(character_word('-', 2), 0x8200);
}

}  // namespace
}  // namespace glyph::term
