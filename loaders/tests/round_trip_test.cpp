// The round trip no table can fake: strings are loaded under each national layout, the emulated keyboard
// types each one back (read-back 1B 43 89 F0 key, 1B 43 89 F1 level, 1B 43 9C F0 F1), and the PC, whose
// keyboard driver runs the same layout, must receive the text that was loaded.
#include <gtest/gtest.h>


#include "link/command_builders.h"
#include "loaders/string_file.h"
#include "loaders/tests/loader_machine.h"

namespace glyph::loaders {
namespace {

using namespace testing;

constexpr int kLevel = 1;

// Characters whose table entry does not type them back under the PC's driver for that layout, and why.
// The loaders send what their tables say; the difference lies between those tables and the national
// drivers the PC runs (pc/keyb), so it shows only here.
enum class Tables : std::uint8_t { Both, DeckloadOnly };
struct KnownException {
    Tables tables;
    int layout;
    char const* characters;
    char const* reason;
};
// clang-format off
constexpr KnownException kKnownExceptions[] = {
    {Tables::DeckloadOnly, 1, "`",
     "us: DECKLOAD's key 2B is the backslash key of the US driver (DECKMIME's 4D types the grave accent)"},
    {Tables::DeckloadOnly, 3, "!*+-=_",
     "fr: DECKLOAD's keys type _ \x9C (pound) \x15 (section) = ! + under the French driver; DECKMIME's entries are right"},
    {Tables::Both, 4, "`'",
     "gr: key 0D (for ') and Shift + key 0D (for `) are the dead acute and grave accents of the German driver; they combine with the next key (' then e types the e with acute accent, ` then a the a with grave accent)"},
    {Tables::Both, 6, "!\"&()*+-/:;=?_",
     "sp: the table places these as on a US keyboard; under the Spanish driver the keys type : _ / ) = ( \xA8 ' & \" ' \xAD ; ?"},
    {Tables::Both, 7, "\"`",
     "sf: key 1B (for \") and Shift + key 0D (for `) are dead keys of the Swiss driver; they combine with the next key, and come after a following Alt-typed character"},
    {Tables::Both, 8, "\"`",
     "sg: key 1B (for \") and Shift + key 0D (for `) are dead keys of the Swiss driver; they combine with the next key, and come after a following Alt-typed character"},
};
// clang-format on

bool is_known_exception(Loader loader, int layout, char c) {
    for (auto const& e : kKnownExceptions) {
        if (e.tables == Tables::DeckloadOnly && loader != Loader::Deckload) continue;
        if (e.layout == layout && std::string_view(e.characters).find(c) != std::string_view::npos) return true;
    }
    return false;
}

pc::Country country_of(int layout) { return static_cast<pc::Country>(layout); }

// Every character a string may hold: the printable ASCII ones, and a few of the code page's upper half
// that only the Alt method types.
std::string every_character() {
    std::string text;
    for (int c = 0x20; c < 0x7F; ++c) text += static_cast<char>(c);
    text += "\x82\x8A\x9A\xE1\xFE";
    return text;
}

// The characters cut into texts whose key bytes fit one packet.
std::vector<std::string> texts_for(std::string const& characters, int layout, Loader loader) {
    std::vector<std::string> texts(1);
    for (char c : characters) {
        std::string candidate = texts.back() + c;
        if (translate_text(candidate, layout, loader).size() > 120) texts.emplace_back(1, c);
        else texts.back() = candidate;
    }
    return texts;
}

// Types back the string of `key` and returns the characters the PC received (the end mark dropped).
std::string type_back(LoaderRun& run, int key) {
    using link::command::register_write;
    link::send_sequence(run.link, register_write(link::Register::TypeKey, link::command::low_byte(key)));
    link::send_sequence(run.link, register_write(link::Register::TypeLevel, kLevel));
    link::busy_wait(run.link, 10);
    link::send_sequence(run.link, link::command::type_string());
    link::AnswerBuffer answer{};
    int const count = link::read_answer(run.link, answer);
    std::string text;
    for (int i = 0; i + 1 < count && i < 254; ++i) text += static_cast<char>(answer[i] & 0xFF);
    return text;
}

struct RoundTrip {
    std::string loaded, received;
};

std::vector<RoundTrip> round_trip(Path path, int layout, Loader loader, std::string const& characters) {
    host::TestMachine machine(machine_config(path, 'a', country_of(layout)));
    std::vector<std::string> const texts = texts_for(characters, layout, loader);
    std::string file = "0 0 RX1\r\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        file += std::to_string(kLevel) + " " + std::to_string(i + 1) + " " + texts[i] + "\r\n";
    }
    machine.write_file("PALL.STR", file);
    LoaderRun run = make_run(machine, loader, path, 1, layout);
    load_string_file(run, "PALL");
    std::vector<RoundTrip> result;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        result.push_back({texts[i], type_back(run, static_cast<int>(i) + 1)});
    }
    return result;
}

TEST(RoundTrip, EveryLayoutTypesBackWhatWasLoaded) {
    for (auto loader : {Loader::Deckload, Loader::Deckmime}) {
        for (int layout = 1; layout <= kLayoutCount; ++layout) {
            // The known exceptions stay out: a dead key would spoil the character after it.
            std::string characters;
            for (char c : every_character()) {
                if (!is_known_exception(loader, layout, c)) characters += c;
            }
            for (auto const& [loaded, received] : round_trip(Path::At, layout, loader, characters)) {
                EXPECT_EQ(received, loaded)
                    << "layout " << layout_word(layout) << (loader == Loader::Deckload ? " DECKLOAD" : " DECKMIME");
            }
        }
    }
}

TEST(RoundTrip, KnownExceptionsStillFail) {
    // If one of these starts to type back, the table or the driver changed and the list must shrink.
    // Each character is loaded after an x and before an a: a wrong key shows as a wrong character, a dead
    // key as an accented a.
    for (auto const& e : kKnownExceptions) {
        Loader const loader = e.tables == Tables::DeckloadOnly ? Loader::Deckload : Loader::Deckmime;
        for (char c : std::string_view(e.characters)) {
            std::string const text = std::string("x") + c + "a";
            auto const result = round_trip(Path::At, e.layout, loader, text);
            ASSERT_EQ(result.size(), 1u);
            EXPECT_NE(result[0].received, text) << layout_word(e.layout) << " " << c << ": " << e.reason;
        }
    }
}

TEST(RoundTrip, AltByKeyEscapesTypesWhatATableCannot) {
    // The way around a known exception: Alt down, keypad 4, keypad 2, Alt up is the asterisk anywhere.
    for (int layout = 1; layout <= kLayoutCount; ++layout) {
        auto const result = round_trip(Path::At, layout, Loader::Deckload, "^057^084^089^185");
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].received, "*") << layout_word(layout);
    }
}

TEST(RoundTrip, TheApostropheIsTheDeadAcuteUnderGr) {
    // The gr tables put ' on key 0D, the German driver's dead acute accent: before a vowel it makes the
    // accented vowel; before another key it comes out as ' with that key (so the Enter that ends a string
    // typed back lets a trailing ' through), and at the end of a key's string, pressed as a user presses
    // it, it waits for the next key and types nothing.
    for (auto loader : {Loader::Deckload, Loader::Deckmime}) {
        auto const loader_name = loader == Loader::Deckload ? "DECKLOAD" : "DECKMIME";
        host::TestMachine machine(machine_config(Path::At, 'a', pc::Country::Gr));
        machine.write_file("PAPO.STR", "0 0 RX1\r\n1 1 l'eau'\r\n1 2 o'\r\n");
        LoaderRun run = make_run(machine, loader, Path::At, 1, 4);
        load_string_file(run, "PAPO");
        EXPECT_EQ(type_back(run, 1),
                  "l\x82"
                  "au'")
            << loader_name;  // \x82: e with acute accent
        EXPECT_EQ(type_back(run, 2), "o'") << loader_name;

        ASSERT_TRUE(machine.keyboard().press_programmed_key(machine.pc().now(), kLevel, 2));
        link::AnswerBuffer answer{};
        EXPECT_EQ(link::read_answer(run.link, answer), 1) << loader_name;
        EXPECT_EQ(answer[0] & 0xFF, 'o') << loader_name;
    }
}

TEST(RoundTrip, AllPathsCarryTheSameText) {
    std::string const text = "Hallo, Welt! 1+2=3 (x_y) \x84\x94\x81";
    for (Path path : kAllPaths) {
        auto const result = round_trip(path, 4, Loader::Deckload, text);
        std::string received;
        for (auto const& r : result) received += r.received;
        EXPECT_EQ(received, text) << path_name(path);
    }
}

}  // namespace
}  // namespace glyph::loaders
