// What one operation of the virtual PC costs on the host, beside what it costs the virtual machine.
//
// Each benchmark reports, per operation, the host time (Google Benchmark's own figure), the virtual
// time it advanced the machine's clock by ("simulated_ns"), and their ratio ("simulated_per_host": how
// many times faster than the real machine the virtual one runs that operation).
#include <benchmark/benchmark.h>

#include <chrono>

#include "pc/user_io/user_io.h"
#include "pc/dos/dos_files.h"
#include "pc/virtual_pc.h"

namespace {

using namespace glyph;

struct Bench {
    explicit Bench(std::uint8_t model_byte) : pc(config(model_byte), files, input, output) {}
    static pc::MachineConfig config(std::uint8_t model_byte) {
        pc::MachineConfig config;
        config.model_byte = model_byte;
        return config;
    }
    pc::DosFiles files;
    pc::ScriptedInput input;
    pc::CapturedOutput output;
    pc::VirtualPc pc;
};

template <typename Operation>
void measure(benchmark::State& state, std::uint8_t model_byte, Operation operation) {
    Bench bench(model_byte);
    Time start = bench.pc.now();
    auto host_start = std::chrono::steady_clock::now();
    for (auto _ : state) operation(bench.pc);
    auto host_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - host_start).count();
    double simulated_ns = static_cast<double>(bench.pc.now() - start);
    auto iterations = static_cast<double>(state.iterations());
    state.counters["simulated_ns"] = benchmark::Counter(simulated_ns / iterations);
    state.counters["simulated_per_host"] = benchmark::Counter(host_ns > 0 ? simulated_ns / host_ns : 0);
}

void PortInStatusAt(benchmark::State& state) {
    measure(state, 0xFC, [](pc::Pc& pc) { benchmark::DoNotOptimize(pc.port_in(0x64)); });
}
void PortOutPortBXt(benchmark::State& state) {
    bool low = false;
    measure(state, 0xFE, [&low](pc::Pc& pc) {
        pc.port_out(0x61, low ? 0x88 : 0xC8);
        low = !low;
    });
}
void BiosKeyboardPoll(benchmark::State& state) {
    measure(state, 0xFC, [](pc::Pc& pc) { benchmark::DoNotOptimize(pc.bios_key_status()); });
}
void DosInputStatus(benchmark::State& state) {
    measure(state, 0xFC, [](pc::Pc& pc) { benchmark::DoNotOptimize(pc.dos_input_status()); });
}
void BusyWaitOfFortyOnAt(benchmark::State& state) {
    // busy_wait(40) on an AT: 80 x 80 passes of the counted loop, about 18 ms of virtual time.
    measure(state, 0xFC, [](pc::Pc& pc) { pc.counted_loop(80 * 80); });
}

BENCHMARK(PortInStatusAt);
BENCHMARK(PortOutPortBXt);
BENCHMARK(BiosKeyboardPoll);
BENCHMARK(DosInputStatus);
BENCHMARK(BusyWaitOfFortyOnAt);

}  // namespace
