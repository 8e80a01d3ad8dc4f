// The live saves' thread as every program's main() starts it (LiveState::Saver::WhenNeeded): at the
// first hand-over while the program runs, or at the first tick of the signal watcher; a run with
// neither starts no saver, and its last save writes everything it carried out.
#include "host/live_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "bench/full_keyboard.h"
#include "device/state_file.h"
#include "host/test_kit.h"
#include "host/test_machine.h"
#include "loaders/programs.h"
#include "pc/testing/temp_dir.h"
#include "poke/poke.h"

namespace {

using glyph::host::LiveState;
using glyph::host::TestMachine;

// DECKPOKE on the AT storing the string "0" on level 0 of key 30, its keyboard behind the live saves as
// in the program's process.
void poke_a_string(TestMachine& machine, LiveState& live) {
    machine.write_file("deckedit.def", glyph::host::machine_row(glyph::host::Path::At).config);
    machine.pc().attach_keyboard(&live.cable());
    ASSERT_EQ(machine.run(glyph::poke::deckpoke, {"27", "83", "0", "30", "1", "48"}), 0);
}

bool holds_the_string(std::filesystem::path const& state) {
    return glyph::testkit::read_file(state).find("\nstring 0 30 ") != std::string::npos;
}

// Until the saver has written the files once (a minute at most, for a sanitized build on a busy machine).
bool saved_once(LiveState const& live) {
    auto const until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (live.saves() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return live.saves() > 0;
}

TEST(LiveSaves, WhenNeededTheSaverStartsAtATickOrAHandOverAndAShortRunHasNone) {
    enum class Way { None, Tick, HandOver };
    for (Way way : {Way::None, Way::Tick, Way::HandOver}) {
        SCOPED_TRACE(way == Way::None ? "no tick, no hand-over" : way == Way::Tick ? "a tick" : "a hand-over");
        TestMachine machine(glyph::host::machine_config(glyph::host::Path::At, 'a'));
        auto const state = machine.dir() / "keyboard.state";
        LiveState live(machine.keyboard(), state);
        EXPECT_TRUE(live.tick()) << "before start() the ticks go on";
        live.start(LiveState::Saver::WhenNeeded);
        poke_a_string(machine, live);
        // Nothing is written while no saver runs: the state file of the fresh keyboard is not there yet.
        EXPECT_FALSE(std::filesystem::exists(state));
        if (way == Way::Tick) {
            EXPECT_FALSE(live.tick()) << "the saver runs: no more ticks needed";
            // The look the tick asked for, at the program's next call to the keyboard.
            (void)live.cable().next_output_time();
        } else if (way == Way::HandOver) {
            live.idle();  // as before a wait for the user
        }
        if (way != Way::None) {
            ASSERT_TRUE(saved_once(live));
            EXPECT_TRUE(holds_the_string(state)) << "saved while the program runs";
        } else {
            EXPECT_EQ(live.saves(), 0);
            EXPECT_FALSE(std::filesystem::exists(state));
        }
        std::string state_error, log_error;
        EXPECT_TRUE(live.finish(LiveState::End::Run, state_error, log_error)) << state_error << log_error;
        EXPECT_TRUE(holds_the_string(state)) << "the last save";
        EXPECT_TRUE(std::filesystem::exists(glyph::device::log_path(state)));
        EXPECT_FALSE(live.tick()) << "after the end no ticks";
    }
}

// A full keyboard's load behind the live saves as in DECKLOAD's process: where no saver runs, the log's
// lines are formatted while the load runs and finished at the end; where a saver wrote the log earlier
// in the run, the last save appends to that file. Either way the file holds the bytes of the log
// formatted whole, and no temporary file is left.
TEST(LiveSaves, TheLogOfAFullLoadIsTheOneFormattedWholeAtTheEnd) {
    for (bool saved_before : {false, true}) {
        SCOPED_TRACE(saved_before ? "a log saved earlier in the run, appended to" : "no saver: formatted early");
        TestMachine machine(glyph::host::machine_config(glyph::host::Path::At, 'a'));
        auto const state = machine.dir() / "keyboard.state";
        LiveState live(machine.keyboard(), state);
        live.start(LiveState::Saver::WhenNeeded);
        machine.write_file("PFULL.STR", glyph::bench::full_string_file(1));
        machine.write_file("PFULL.LCD", glyph::bench::full_picto_file('a', 1));
        poke_a_string(machine, live);
        if (saved_before) {
            live.idle();
            ASSERT_TRUE(saved_once(live));
        }
        ASSERT_EQ(machine.run(glyph::loaders::deckload, {"us", "FULL", "FULL"}), 0);
        std::string state_error, log_error;
        ASSERT_TRUE(live.finish(LiveState::End::Run, state_error, log_error)) << state_error << log_error;
        auto const& log = machine.keyboard().log();
        EXPECT_GT(log.entries().size(), 20'000u);
        EXPECT_EQ(live.log_formatted_early(), !saved_before);
        if (saved_before) EXPECT_GT(live.log_appends(), 0);
        auto const whole = machine.dir() / "whole.state";
        std::string error;
        ASSERT_TRUE(glyph::device::save_log(whole, log, error)) << error;
        // Compared without a diff of two megabytes: where they part is shown.
        std::string const written = glyph::testkit::read_file(glyph::device::log_path(state));
        std::string const expected = glyph::testkit::read_file(glyph::device::log_path(whole));
        auto const parted = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
        EXPECT_TRUE(written == expected) << written.size() << " bytes against " << expected.size()
                                         << ", parting at byte " << (parted.first - written.begin());
        for (auto const& e : std::filesystem::directory_iterator(machine.dir()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

}  // namespace
