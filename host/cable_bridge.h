// The bridge: a real keyboard's port at the keyboard end of the virtual PC's cable.
//
// In place of the emulated keyboard, the bridge carries the bytes that cross the cable to a port that
// reaches a real keyboard: the kernel's raw PS/2 port (/dev/serio_rawN: bytes written go to the keyboard,
// bytes read are what it sends) or a Unix stream socket that speaks the same bytes (`deckemu serve`, a
// relay in a test machine). The programs' port traffic stays inside the virtual 8042; each byte that
// reaches the cable's keyboard end is one write() to the port, and each byte read from the port reaches
// the cable at the virtual time of the look that read it. Only the AT path has such a port (the XT's
// clock line and the Model 30's byte port need their own hardware): the bridge refuses the others.
//
// Virtual time follows real time. The PC's clock maps onto the host's monotonic clock by an offset: no
// byte is written before its virtual time has come in real time (the bridge sleeps until then), and
// while the receiver is open the bridge asks to be told the time at least every kLookStep of virtual
// time, so that the PC never runs ahead of the port by more than that. A PC that falls behind (its host
// was busy, the bridge stood still for an answer) goes on from where it is: the offset moves, time is
// never made up by running faster.
//
// The frame is not counted twice. The virtual 8042 spends a byte's frame (pc/hw/kbc_8042.h, 1.02 ms) before
// the byte reaches the bridge; the real port then spends its own frame, the keyboard its reaction and its
// answer's frame. So after each byte written the virtual clock stands still (at most kAnswerWait of real
// time) until the keyboard's answer has been read: the link's acknowledgement wait, counted in polls,
// starts counting again only when the answer is there or the real keyboard has had kAnswerWait. The window
// a real keyboard has for its answer is kAnswerWait from the write, measured with the stand-in port
// (host/README.md, "A real keyboard"); an answer later than that comes after the link's own wait (whose
// rest is shorter than a look step) and the link sends the byte again.
//
// Sleeps are ppoll() on the port (to the nanosecond), at most kSleepStep each, and end early when a byte
// comes (the PC then stands a little ahead of real time, which writes nothing early): between two, the host's check runs (a signal
// ends the program, Ctrl-C typed is Ctrl-Break) and, at most every 40 ms, the screen is drawn.
//
// Failures end the run with a CableFailure whose message names the port and what to do: the port gone
// (ENODEV, POLLHUP), a write that failed (EIO) or took nothing, the kernel's answer queue found full
// (63 bytes: later ones were lost), a keyboard that answers RESEND to every try of a byte (a standard,
// not programmable keyboard), the XT or Model 30 path.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/scan_sets.h"
#include "pc/cable.h"
#include "pc/time.h"

namespace glyph::host {

// The port cannot carry on; what() names the port and what to do.
class CableFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which scan codes the port hands over: set 1 where the host's 8042 translates (serio port type 06),
// set 2 where it does not (type 01), which the bridge then translates as an AT's 8042 would.
enum class ScanSet : std::uint8_t { Set1 = 1, Set2 = 2 };

// The port as the bridge uses it: its bytes and the host's clock (real time, in nanoseconds of a
// monotonic clock). The real one is a descriptor (descriptor_port); the tests' stand-in keeps its own
// clock, so that their runs do not depend on the host's speed.
class PortIo {
public:
    enum class Ready : std::uint8_t { Timeout, Readable, Gone };
    virtual ~PortIo() = default;
    virtual Nanoseconds now() = 0;
    // Until `until` (real time), until bytes can be read, or until the port is gone.
    virtual Ready wait(Nanoseconds until) = 0;
    // One write(): the count taken (a short write takes fewer than given), or -errno.
    virtual long write(std::span<std::uint8_t const> bytes) = 0;
    // What can be read without waiting: the count (0: nothing waits), or -errno.
    virtual long read(std::span<std::uint8_t> into) = 0;
};

// A descriptor of the port (a serio_raw node or a connected socket), made non-blocking; the bridge owns
// it (closed with the port).
std::unique_ptr<PortIo> descriptor_port(int fd);

class CableBridge final : public cable::Keyboard {
public:
    // Virtual time between two looks at the port while the receiver is open and nothing is expected.
    static constexpr Nanoseconds kLookStep = 10 * kMillisecond;
    // Real time the virtual clock stands still for the keyboard's answer to a byte: the window a real
    // keyboard has, above the 20 ms a PS/2 device may take to answer (reference/real-keyboard.md).
    static constexpr Nanoseconds kAnswerWait = 25 * kMillisecond;
    // The longest single sleep: the host's check runs between two (Ctrl-C answered well within 100 ms).
    static constexpr Nanoseconds kSleepStep = 10 * kMillisecond;
    // How often the screen is drawn while the bridge sleeps.
    static constexpr Nanoseconds kDrawStep = 40 * kMillisecond;
    // serio_raw's receive queue: 63 bytes, later ones lost.
    static constexpr std::size_t kKernelQueue = 63;
    // RESEND to this many tries of one byte in a row (the link's three attempts): not programmable.
    static constexpr int kRefusedTries = 3;

    struct Options {
        std::string port;              // its name, for the messages
        ScanSet set = ScanSet::Set1;   // what the port hands over
        std::size_t queue_limit = 0;   // a read this long means the port's queue was full (0: no such queue)
        Nanoseconds answer_wait = kAnswerWait;  // the window for an answer (GLYPHDECK_CABLE_ANSWER_MS)
        std::function<void()> host_check;     // between sleeps; may end the program (Pc::exit_program)
        std::function<void()> while_waiting;  // at most every kDrawStep of sleeping: the screen
    };

    CableBridge(std::unique_ptr<PortIo> io, Options options);
    ~CableBridge() override;

    // ---- cable::Keyboard -----------------------------------------------------------------------
    void clock_line(Time t, cable::ClockLevel level) override;
    void clock_edges(std::span<cable::ClockEdge const> edges) override;
    void receive_byte(Time t, cable::Path path, std::uint8_t byte) override;
    void advance(Time now) override;
    std::optional<Time> next_output_time() override;
    std::uint8_t take_output(Time now) override;
    // A byte read and not yet taken, or the answer to a byte on its way: else next_output_time() is a look.
    bool output_certain() const override { return !queue_.empty() || awaiting_; }

    // What the bridge measured: the longest real time from a write to its answer, and how many bytes
    // went each way.
    Nanoseconds longest_answer() const { return longest_answer_; }
    std::uint64_t bytes_written() const { return written_; }
    std::uint64_t bytes_read() const { return read_; }
    std::string const& port() const { return options_.port; }

private:
    enum class Until : std::uint8_t { Deadline, Answer, Bytes };
    // Sleeps until real time `deadline` (Until::Answer: or until the answer to the last byte is read;
    // Until::Bytes: or until a byte is read), taking what the port hands over with the stamp `stamp`.
    void sleep_until(Nanoseconds deadline, Until until, Time stamp);
    // The virtual clock is at `now`: real time must have reached it (or, Until::Bytes, a byte came).
    void catch_up(Time now, Until until);
    void take_bytes(Time stamp);
    void arrived(Time stamp, std::uint8_t byte);
    void reanchor(Time now);
    void set_look(Time at);
    [[noreturn]] void fail(std::string const& what) const;
    [[noreturn]] void fail_errno(std::string const& doing, long error) const;

    std::unique_ptr<PortIo> io_;
    Options options_;
    Set2Translator translator_;
    bool anchored_ = false;
    Nanoseconds offset_ = 0;  // real = virtual + offset
    Time last_now_{};
    Time look_at_{};
    std::deque<std::pair<Time, std::uint8_t>> queue_;
    bool awaiting_ = false;
    Nanoseconds written_at_ = 0;  // real time of the last write
    std::uint8_t last_byte_ = 0;
    int refusals_ = 0;
    Nanoseconds last_drawn_ = 0;
    Nanoseconds longest_answer_ = 0;
    std::uint64_t written_ = 0, read_ = 0;
    std::uint64_t changes_ = 0;
};

// What GLYPHDECK_CABLE names, opened: a character device (a serio_raw node) or a Unix stream socket.
// The scan code set: GLYPHDECK_CABLE_SET (1 or 2) when set; else for a serio_raw node the port's type
// in sysfs (06 translating: set 1; 01: set 2; under GLYPHDECK_SYSFS, default /sys), and set 1 for a
// socket. `found` says which and why, for the note on standard error.
struct OpenedPort {
    std::unique_ptr<PortIo> io;
    ScanSet set = ScanSet::Set1;
    std::size_t queue_limit = 0;
    Nanoseconds answer_wait = CableBridge::kAnswerWait;
    std::string found;
    int lock_fd = -1;  // the port's lock, held for the run
};
// Null with `error` (and `busy` when another program holds the port).
std::optional<OpenedPort> open_cable_port(std::string const& path, std::string const& program,
                                          std::string& error, bool& busy);

}  // namespace glyph::host
