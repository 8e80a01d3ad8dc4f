// Fuzz target: what a real keyboard's port hands the bridge. A DECKPOKE runs through the bridge on a port
// whose answers are the input (in chunks, at times the input sets, as set 1 or set 2); the run ends as the
// program ends or with a CableFailure, never with a crash or a hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "host/cable_bridge.h"
#include "host/test_kit.h"
#include "poke/poke.h"

namespace {

class InputPort final : public glyph::host::PortIo {
public:
    explicit InputPort(std::span<std::uint8_t const> data) : data_(data) {}
    glyph::Nanoseconds now() override { return now_; }
    Ready wait(glyph::Nanoseconds until) override {
        if (at_ < data_.size()) {
            // The next chunk comes after the time its first byte says (0 to 25.5 ms).
            now_ = std::min(until, now_ + data_[at_] * 100 * glyph::kMicrosecond);
            return now_ < until ? Ready::Readable : Ready::Timeout;
        }
        now_ = until;
        return Ready::Timeout;
    }
    long write(std::span<std::uint8_t const> bytes) override { return static_cast<long>(bytes.size()); }
    long read(std::span<std::uint8_t> into) override {
        if (at_ >= data_.size()) return 0;
        std::size_t n = std::min<std::size_t>({into.size(), data_.size() - at_, 1u + data_[at_] % 4u});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
        at_ += n;
        return static_cast<long>(n);
    }

private:
    std::span<std::uint8_t const> data_;
    std::size_t at_ = 0;
    glyph::Nanoseconds now_ = glyph::kSecond;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > 2000) return 0;
    using namespace glyph;
    host::CableBridge bridge(std::make_unique<InputPort>(std::span(data, size)),
                             {.port = "fuzz",
                              .set = size % 2 == 0 ? host::ScanSet::Set1 : host::ScanSet::Set2,
                              .queue_limit = host::CableBridge::kKernelQueue,
                              .host_check = {},
                              .while_waiting = {}});
    host::TestMachine machine(host::machine_config(host::Path::At, 'a', false));
    machine.pc().attach_keyboard(&bridge);
    machine.write_file("deckedit.def", host::clock_setting(host::Path::At));
    try {
        (void)machine.run(poke::deckpoke, {"27", "67", "70", "124"});
    } catch (host::CableFailure const&) {
        // A port that cannot go on ends the run: what the fuzzer may find.
    }
    return 0;
}
