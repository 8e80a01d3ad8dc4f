// The entry reader, the shipped parameter and help files, and the help viewer's pages.
#include "editor/shell/parameters.h"

#include <cstdio>
#include <set>

#include "editor/shell/tests/editor_fixture.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::screen_row;
using testing::screen_text;

// All entries of a text, read until the end of the file.
std::vector<std::string> entries(std::string const& text, std::size_t slot = 200) {
    // The stream reads straight from the string's own memory, so the text must outlive it. Opening
    // it "rb" means nothing is written there, which is why casting the const away does no harm.
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    std::vector<std::string> out;
    int status = 0;
    for (;;) {
        // A marker value: if a read reported success without filling its slot, "unchanged" would
        // turn up among the results and fail the comparison.
        std::string entry = "unchanged";
        read_entry(f, entry, slot, status);
        // The status is tested before the entry is stored, so characters after the last line feed
        // are dropped. That is why "last without line feed" yields no entry.
        if (status == -1) break;
        out.push_back(entry);
    }
    std::fclose(f);
    return out;
}

TEST(Parameters, EntryReaderRules) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    // A # swallows the rest of its line together with the line feed, so the entry runs on: "abc #
    // note", "def" becomes "abc def", with the blank before the # kept. Braces toggle a comment
    // that may span lines: in "ab{c", "d{ef" only "ab" and "ef" remain. Tabs and carriage returns
    // vanish, bytes above 0x7F stay, and an empty line counts as an entry.
    Case const cases[] = {
        {"abc # note\ndef\n", {"abc def"}},
        {"ab{cd{ef\n", {"abef"}},
        {"ab{c\nd{ef\n", {"abef"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"a\tb\n", {"ab"}},
        {"# whole line\nx\n", {"x"}},
        {"\n\n", {"", ""}},
        {"last without line feed", {}},
        {"a\nopen { never closed\n", {"a"}},
        {"\xE1\x84\xFF\n", {"\xE1\x84\xFF"}},
    };
    for (auto const& c : cases) EXPECT_EQ(entries(c.text), c.expected) << "text: " << c.text;
}

TEST(Parameters, OverlongEntriesAreCutToTheirSlot) {
    // A slot of 50 holds 49 characters. The other 251 are discarded up to the line feed and do not
    // come back as a second entry.
    EXPECT_EQ(entries(std::string(300, 'x') + "\n", 50), (std::vector<std::string>{std::string(49, 'x')}));
}

// The status is carried from call to call: the second read meets the end and sets -1, and the
// third starts with that -1 and must still leave the slot as it was.
TEST(Parameters, AtTheEndEveryReadLeavesItsSlotAlone) {
    std::string text = "a\n";
    std::FILE* f = fmemopen(text.data(), text.size(), "rb");
    int status = 0;
    std::string slot;
    read_entry(f, slot, 10, status);
    EXPECT_EQ(slot, "a");
    slot = "kept";
    read_entry(f, slot, 10, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(slot, "kept");
    read_entry(f, slot, 10, status);
    EXPECT_EQ(slot, "kept");
    std::fclose(f);
}

// The shipped wording, German and English: every entry present and within its slot, every menu item
// with a hot key of its own.
TEST(Parameters, ShippedParameterFilesAreComplete) {
    for (auto const* path : {"deckedit.par", "en/deckedit.par"}) {
        std::string const text = testing::read_binary(testing::data_dir() / path);
        ASSERT_FALSE(text.empty()) << path;
        // Read with a slot far wider than the real ones, so that an overlong entry is seen at its
        // full length here and not already cut to fit.
        auto const all = entries(text, 1000);
        ASSERT_EQ(all.size(), 124u + kImportTexts) << path;
        // The two arrays run in parallel, in the order the tables follow each other in the file; i
        // runs on across them and into the import texts. An entry must be shorter than its slot,
        // since a slot holds one character less than its size.
        std::size_t const slots[] = {kHeaderSlot,   kMessageSlot,     kMaskTextSlot,
                                     kItemTextSlot, kInformationSlot, kTextSlot};
        int const counts[] = {kHeaderLines, kMessages, kMaskCount, kMaskCount, kInformationLines, kTexts};
        std::size_t i = 0;
        for (int table = 0; table < 6; ++table) {
            for (int n = 1; n <= counts[table]; ++n, ++i) {
                EXPECT_LT(all[i].size(), slots[table]) << path << " table " << table << " entry " << n;
            }
        }
        // The image import's: three messages, the keys line (a text), the words (an item text's slot).
        for (int n = 1; n <= kImportTexts; ++n, ++i)
            EXPECT_LT(all[i].size(), n <= kImportNotAnImage ? kMessageSlot : n == kImportKeys ? kTextSlot : kItemTextSlot)
                << path << " import entry " << n;
        // One element more than there are masks, because masks are numbered from 1.
        std::array<Mask, kMaskCount + 1> masks;
        Wording wording;
        std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
        int status = 0;
        EXPECT_EQ(read_parameter_tables(f, wording, masks, status), 1) << path;
        std::fclose(f);
        for (int m : {1, 7, 8}) {
            auto const& mask = masks[static_cast<std::size_t>(m)];
            std::set<int> hot;
            int items = 0;
            // A zero ends the list of hot keys. The set drops duplicates, so its size equals the
            // item count only if no two items of the menu share a key.
            while (mask.hot_keys[static_cast<std::size_t>(items)] != 0)
                hot.insert(mask.hot_keys[static_cast<std::size_t>(items++)]);
            EXPECT_EQ(static_cast<int>(hot.size()), items) << path << " mask " << m << ": hot keys differ";
            EXPECT_EQ(items, m == 1 ? 7 : m == 7 ? 2 : 6) << path << " mask " << m;
        }
        EXPECT_NE(wording.yes_letter, 0) << path;
        // Import texts are numbered from 1 and follow the first 124 entries, so text n is entry
        // 124 + n - 1 of the zero-based list.
        EXPECT_EQ(wording.import_texts[kImportKeys], all[124 + kImportKeys - 1]) << path;
    }
}

// A parameter file from before the image import's entries is complete: the English ones stand in.
TEST(Parameters, AFileWithoutTheImportEntriesKeepsTheEnglishOnes) {
    std::string text = testing::read_binary(testing::data_dir() / "deckedit.par");
    // Cuts everything from this heading to the end of the file. Were the heading renamed, find
    // would return npos and erase would throw, so the test cannot pass on an uncut file.
    text.erase(text.find("# ---- Bildimport"));
    std::array<Mask, kMaskCount + 1> masks;
    Wording wording;
    std::FILE* f = fmemopen(text.data(), text.size(), "rb");
    int status = 0;
    EXPECT_EQ(read_parameter_tables(f, wording, masks, status), 1);
    std::fclose(f);
    for (int n = 1; n <= kImportTexts; ++n)
        EXPECT_EQ(wording.import_texts[static_cast<std::size_t>(n)], kImportTextDefaults[n]) << n;
}

TEST(Parameters, MissingParameterFileEndsBeforeAnyScreen) {
    Bench bench(testing::without_data_files());
    bench.pc().set_console_on_screen(false);
    EXPECT_EQ(bench.run({"gr"}), 1);
    // The message cannot come from the parameter file, which is absent here.
    EXPECT_EQ(bench.output(), std::string(24, '\n') + "\ndeckedit.par nicht vorhanden !");
}

TEST(Parameters, IncompleteParameterFileShowsMessage2AndEmptyMenus) {
    Bench bench;
    std::string text = testing::read_binary(testing::data_dir() / "deckedit.par");
    text.resize(text.rfind("Ja\n"));  // cut within the texts
    // The shortened file has to be in place before editor() is called, as that is where the
    // wording is read.
    bench.write_file("deckedit.par", text);
    Editor& e = bench.editor();
    EXPECT_EQ(e.screen.status, -1);
    EXPECT_NE(screen_text(bench.pc(), 2, 39, 3).find("unvollst"), std::string::npos);
    // The masks stand before the texts in the file, so they lie ahead of the cut; the menu is
    // empty all the same.
    EXPECT_EQ(e.masks[1].hot_keys[0], 0);
}

// A help topic of 15 lines with its separator counts 16 lines: the viewer then pages to an empty
// second page; a topic of 80 lines shows 75 of them over five pages.
TEST(Parameters, HelpViewerPages) {
    Bench bench;
    std::string help;
    for (int i = 1; i <= 15; ++i) help += "eins " + std::to_string(i) + "\n";
    help += "\\\n";
    for (int i = 1; i <= 80; ++i) help += "zwei " + std::to_string(i) + "\n";
    bench.write_file("deckedit.hlp", help);
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;

    e.screen.mask_number = 1;
    EXPECT_EQ(load_help_topic(e), 16);
    e.screen.mask_number = 2;
    // Five pages of 15 lines make 75, so the last five lines of the topic are left out.
    EXPECT_EQ(load_help_topic(e), 75);
    EXPECT_EQ(e.help.lines[74], "zwei 75");

    // Topic 2 again: page down four times (the fifth is refused), then back up once.
    e.screen.mask_number = 2;
    // All keys are queued beforehand because the viewer keeps control until the input ends, which
    // leaves it through ProgramExit with the last page still on the screen.
    for (int i = 0; i < 5; ++i) bench.extended(key::kPgDn);
    bench.extended(key::kPgUp);
    bench.end();
    EXPECT_THROW(help_viewer(e), pc::ProgramExit);
    // Four steps down reach page 5 and one step up returns to page 4, whose first line is 3 * 15 +
    // 1 = 46.
    EXPECT_EQ(screen_text(bench.pc(), 2, 9, 5), "zwei 46 ");
    EXPECT_EQ(screen_text(bench.pc(), 2, 9, 23), " Seite 4");

    Bench second;
    second.write_file("deckedit.hlp", help);
    Editor& f = second.editor();
    f.state.identification_letter = 'k';
    f.state.board_type = 4;
    f.screen.mask_number = 1;
    second.extended(key::kPgDn);
    second.end();
    EXPECT_THROW(help_viewer(f), pc::ProgramExit);
    // The 16 counted lines need a second page, but its only line is the separator, so nothing
    // shows between the frame's sides.
    EXPECT_EQ(screen_row(second.pc(), 5), "║" + std::string(78, ' ') + "║");
    EXPECT_EQ(screen_text(second.pc(), 2, 9, 23), " Seite 2");
}

TEST(Parameters, SameTopicTwiceReadsTheFileOnce) {
    Bench bench;
    Editor& e = bench.editor();
    e.screen.mask_number = 3;
    int const lines = load_help_topic(e);
    EXPECT_GT(lines, 5);
    // With the file gone, the second call can return the same count only from the lines already
    // held in the editor.
    std::filesystem::remove(bench.dir() / "deckedit.hlp");
    EXPECT_EQ(load_help_topic(e), lines);
}

TEST(Parameters, MissingHelpFileShowsMessage1UntilEnter) {
    Bench bench;
    std::filesystem::remove(bench.dir() / "deckedit.hlp");
    Editor& e = bench.editor();
    e.screen.mask_number = 2;
    bench.keys("\r");
    EXPECT_EQ(load_help_topic(e), 0);
    EXPECT_EQ(e.help.topic_held, 0) << "asked again, the file is tried again";
    // Nothing pending means the Enter was consumed by the message.
    EXPECT_EQ(bench.input().pending(), 0u);
}

// After a topic was shown, a help file gone missing gives an empty page for the next topic, not the
// lines of the one before; and the one before, asked for again, is read again.
TEST(Parameters, MissingHelpFileAfterATopicShowsAnEmptyPage) {
    Bench bench;
    Editor& e = bench.editor();
    e.state.identification_letter = 'k';
    e.state.board_type = 4;
    e.screen.mask_number = 2;
    ASSERT_GT(load_help_topic(e), 3);
    std::string const first_line = e.help.lines[0];
    std::filesystem::remove(bench.dir() / "deckedit.hlp");
    e.screen.mask_number = 1;
    // The Enter answers the message about the missing file; the end of input then leaves the
    // viewer.
    bench.keys("\r");
    bench.end();
    EXPECT_THROW(help_viewer(e), pc::ProgramExit);
    for (int row = 5; row < 20; ++row)
        EXPECT_EQ(screen_row(bench.pc(), row), "║" + std::string(78, ' ') + "║") << "row " << row;
    e.screen.mask_number = 2;
    // The failed load of topic 1 also gave up the held topic 2, so it is not served from memory
    // and the missing file yields 0 lines.
    EXPECT_EQ(load_help_topic(e), 0);
    EXPECT_EQ(e.help.lines[0], " ") << "not " << first_line;
}

TEST(Parameters, ShippedHelpHasEveryTopicOfTheHelpMenu) {
    for (auto const* path : {"deckedit.hlp", "en/deckedit.hlp"}) {
        Bench bench;
        // The bench has already copied a help file of this name into its directory, so without
        // overwriting the copy would fail.
        std::filesystem::copy_file(testing::data_dir() / path, bench.dir() / "deckedit.hlp",
                                   std::filesystem::copy_options::overwrite_existing);
        Editor& e = bench.editor();
        for (int topic = 1; topic <= 6; ++topic) {
            e.screen.mask_number = topic;
            EXPECT_GT(load_help_topic(e), 3) << path << " topic " << topic;
            // 78 columns is the room between the frame's side lines in columns 1 and 80.
            for (auto const& line : e.help.lines) EXPECT_LE(visible_length(0, 300, line), 78) << path << ": " << line;
        }
    }
}

}  // namespace
}  // namespace glyph::editor
