// The state file: round trip, a damaged file, atomic save and where the file lives.
#include "device/state_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>

#include "pc/testing/temp_dir.h"

namespace glyph::device {
namespace {

namespace fs = std::filesystem;

using glyph::testkit::read_file;
using glyph::testkit::TempDir;

// These tests write keyboard states and logs into temporary folders, then check what comes back
// from disk. full_keyboard() gives nearly every kind of entry some content, so the round trip
// compares real values and not defaults. The log writer test runs one LogFileWriter through a list
// of steps in which each depends on the file the step before left. The path test touches no disk
// and feeds default_state_path() from a map instead of the real environment.
Memory full_keyboard() {
    // The text holds a backslash and the control byte 7F, which a file made of text lines must
    // bring back unchanged.
    Memory m = new_keyboard('k', "em\\1\x7f");
    m.layout = 'O';
    m.command_mode = true;
    m.displays_on = false;
    m.selected_key = 0x6C;
    m.level = 3;
    m.strings[Slot{15, 127}] = {0x2A, 0x1E, 0xAA};
    // One bitmap of each accepted length, 20 and 12 bytes. The second is all zero, so a blank
    // picture must come back as an entry and not vanish.
    m.bitmaps[Slot{9, 105}] = Bytes(20, 0xFF);
    m.bitmaps[Slot{8, 200}] = Bytes(12, 0x00);
    m.key_programs[0x73] = {0x4D, 0x15};
    m.assignments[Slot{0, 0x6B}] = {0x26, 0x80};
    m.registers[3][0xFD] = 0x0D;
    return m;
}

TEST(StateFile, RoundTripKeepsEverything) {
    TempDir dir;
    fs::path file = dir.path() / "sub" / "keyboard.state";
    Memory m = full_keyboard();
    std::string error;
    ASSERT_TRUE(save_state(file, m, error)) << error;
    LoadResult loaded = load_state(file);
    ASSERT_EQ(loaded.status, LoadStatus::Loaded) << loaded.error;
    EXPECT_EQ(loaded.memory, m);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A keyboard whose text is written in several pieces: the file is the text, line for line.
    for (int level = 0; level < 4; ++level)
        for (int key = 1; key < 128; ++key)
            m.strings[Slot{static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(key)}] =
                Bytes(126, static_cast<std::uint8_t>(key + level));
    ASSERT_TRUE(save_state(file, m, error)) << error;
    std::string const text = format_state(m);
    ASSERT_GT(text.size(), 3u * 64 * 1024);
    EXPECT_EQ(read_file(file), text);
    EXPECT_EQ(load_state(file).memory, m);
}

TEST(StateFile, MissingFileIsNotAnError) {
    TempDir dir;
    // The folder exists and only the file is absent. That has its own status, so a first start can
    // be told from a damaged file.
    EXPECT_EQ(load_state(dir.path() / "none").status, LoadStatus::Missing);
}

TEST(StateFile, DamagedFilesAreNamedAndNeverOverwrittenWithoutACopy) {
    // clang-format off
    std::map<std::string, std::string> cases = {
        {"",                                                   "empty"},
        {"hello\n",                                            "not a Glyph-Deck state file"},
        {"glyphdeck-keyboard-state 1\nmodel a\n",              "ends before"},
        {"glyphdeck-keyboard-state 1\nmodel z\nend\n",         "model letter"},
        {"glyphdeck-keyboard-state 1\nmodel a\nbitmap 0 1 00\nend\n", "12 or 20"},
        {"glyphdeck-keyboard-state 1\nmodel a\nstring 0 300 1E\nend\n", "bad number"},
        {"glyphdeck-keyboard-state 1\nmodel a\nfrobnicate\nend\n", "unknown entry"},
    };
    // clang-format on
    for (auto const& [text, why] : cases) {
        // A new folder for each case, so a copy kept by the case before cannot satisfy the check
        // for the .damaged file.
        TempDir dir;
        fs::path file = dir.path() / "keyboard.state";
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before load_state() opens it.
        std::ofstream(file, std::ios::binary) << text;
        LoadResult r = load_state(file);
        ASSERT_EQ(r.status, LoadStatus::Damaged) << text;
        EXPECT_NE(r.error.find(file.string()), std::string::npos) << r.error;
        // Only a piece of the message is compared: the one-byte bitmap must mention "12 or 20",
        // the key number 300 "bad number".
        EXPECT_NE(r.error.find(why), std::string::npos) << r.error;
        std::string error;
        // Saving over the damaged file must succeed, but its old bytes have to survive under the
        // .damaged name, and the new file must load.
        ASSERT_TRUE(save_state(file, new_keyboard('a', ""), error)) << error;
        EXPECT_EQ(read_file(dir.path() / "keyboard.state.damaged"), text);
        EXPECT_EQ(load_state(file).status, LoadStatus::Loaded);
    }
}

TEST(StateFile, LogGoesBesideTheState) {
    TempDir dir;
    fs::path file = dir.path() / "keyboard.state";
    DeviceLog log;
    // 1500 ms is expected in the log as 1.500000, in seconds with six decimals.
    log.add(Time{1500 * kMillisecond}, cable::Path::At, LogKind::Command, "command mode on");
    std::string error;
    ASSERT_TRUE(save_log(file, log, error)) << error;
    EXPECT_NE(read_file(log_path(file)).find("1.500000 at command command mode on"), std::string::npos);
}

// The log kept up to date while a program runs: appended while it is the file last written, replaced
// whole at the first write, when the log drops its older half and when someone else changed the file;
// its bytes always those of write_log_text, a symlink followed.
TEST(StateFile, TheLogIsAppendedToWhileItIsTheFileLastWritten) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    fs::path const state = dir.path() / "keyboard.state";
    // The target is relative to the link's own folder and does not exist yet, so the writer must
    // cope with a link that leads to no file.
    fs::create_symlink("real/kb.state", state);
    // The log belongs beside the link's target and takes the target's name, not the link's.
    fs::path const log = dir.path() / "real" / "kb.state.log";
    LogFileWriter writer(state);
    LogFileWriter::Parts parts;
    auto add = [&](std::string text) { parts.push_back(std::make_shared<std::string const>(std::move(text))); };
    // Parts are never removed in this test, even when the dropped count goes from 0 to 7, so that
    // count changes the heading alone.
    auto expected = [&](std::size_t dropped) {
        std::string text = log_heading(dropped);
        for (auto const& p : parts) text += *p;
        return text;
    };
    std::string error;
    add("    0.001000 at byte    1B\n");
    ASSERT_TRUE(writer.write(0, parts, error)) << error;
    EXPECT_FALSE(writer.last_appended()) << "the first write replaces the last run's log";
    EXPECT_EQ(read_file(log), expected(0));
    fs::path const first = fs::canonical(log);

    struct Step {
        char const* what;
        std::function<void()> meanwhile;  // what happens to the file before the write
        std::size_t dropped;
        bool appends;
    };
    // The order matters. Going from 0 to 7 dropped forces a whole rewrite, and the next step
    // appends because it passes 7 again. Each outside change is likewise repaired by one rewrite,
    // and "as left" shows that appending then resumes.
    std::vector<Step> const steps = {
        {"new lines", [] {}, 0, true},
        {"nothing new", [] {}, 0, true},
        {"the log dropped its older half", [] {}, 7, false},
        {"more lines after the drop", [] {}, 7, true},
        {"someone appended to the file", [&] { std::ofstream(log, std::ios::app) << "junk\n"; }, 7, false},
        {"someone replaced it",
         [&] {
             // Removing the file first makes this a different file under the same path, not a
             // change to the old one.
             fs::remove(log);
             std::ofstream(log) << log_heading(7);
         },
         7, false},
        {"it was removed", [&] { fs::remove(log); }, 7, false},
        {"a half line was appended", [&] { std::ofstream(log, std::ios::app) << "    0.5 at"; }, 7, false},
        {"as left", [] {}, 7, true},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        step.meanwhile();
        // The step is recognised by its text, so renaming it means changing this line too. Without
        // new lines the writer must still report an append.
        if (std::string(step.what) != "nothing new")
            add("    0.00" + std::to_string(parts.size()) + "000 at byte    43\n");
        ASSERT_TRUE(writer.write(step.dropped, parts, error)) << error;
        EXPECT_EQ(writer.last_appended(), step.appends);
        // The whole content is compared, so junk or half lines from outside must be gone after the
        // rewrite.
        EXPECT_EQ(read_file(log), expected(step.dropped));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(state)));
    }
}

// The log's lines formatted while the entries come in (EarlyLog, on its own thread) and finished at the
// end are the bytes of the log formatted whole: a log too short to start the thread, one long enough
// (a text longer than a piece in it), and one that drops its older half, which makes the thread give up.
// A log file already there is replaced, and nothing of the early file is left beside it.
TEST(StateFile, TheLogFormattedWhileItGrowsIsTheOneFormattedWholeAtTheEnd) {
    for (std::size_t count : {std::size_t{3000}, std::size_t{50'000}, DeviceLog::kCapacity + 30'000}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        TempDir dir;
        fs::path const state = dir.path() / "keyboard.state";
        std::ofstream(log_path(state)) << "an older log\n";
        DeviceLog entries;
        EarlyLog early(entries, state);
        entries.watch(&early);
        for (std::size_t i = 0; i < count; ++i) {
            auto const path = static_cast<cable::Path>(i % 3);
            auto const kind = static_cast<LogKind>(i % 4);
            std::string text =
                i == 20'001 ? std::string(100'000, 'l') : std::string(1 + i % 5, 'a' + static_cast<char>(i % 26));
            entries.add(Time{static_cast<Nanoseconds>(i) * 7'812'500 + static_cast<Nanoseconds>(i % 1001)}, path,
                        kind, text);
        }
        bool const started = early.running();
        EXPECT_EQ(started, count == 50'000);
        std::string error;
        bool ok = false;
        LogFileWriter writer(state);
        auto job = [&] { ok = writer.write(entries, error, {}, &early); };
        if (early.finish(job)) early.join();
        else job();
        entries.watch(nullptr);
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(early.taken(), started);
        EXPECT_FALSE(writer.last_appended());
        fs::path const whole = dir.path() / "whole.state";
        ASSERT_TRUE(save_log(whole, entries, error)) << error;
        // Compared without a diff of two megabytes: where they part is shown.
        std::string const written = read_file(log_path(state)), expected = read_file(log_path(whole));
        auto const parted = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
        EXPECT_TRUE(written == expected) << written.size() << " bytes against " << expected.size()
                                         << ", parting at byte " << (parted.first - written.begin());
        for (auto const& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

// The last save of a run writes the log from its entries, a piece at a time: it appends what the file
// (written from parts) does not hold yet, replaces it when the log dropped entries or the file changed,
// and its bytes are those of the whole text, long texts and pieces' edges included.
TEST(StateFile, TheLogWrittenFromItsEntriesIsTheWholeText) {
    TempDir dir;
    fs::path const state = dir.path() / "keyboard.state";
    fs::path const log = log_path(state);
    DeviceLog entries;
    auto whole = [&] {
        std::string text = log_heading(entries.dropped());
        for (auto const& e : entries.entries()) text += format_entry(e) + "\n";
        return text;
    };
    auto add = [&](std::size_t count, std::size_t text_length) {
        for (std::size_t i = 0; i < count; ++i)
            entries.add(Time{static_cast<Nanoseconds>(entries.entries().size()) * 1500}, cable::Path::Xt,
                        LogKind::Command, std::string(text_length + i % 7, 'a' + static_cast<char>(i % 26)));
    };
    std::string error;
    LogFileWriter writer(state);
    add(3, 5);
    LogFileWriter::Parts parts{std::make_shared<std::string const>(whole().substr(log_heading(0).size()))};
    ASSERT_TRUE(writer.write(0, parts, error, 3)) << error;
    add(5000, 20);
    add(2, 100'000);  // longer than a piece
    add(3000, 3);
    ASSERT_TRUE(writer.write(entries, error)) << error;
    EXPECT_TRUE(writer.last_appended());
    EXPECT_EQ(read_file(log), whole());
    add(10, 1);
    ASSERT_TRUE(writer.write(entries, error)) << error;
    EXPECT_TRUE(writer.last_appended());
    EXPECT_EQ(read_file(log), whole());
    std::ofstream(log, std::ios::app) << "junk\n";
    ASSERT_TRUE(writer.write(entries, error)) << error;
    EXPECT_FALSE(writer.last_appended()) << "someone appended to the file";
    EXPECT_EQ(read_file(log), whole());
    add(DeviceLog::kCapacity, 0);  // drops the older half
    ASSERT_NE(entries.dropped(), 0u);
    ASSERT_TRUE(writer.write(entries, error)) << error;
    EXPECT_FALSE(writer.last_appended());
    EXPECT_EQ(read_file(log), whole());
    ASSERT_TRUE(writer.write(entries.dropped(), parts, error, 3)) << error;
    EXPECT_FALSE(writer.last_appended()) << "parts after the log itself replace the file";
    ASSERT_TRUE(save_log(state, entries, error)) << error;
    EXPECT_EQ(read_file(log), whole());
}

// The log's last write waits for its turn (the state file landing) where nobody can see it yet: a new
// file whole in its temporary file beside the log, an append before the first byte; the turn comes
// once, also for a write that fails.
TEST(StateFile, TheLogLandsOnlyAfterItsTurn) {
    TempDir dir;
    fs::path const state = dir.path() / "keyboard.state";
    fs::path const log = log_path(state);
    std::ofstream(log) << "the last run's log\n";
    DeviceLog entries;
    for (int i = 0; i < 3000; ++i) entries.add(Time{i * 1000}, cable::Path::At, LogKind::Byte, "1B");
    auto whole = [&] {
        std::string text = log_heading(entries.dropped());
        for (auto const& e : entries.entries()) text += format_entry(e) + "\n";
        return text;
    };
    auto temporaries = [&] {
        std::vector<std::string> texts;
        for (auto const& f : fs::directory_iterator(dir.path()))
            if (f.path().filename().string().starts_with(".keyboard.state.log.tmp-"))
                texts.push_back(read_file(f.path()));
        return texts;
    };
    LogFileWriter writer(state);
    std::string error;
    int turns = 0;
    ASSERT_TRUE(writer.write(entries, error, [&] {
        ++turns;
        EXPECT_EQ(read_file(log), "the last run's log\n");
        EXPECT_EQ(temporaries(), std::vector<std::string>{whole()});
    })) << error;
    EXPECT_EQ(turns, 1);
    EXPECT_FALSE(writer.last_appended());
    EXPECT_EQ(read_file(log), whole());
    EXPECT_TRUE(temporaries().empty());

    std::string const before = whole();
    entries.add(Time{5 * kSecond}, cable::Path::At, LogKind::Command, "command mode on");
    ASSERT_TRUE(writer.write(entries, error, [&] {
        ++turns;
        EXPECT_EQ(read_file(log), before);
    })) << error;
    EXPECT_EQ(turns, 2);
    EXPECT_TRUE(writer.last_appended());
    EXPECT_EQ(read_file(log), whole());

    fs::remove(log);
    fs::create_directory(log);  // a folder where the log goes: refused
    EXPECT_FALSE(writer.write(entries, error, [&] { ++turns; }));
    EXPECT_EQ(turns, 3);
}

TEST(StateFile, DefaultPathFollowsTheSettings) {
    std::map<std::string, std::string> env;
    // Holds env by reference, so each setting added below is seen by the next call.
    auto lookup = [&env](char const* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    // With no variable set there is no path at all, not a guessed one.
    EXPECT_FALSE(default_state_path(lookup));
    env["HOME"] = "/home/u";
    EXPECT_EQ(*default_state_path(lookup), fs::path("/home/u/.local/state/glyphdeck/keyboard.state"));
    env["XDG_STATE_HOME"] = "relative";  // ignored: not absolute
    EXPECT_EQ(*default_state_path(lookup), fs::path("/home/u/.local/state/glyphdeck/keyboard.state"));
    env["XDG_STATE_HOME"] = "/state";
    EXPECT_EQ(*default_state_path(lookup), fs::path("/state/glyphdeck/keyboard.state"));
    // Settings pile up, so this one is shown to win over the other two. It names the file itself,
    // and nothing is added to it.
    env["GLYPHDECK_DEVICE"] = "/tmp/kb";
    EXPECT_EQ(*default_state_path(lookup), fs::path("/tmp/kb"));
}

}  // namespace
}  // namespace glyph::device
