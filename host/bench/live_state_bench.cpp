// What saving the keyboard as it changes costs a program: DECKFONT loading a whole character set
// in-process, the keyboard attached straight to the cable, then behind the live saver's guard (one mutex
// per cable call, a look every 100 ms, the state file and log written beside the run); both end with
// the last save of the state file and log, as every program run does. Figures, not a
// pass/fail test: compare the two per machine path.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/glyph_deck.h"
#include "device/state_file.h"
#include "font/font.h"
#include "host/live_state.h"
#include "host/test_machine.h"

namespace {

std::string charset() {
    std::ifstream in(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data" / "Pglyset5.chr", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void load(benchmark::State& state, std::uint8_t model_byte, bool live) {
    static std::string const set = charset();
    for (auto _ : state) {
        state.PauseTiming();
        glyph::host::TestMachine machine({.machine = {.model_byte = model_byte}});
        machine.write_file("deckedit.def", "TAKTFREQUENZ = 8\n");
        machine.write_file("Pglyset5.chr", set);
        std::unique_ptr<glyph::host::LiveState> saver;
        if (live) {
            saver = std::make_unique<glyph::host::LiveState>(machine.keyboard(), machine.dir() / "keyboard.state");
            machine.pc().attach_keyboard(&saver->cable());
            saver->start();
        }
        state.ResumeTiming();
        int code = machine.run(glyph::font::deckfont, {"3", "glyset5"});
        if (saver) {
            std::string state_error, log_error;
            saver->finish(glyph::host::LiveState::End::Run, state_error, log_error);
            state.counters["saves"] = saver->saves();
        } else {
            // The end of a run without live saves: the same two files, once.
            std::string error;
            glyph::device::save_state(machine.dir() / "keyboard.state", machine.keyboard().memory(), error);
            glyph::device::save_log(machine.dir() / "keyboard.state", machine.keyboard().log(), error);
        }
        if (code != 0) state.SkipWithError("deckfont failed");
    }
}

void BM_FontLoadXtDirect(benchmark::State& s) { load(s, 0xFE, false); }
void BM_FontLoadXtLive(benchmark::State& s) { load(s, 0xFE, true); }
void BM_FontLoadAtDirect(benchmark::State& s) { load(s, 0xFC, false); }
void BM_FontLoadAtLive(benchmark::State& s) { load(s, 0xFC, true); }

BENCHMARK(BM_FontLoadXtDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontLoadXtLive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontLoadAtDirect)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FontLoadAtLive)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
