// serio_rig: the guest side of the real-kernel tests, three small tools in one program that the test's
// initramfs carries (it is never installed).
//
//   serio_rig exchange NODE HH:N...   writes each byte HH to NODE (a /dev/serio_rawN) and reads the N bytes
//                                     it answers, printing "HH -> AA BB"; a missing answer fails.
//   serio_rig relay SOCKET [--untranslated] [--stop-after N NAME]
//                                     a keyboard port of the kernel's own behind /dev/userio, its far end on
//                                     the Unix stream socket SOCKET: what the PC writes to the port goes to
//                                     the socket, what comes from the socket reaches the PC as the keyboard's
//                                     bytes. The port is a translating 8042's keyboard port (type 06), or
//                                     with --untranslated one that hands over the keyboard's bytes as they
//                                     come (type 01); the keyboard on the socket speaks set 1 (deckemu
//                                     serve), so there the relay sends the PC what a real keyboard sends to
//                                     an untranslated port: its scan codes in set 2 (Untranslated, below),
//                                     its answers as they are. With --stop-after, when the PC has written N
//                                     bytes, the processes named NAME are stopped (SIGSTOP) before the Nth
//                                     byte goes on, so a test finds the program in the middle of its run,
//                                     waiting for that byte's answer, however fast or slow the machine is.
//   serio_rig acker SOCKET            listens on SOCKET for one connection and answers FA to each byte, the
//                                     simplest keyboard there is; prints every byte it was sent.
//
// References: the kernel's drivers/input/serio/userio.c and Documentation/input/userio.rst (each write to
// /dev/userio is one two-byte command; the port type must be set before the port registers; closing the
// file unregisters it), drivers/input/serio/serio_raw.c (a read gives the bytes the port received).
#include <linux/userio.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/scan_sets.h"

namespace {

// The port type a translating 8042's keyboard port registers with (include/uapi/linux/serio.h,
// SERIO_8042_XL): serio_raw takes it, and its bytes are scan code set 1 as on a PC's keyboard port.
constexpr std::uint8_t kPortType8042Translated = 0x06;
// An 8042 that does not translate (SERIO_8042): the keyboard's own set 2 reaches the PC.
constexpr std::uint8_t kPortType8042 = 0x01;
// How long exchange waits for each answer byte: far above anything a keyboard or the relay takes, so that
// only a lost byte runs it out.
constexpr int kAnswerWaitMs = 10'000;
constexpr std::size_t kUserioBufferSize = 16;  // userio.c, USERIO_BUFSIZE

// What a keyboard that speaks set 1 would send on an untranslated port. Its scan codes become set 2
// (host/scan_sets.h: the 8042's table, read backwards); its answers are no scan codes and pass as they
// are: FA, FE and EE whenever they come, and the bytes a command's FA announces, which could read as
// scan codes: the identify bytes after F2 (the socket's AB 41, set 1 as a translating 8042 gives it, sent
// as the keyboard's own AB 83), the self-test's AA after FF (in set 1 also Shift's
// release), the set's number after F0 00. The PC waits for each command's answer before the next (the
// bridge, atkbd), so the last command the PC sent is the one answered.
class Untranslated {
public:
    void from_pc(std::uint8_t byte) {
        // A parameter (ED, F3 and F0 take one, below 80) is no command of its own.
        bool const parameter = parameter_for_ != 0;
        announced_ = 0;
        identify_ = false;
        if (parameter && parameter_for_ == kScanCodeSet && byte == 0x00) announced_ = 1;
        if (!parameter && byte == kIdentify) announced_ = 2, identify_ = true;
        if (!parameter && byte == kReset) announced_ = 1;
        parameter_for_ = !parameter && (byte == 0xED || byte == 0xF3 || byte == kScanCodeSet) ? byte : 0;
    }
    // The bytes for the PC in place of `byte`, appended to `out`.
    template <typename Out>
    void from_keyboard(std::uint8_t byte, Out&& out) {
        if (passing_ > 0) {
            --passing_;
            ++answers_;
            // The identify bytes untranslated: the 8042's table turns the keyboard's 83 into 41, AB it keeps.
            out(identify_ && byte < 0x80 ? glyph::host::set1_to_set2(byte) : byte);
        } else if (byte == kAck || byte == kResend || byte == kEcho) {
            if (byte == kAck) passing_ = announced_;
            announced_ = 0;
            ++answers_;
            out(byte);
        } else {
            ++scan_codes_;
            for (std::uint8_t const b : glyph::host::set1_scan_code_to_set2(byte)) out(b);
        }
    }
    long answers() const { return answers_; }
    long scan_codes() const { return scan_codes_; }

private:
    static constexpr std::uint8_t kAck = 0xFA, kResend = 0xFE, kEcho = 0xEE;
    static constexpr std::uint8_t kIdentify = 0xF2, kReset = 0xFF, kScanCodeSet = 0xF0;
    std::uint8_t parameter_for_ = 0;
    int announced_ = 0;  // bytes that follow the FA of the last command
    bool identify_ = false;  // the last command was F2
    int passing_ = 0;    // of those, still to come
    long answers_ = 0, scan_codes_ = 0;
};

int fail(char const* what) {
    std::fprintf(stderr, "serio_rig: %s: %s\n", what, std::strerror(errno));
    return 1;
}

bool write_all(int fd, std::uint8_t const* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t done = write(fd, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool userio_command(int userio, std::uint8_t type, std::uint8_t data) {
    userio_cmd const command{type, data};
    return write(userio, &command, sizeof command) == static_cast<ssize_t>(sizeof command);
}

sockaddr_un socket_address(char const* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return address;
}

// "F2:3" is the byte F2 and three bytes of answer.
bool parse_step(std::string_view text, std::uint8_t& byte, int& answers) {
    auto colon = text.find(':');
    if (colon != 2) return false;
    char* end = nullptr;
    std::string const hex(text.substr(0, 2));
    long value = std::strtol(hex.c_str(), &end, 16);
    if (*end != '\0') return false;
    std::string const count(text.substr(3));
    long n = std::strtol(count.c_str(), &end, 10);
    if (count.empty() || *end != '\0' || n < 0 || n > 16) return false;
    byte = static_cast<std::uint8_t>(value);
    answers = static_cast<int>(n);
    return true;
}

int exchange(char const* node, int count, char** steps) {
    int fd = open(node, O_RDWR);
    if (fd < 0) return fail(node);
    for (int i = 0; i < count; ++i) {
        std::uint8_t byte = 0;
        int answers = 0;
        if (!parse_step(steps[i], byte, answers)) {
            std::fprintf(stderr, "serio_rig: '%s' is not a step (HH:N)\n", steps[i]);
            return 2;
        }
        if (!write_all(fd, &byte, 1)) return fail("write");
        std::printf("%02X ->", byte);
        for (int got = 0; got < answers; ++got) {
            pollfd wait{fd, POLLIN, 0};
            int ready = poll(&wait, 1, kAnswerWaitMs);
            std::uint8_t answer = 0;
            if (ready <= 0 || read(fd, &answer, 1) != 1) {
                std::printf(" (no answer)\n");
                std::fprintf(stderr, "serio_rig: %s gave %d of the %d bytes answering %02X\n", node, got, answers,
                             byte);
                return 1;
            }
            std::printf(" %02X", answer);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

// Stops every process whose name (/proc/PID/comm) is name; prints which.
void stop_processes(std::string_view name, long after) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        std::string const comm_path = std::string("/proc/") + entry->d_name + "/comm";
        FILE* comm = std::fopen(comm_path.c_str(), "r");
        if (comm == nullptr) continue;
        char text[64] = {};
        bool const named = std::fgets(text, sizeof text, comm) != nullptr &&
                           std::string_view(text).substr(0, std::string_view(text).find('\n')) == name;
        std::fclose(comm);
        if (named && kill(static_cast<pid_t>(pid), SIGSTOP) == 0)
            std::printf("relay: stopped %.*s (pid %ld) after %ld bytes\n", static_cast<int>(name.size()), name.data(),
                        pid, after);
    }
    closedir(proc);
    std::fflush(stdout);
}

int relay(char const* path, std::uint8_t port_type, long stop_after, std::string_view stop_name) {
    int userio = open("/dev/userio", O_RDWR);
    if (userio < 0) return fail("/dev/userio");
    int cable = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un const address = socket_address(path);
    if (connect(cable, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) return fail(path);
    if (!userio_command(userio, USERIO_CMD_SET_PORT_TYPE, port_type)) return fail("port type");
    if (!userio_command(userio, USERIO_CMD_REGISTER, 0)) return fail("register");
    std::printf("relay: port registered, keyboard on %s\n", path);
    std::fflush(stdout);
    pollfd ends[2] = {{userio, POLLIN, 0}, {cable, POLLIN, 0}};
    long written_by_pc = 0;
    bool const untranslated = port_type == kPortType8042;
    Untranslated keyboard;
    bool sent = true;
    auto to_pc = [&](std::uint8_t byte) { sent = sent && userio_command(userio, USERIO_CMD_SEND_INTERRUPT, byte); };
    for (;;) {
        if (poll(ends, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return fail("poll");
        }
        std::uint8_t bytes[kUserioBufferSize];
        if (ends[0].revents != 0) {
            ssize_t got = read(userio, bytes, sizeof bytes);
            if (got <= 0) return fail("read /dev/userio");
            for (ssize_t i = 0; i < got; ++i) {
                if (++written_by_pc == stop_after) stop_processes(stop_name, stop_after);
                keyboard.from_pc(bytes[i]);
                if (!write_all(cable, &bytes[i], 1)) return fail("write to the keyboard");
            }
        }
        if (ends[1].revents != 0) {
            ssize_t got = read(cable, bytes, sizeof bytes);
            if (got == 0) {
                std::printf("relay: the keyboard closed the socket\n");
                if (untranslated)
                    std::printf("relay: untranslated: %ld scan codes sent in set 2, %ld answer bytes as they are\n",
                                keyboard.scan_codes(), keyboard.answers());
                return 0;
            }
            if (got < 0) return fail("read from the keyboard");
            for (ssize_t i = 0; i < got && sent; ++i) {
                if (untranslated) keyboard.from_keyboard(bytes[i], to_pc);
                else to_pc(bytes[i]);
            }
            if (!sent) return fail("send interrupt");
        }
    }
}

int acker(char const* path) {
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un const address = socket_address(path);
    unlink(path);
    if (bind(server, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) return fail(path);
    if (listen(server, 1) != 0) return fail("listen");
    int cable = accept(server, nullptr, nullptr);
    if (cable < 0) return fail("accept");
    std::uint8_t byte = 0;
    std::uint8_t const ack = 0xFA;
    while (read(cable, &byte, 1) == 1) {
        std::printf("acker: got %02X\n", byte);
        std::fflush(stdout);
        if (!write_all(cable, &ack, 1)) return fail("write");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view const tool = argc > 1 ? argv[1] : "";
    if (tool == "exchange" && argc >= 3) return exchange(argv[2], argc - 3, argv + 3);
    if (tool == "acker" && argc == 3) return acker(argv[2]);
    if (tool == "relay" && argc >= 3) {
        std::uint8_t port_type = kPortType8042Translated;
        long stop_after = 0;
        std::string_view stop_name;
        bool usable = true;
        for (int i = 3; i < argc && usable; ++i) {
            std::string_view const option = argv[i];
            if (option == "--untranslated") port_type = kPortType8042;
            else if (option == "--stop-after" && i + 2 < argc && std::atol(argv[i + 1]) > 0) {
                stop_after = std::atol(argv[i + 1]);
                stop_name = argv[i + 2];
                i += 2;
            } else usable = false;
        }
        if (usable) return relay(argv[2], port_type, stop_after, stop_name);
    }
    std::fprintf(stderr,
                 "Usage: serio_rig exchange NODE HH:N...\n"
                 "       serio_rig relay SOCKET [--untranslated] [--stop-after N NAME]\n"
                 "       serio_rig acker SOCKET\n");
    return 2;
}
