// The bridge to a real keyboard's port: real-time pacing, the answer wait, the port's failures.
#include "host/cable_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "device/hex.h"

namespace glyph::host {

namespace {

constexpr std::uint8_t kAck = 0xFA;
constexpr std::uint8_t kResend = 0xFE;

std::string hex(std::uint8_t byte) { return device::hex(byte); }

class DescriptorPort final : public PortIo {
public:
    explicit DescriptorPort(int fd) : fd_(fd) {
        int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
    ~DescriptorPort() override { ::close(fd_); }
    Nanoseconds now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    Ready wait(Nanoseconds until) override {
        Nanoseconds const left = std::max<Nanoseconds>(until - now(), 0);
        // To the nanosecond (ppoll): a wait rounded up to whole milliseconds would stretch virtual time.
        timespec const timeout{static_cast<time_t>(left / kSecond), static_cast<long>(left % kSecond)};
        pollfd fd{fd_, POLLIN, 0};
        int const n = ::ppoll(&fd, 1, &timeout, nullptr);
        if (n <= 0) return Ready::Timeout;  // EINTR counts as a wait that ended early
        if ((fd.revents & POLLIN) != 0) return Ready::Readable;
        if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Ready::Gone;
        return Ready::Timeout;
    }
    long write(std::span<std::uint8_t const> bytes) override {
        for (;;) {
            ssize_t n = send_or_write(bytes);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The 8042's input buffer is busy (a socket's peer slow): wait until it takes it.
                pollfd fd{fd_, POLLOUT, 0};
                if (::poll(&fd, 1, static_cast<int>(CableBridge::kSleepStep / kMillisecond)) < 0 && errno != EINTR)
                    return -errno;
                if ((fd.revents & (POLLHUP | POLLERR)) != 0) return -ENODEV;
                continue;
            }
            return -errno;
        }
    }
    long read(std::span<std::uint8_t> into) override {
        for (;;) {
            ssize_t n = ::read(fd_, into.data(), into.size());
            if (n > 0) return n;
            if (n == 0) return -ENODEV;  // a socket closed by its peer: the port is gone
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return -errno;
        }
    }

private:
    ssize_t send_or_write(std::span<std::uint8_t const> bytes) {
        // MSG_NOSIGNAL on a socket: a peer that went away is ENODEV/EPIPE here, not SIGPIPE.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data(), bytes.size());
        return n;
    }
    int fd_;
};

}  // namespace

std::unique_ptr<PortIo> descriptor_port(int fd) { return std::make_unique<DescriptorPort>(fd); }

CableBridge::CableBridge(std::unique_ptr<PortIo> io, Options options)
    : io_(std::move(io)), options_(std::move(options)) {
    keep_output_changes(&changes_);
}

CableBridge::~CableBridge() = default;

void CableBridge::fail(std::string const& what) const { throw CableFailure(options_.port + ": " + what); }

void CableBridge::fail_errno(std::string const& doing, long error) const {
    int const e = static_cast<int>(-error);
    if (e == ENODEV || e == EPIPE || e == ECONNRESET || e == ENXIO)
        fail("the port is gone (" + std::string(std::strerror(e)) + ") while " + doing +
             ": the keyboard was unplugged or the port was given back to the kernel's driver; the keyboard's "
             "programming may be incomplete: run the program again when the port is back");
    if (e == EIO)
        fail("the port's controller did not take the byte (" + std::string(std::strerror(e)) + ") while " + doing +
             ": check the keyboard's cable; the keyboard's programming may be incomplete: run the program again");
    fail(doing + " failed: " + std::strerror(e) + "; the keyboard's programming may be incomplete");
}

void CableBridge::clock_line(Time, cable::ClockLevel) {
    fail("the program drives the XT keyboard interface (the clock line of port B), which a real keyboard's port "
         "cannot carry: only the AT interface reaches a real keyboard; set the machine class 2 (AT) in deckedit.def, "
         "or unset GLYPHDECK_CABLE to use the emulated keyboard");
}

void CableBridge::clock_edges(std::span<cable::ClockEdge const> edges) {
    if (!edges.empty()) clock_line(edges.front().t, edges.front().level);
}

void CableBridge::reanchor(Time now) { offset_ = io_->now() - now.ns; }

void CableBridge::set_look(Time at) {
    if (at == look_at_) return;
    look_at_ = at;
    ++changes_;
}

void CableBridge::take_bytes(Time stamp) {
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        long n = io_->read(buffer);
        if (n < 0) fail_errno("reading the keyboard's answer", n);
        if (n == 0) return;
        if (options_.queue_limit != 0 && static_cast<std::size_t>(n) >= options_.queue_limit)
            fail("the port's answer queue was full (" + std::to_string(options_.queue_limit) +
                 " bytes): the keyboard's later bytes were lost; nothing the keyboard answered can be trusted: run "
                 "the program again");
        for (long i = 0; i < n; ++i) {
            std::uint8_t byte = buffer[static_cast<std::size_t>(i)];
            if (options_.set == ScanSet::Set2) {
                auto translated = translator_.take(byte);
                if (!translated) continue;
                byte = *translated;
            }
            arrived(stamp, byte);
        }
        if (static_cast<std::size_t>(n) < buffer.size()) return;
    }
}

void CableBridge::arrived(Time stamp, std::uint8_t byte) {
    ++read_;
    if (awaiting_) {
        awaiting_ = false;
        longest_answer_ = std::max(longest_answer_, io_->now() - written_at_);
        if (byte == kResend) {
            if (++refusals_ >= kRefusedTries)
                fail("the keyboard answers RESEND (FE) to every try of byte " + hex(last_byte_) +
                     ": it is a standard keyboard, not a programmable Glyph-Deck (or its commands do not reach it "
                     "through this port: a USB converter passes none); nothing was programmed beyond the bytes it "
                     "acknowledged");
        } else {
            refusals_ = 0;
        }
    }
    queue_.emplace_back(stamp, byte);
    ++changes_;
}

void CableBridge::sleep_until(Nanoseconds deadline, Until until, Time stamp) {
    for (;;) {
        Nanoseconds const now = io_->now();
        if (now >= deadline) return;
        if (options_.host_check) options_.host_check();
        if (options_.while_waiting && now - last_drawn_ >= kDrawStep) {
            last_drawn_ = now;
            options_.while_waiting();
        }
        switch (io_->wait(std::min(deadline, now + kSleepStep))) {
            case PortIo::Ready::Gone: fail_errno("waiting for the keyboard", -ENODEV);
            case PortIo::Ready::Readable:
                take_bytes(stamp);
                if (until == Until::Answer && !awaiting_) return;
                if (until == Until::Bytes && !queue_.empty()) return;
                break;
            case PortIo::Ready::Timeout: break;
        }
    }
}

void CableBridge::catch_up(Time now, Until until) {
    if (!anchored_) {
        anchored_ = true;
        reanchor(now);
        return;
    }
    Nanoseconds const due = now.ns + offset_;
    sleep_until(due, until, now);
    // A PC that fell behind goes on from here.
    if (io_->now() > due) reanchor(now);
}

void CableBridge::receive_byte(Time t, cable::Path path, std::uint8_t byte) {
    if (path != cable::Path::At)
        fail("the program drives the Model 30 keyboard interface (ports 68h/6Ah), which a real keyboard's port "
             "cannot carry: only the AT interface reaches a real keyboard; unset GLYPHDECK_CABLE to use the emulated "
             "keyboard");
    last_now_ = std::max(last_now_, t);
    catch_up(last_now_, Until::Deadline);
    take_bytes(last_now_);
    if (byte != last_byte_) refusals_ = 0;
    long n = io_->write(std::span<std::uint8_t const>(&byte, 1));
    if (n < 0) fail_errno("writing byte " + hex(byte), n);
    if (n == 0)
        fail("the port took nothing of byte " + hex(byte) +
             " (a short write): the keyboard's programming may be incomplete: run the program again");
    ++written_;
    awaiting_ = true;
    written_at_ = io_->now();
    last_byte_ = byte;
    // Asked again at once: the answer wait is the next look.
    set_look(last_now_);
    ++changes_;
}

void CableBridge::advance(Time now) {
    if (now < last_now_) return;
    last_now_ = now;
    if (awaiting_ && anchored_) {
        // The virtual clock stands still while the keyboard answers (the frame is not counted twice).
        sleep_until(written_at_ + options_.answer_wait, Until::Answer, now);
        awaiting_ = false;
        reanchor(now);
    } else {
        // A byte that arrives while the PC waits for real time is taken at once: the PC stands a little
        // ahead of real time then, which writes nothing early (the next write still waits for its time).
        catch_up(now, Until::Bytes);
    }
    take_bytes(now);
    if (queue_.empty()) set_look(now + kLookStep);
}

std::optional<Time> CableBridge::next_output_time() {
    if (!queue_.empty()) return queue_.front().first;
    return look_at_;
}

std::uint8_t CableBridge::take_output(Time now) {
    if (queue_.empty()) return 0x00;  // not asked for without a byte (cable.h)
    std::uint8_t byte = queue_.front().second;
    queue_.pop_front();
    ++changes_;
    if (queue_.empty()) set_look(std::max(now, last_now_) + kLookStep);
    return byte;
}

namespace {

// The serio port behind a serio_raw node: its sysfs folder, from the node's device numbers.
std::string sysfs_root() {
    char const* root = std::getenv("GLYPHDECK_SYSFS");
    return root != nullptr && *root != '\0' ? root : "/sys";
}

std::optional<std::string> read_line(std::string const& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

std::optional<OpenedPort> open_cable_port(std::string const& path, std::string const& program, std::string& error,
                                          bool& busy) {
    busy = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "GLYPHDECK_CABLE: '" + path + "': " + std::strerror(errno) +
                " (a serio_raw node such as /dev/serio_raw0, which 'glyphdeck-port' makes, or the socket of "
                "'deckemu serve')";
        return std::nullopt;
    }
    OpenedPort opened;
    int fd = -1;
    if (S_ISCHR(st.st_mode)) {
        fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            int const e = errno;
            error = "GLYPHDECK_CABLE: cannot open the port '" + path + "': " + std::strerror(e) +
                    (e == EACCES || e == EPERM ? " (the node is root's: 'sudo glyphdeck-port PROGRAM ...' gives it to "
                                                 "you for the run)"
                                               : "");
            return std::nullopt;
        }
        // Two programs on one port: the lock of the node itself (every open of it shares its inode).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            busy = errno == EWOULDBLOCK;
            error = busy ? "the keyboard port " + path + " is in use by another program; run this program again when "
                           "that one has ended"
                         : "cannot lock the port '" + path + "': " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        opened.queue_limit = CableBridge::kKernelQueue;
        // The port's type tells whether the host's 8042 translates: sysfs, from the node's numbers. The
        // node's `device` is the serio port, whose id attributes hold its type.
        std::string const base = sysfs_root() + "/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                 std::to_string(minor(st.st_rdev)) + "/device/id/";
        auto type = read_line(base + "type");
        if (type && (*type == "01" || *type == "1")) {
            opened.set = ScanSet::Set2;
            opened.found = "untranslated port (serio type 01): set 2 read, translated to set 1 here";
        } else if (type) {
            opened.found = "translating port (serio type " + *type + "): set 1 read";
        } else {
            opened.found = "port type not found in sysfs: set 1 assumed";
        }
    } else if (S_ISSOCK(st.st_mode)) {
        // A socket has no lock of its own to share: a lock file beside it (named after the holder).
        std::string const lock_file = path + ".lock";
        int lock = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0) {
            error = "cannot make the port's lock '" + lock_file + "': " + std::strerror(errno);
            return std::nullopt;
        }
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            busy = errno == EWOULDBLOCK;
            char holder[128] = {};
            ssize_t n = ::pread(lock, holder, sizeof holder - 1, 0);
            std::string who = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : "another program";
            while (!who.empty() && who.back() == '\n') who.pop_back();
            error = busy ? "the keyboard port " + path + " is in use by " + who +
                               "; run this program again when that one has ended"
                         : "cannot lock the port '" + path + "': " + std::strerror(errno);
            ::close(lock);
            return std::nullopt;
        }
        std::string const me = program + " (process " + std::to_string(::getpid()) + ")\n";
        if (::ftruncate(lock, 0) == 0) (void)!::pwrite(lock, me.data(), me.size(), 0);
        opened.lock_fd = lock;
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            error = "GLYPHDECK_CABLE: the socket's name '" + path + "' is too long";
            ::close(fd);
            ::close(lock);
            return std::nullopt;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error = "GLYPHDECK_CABLE: cannot connect to the socket '" + path + "': " + std::strerror(errno) +
                    " (is 'deckemu serve " + path + "' running?)";
            if (fd >= 0) ::close(fd);
            ::close(lock);
            return std::nullopt;
        }
        opened.found = "socket: set 1 (as a translating port)";
    } else {
        error = "GLYPHDECK_CABLE: '" + path +
                "' is neither a character device (a serio_raw node) nor a Unix socket ('deckemu serve')";
        return std::nullopt;
    }
    if (char const* set = std::getenv("GLYPHDECK_CABLE_SET"); set != nullptr && *set != '\0') {
        std::string const s = set;
        if (s == "1") {
            opened.set = ScanSet::Set1;
        } else if (s == "2") {
            opened.set = ScanSet::Set2;
        } else {
            error = "GLYPHDECK_CABLE_SET: '" + s + "' is not a scan code set: 1 (a translating port) or 2";
            ::close(fd);
            if (opened.lock_fd >= 0) ::close(opened.lock_fd);
            return std::nullopt;
        }
        opened.found += opened.set == ScanSet::Set1 ? "; set 1 as GLYPHDECK_CABLE_SET says"
                                                    : "; set 2 as GLYPHDECK_CABLE_SET says, translated here";
    }
    // A keyboard that answers later than a real one may (the emulated keyboard behind a socket on a host
    // too busy to run it at once) needs a longer window; the default is the real keyboard's.
    if (char const* wait = std::getenv("GLYPHDECK_CABLE_ANSWER_MS"); wait != nullptr && *wait != '\0') {
        std::string const s = wait;
        bool const digits = s.size() <= 6 && s.find_first_not_of("0123456789") == std::string::npos;
        long const ms = digits ? std::stol(s) : 0;
        if (ms < 20) {
            error = "GLYPHDECK_CABLE_ANSWER_MS: '" + s +
                    "' is not a window for the keyboard's answer: milliseconds, 20 (what a PS/2 device may take) "
                    "to 999999";
            ::close(fd);
            if (opened.lock_fd >= 0) ::close(opened.lock_fd);
            return std::nullopt;
        }
        opened.answer_wait = ms * kMillisecond;
    }
    opened.io = descriptor_port(fd);
    return opened;
}

}  // namespace glyph::host
