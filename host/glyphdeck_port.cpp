// glyphdeck-port: lends the PC's PS/2 keyboard port to one program of the suite, and gives it back.
//
// It finds the serio port whose description is "i8042 KBD port" (sysfs, /sys/bus/serio/devices), loads
// serio_raw if its driver is not there, binds the port to it (the kernel's keyboard driver atkbd lets go),
// finds the raw port's node (/dev/serio_rawN, named under the port's misc/ folder), runs the program with
// GLYPHDECK_CABLE set to it, and binds atkbd again when the program ends, however it ends: the tool stays
// the program's parent (a SIGKILL of the program, or a crash, ends only the program), forwards SIGINT,
// SIGTERM and SIGHUP to it, and restores after it. Root only (the node shows every key typed); run with
// sudo, the node is lent to the calling user for the run and the program runs as that user. Facts:
// reference/real-keyboard.md; the settings GLYPHDECK_SYSFS and GLYPHDECK_DEV_ROOT (or --sysfs, --dev)
// put the whole of it in a test's folder.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The kernel's name for the PC's PS/2 keyboard port (drivers/input/serio/i8042.c).
constexpr char const* kI8042Keyboard = "i8042 KBD port";

constexpr char const* kUsage =
    "Usage: glyphdeck-port [OPTIONS] PROGRAM [ARGS...]\n"
    "Lends the PC's PS/2 keyboard port to PROGRAM (deckload, deckfont, deckedit, ...): binds it to the\n"
    "kernel's raw port driver serio_raw, runs PROGRAM with GLYPHDECK_CABLE=/dev/serio_rawN, and gives the\n"
    "port back to the keyboard driver atkbd when PROGRAM ends, however it ends. Root only.\n"
    "While the program runs the keyboard types nothing into Linux: use another keyboard or a remote shell.\n"
    "\n"
    "Options:\n"
    "  --port=serioN  the port (default: the one described as \"i8042 KBD port\")\n"
    "  --dry-run      say what would be done, do nothing\n"
    "  --sysfs=DIR    the sysfs root (default $GLYPHDECK_SYSFS, else /sys)\n"
    "  --dev=DIR      the device folder (default $GLYPHDECK_DEV_ROOT, else /dev)\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "Exit status: the program's; 2 for a usage error or a port that cannot be lent; 127 for a PROGRAM\n"
    "that cannot be found or run (refused before the port is bound; --dry-run says it would fail); 3 when\n"
    "the port could not be given back (the message says the command that does it).\n";

std::optional<std::string> read_line(fs::path const& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// A write of the driver's name to drvctl: no line end (the kernel refuses "serio_raw\n").
bool write_exact(fs::path const& path, std::string const& text, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);  // as a shell's > does
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    ssize_t n = ::write(fd, text.data(), text.size());
    int const e = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size())) {
        error = path.string() + ": " + (n < 0 ? std::strerror(e) : "short write");
        return false;
    }
    return true;
}

std::string driver_of(fs::path const& port) {
    std::error_code ec;
    auto target = fs::read_symlink(port / "driver", ec);
    return ec ? std::string() : target.filename().string();
}

std::optional<fs::path> raw_node(fs::path const& port, fs::path const& dev) {
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(port / "misc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("serio_raw", 0) == 0) return dev / name;
    }
    return std::nullopt;
}

// Where execvp would find the program: a name with a slash as it stands, else the first executable file
// of that name on PATH (the C library's default path when PATH is unset). Empty when there is none.
std::string find_program(std::string const& name) {
    auto runnable = [](std::string const& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
    char const* env = std::getenv("PATH");
    std::string path = env != nullptr ? env : "/bin:/usr/bin";
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (runnable(candidate)) return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

std::string quote(std::string const& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_ended_by = 0;  // a signal that came before the program was started

void forward(int signal) {
    if (g_child > 0) ::kill(static_cast<pid_t>(g_child), signal);
    else g_ended_by = signal;
}

}  // namespace

int main(int argc, char** argv) {
    // A test machine lends a port of its own by naming its description (a userio port has none on some
    // kernels: an empty setting is no setting).
    char const* description_env = std::getenv("GLYPHDECK_PORT_DESCRIPTION");
    std::string const description =
        description_env != nullptr && *description_env != '\0' ? description_env : kI8042Keyboard;
    char const* const wanted = description.c_str();
    bool dry_run = false;
    std::string port_name;
    char const* sysfs_env = std::getenv("GLYPHDECK_SYSFS");
    char const* dev_env = std::getenv("GLYPHDECK_DEV_ROOT");
    fs::path sysfs = sysfs_env != nullptr && *sysfs_env != '\0' ? sysfs_env : "/sys";
    fs::path dev = dev_env != nullptr && *dev_env != '\0' ? dev_env : "/dev";
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0 && a != "-h" && a != "-V") break;
        if (a == "--dry-run") dry_run = true;
        else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-V" || a == "--version") {
            std::fputs("glyphdeck-port " GLYPHDECK_VERSION_TEXT "\n", stdout);
            return 0;
        } else if (a.rfind("--port=", 0) == 0) port_name = a.substr(7);
        else if (a.rfind("--sysfs=", 0) == 0) sysfs = a.substr(8);
        else if (a.rfind("--dev=", 0) == 0) dev = a.substr(6);
        else {
            std::fprintf(stderr, "glyphdeck-port: unknown option '%s'\nTry 'glyphdeck-port --help'.\n", a.c_str());
            return 2;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "glyphdeck-port: no program given\nTry 'glyphdeck-port --help'.\n");
        return 2;
    }
    std::vector<char*> program(argv + i, argv + argc);
    program.push_back(nullptr);

    // The port: the one named, or the one the kernel describes as the i8042's keyboard port.
    fs::path const devices = sysfs / "bus/serio/devices";
    fs::path port;
    if (!port_name.empty()) {
        port = devices / port_name;
        auto d = read_line(port / "description");
        if (!d) {
            std::fprintf(stderr, "glyphdeck-port: no serio port %s (%s)\n", port_name.c_str(), port.c_str());
            return 2;
        }
        if (*d != wanted) {
            std::fprintf(stderr,
                         "glyphdeck-port: %s is \"%s\", not an i8042 keyboard port (\"%s\"): refused; a Glyph-Deck "
                         "is reached only on the PC's own PS/2 keyboard port\n",
                         port_name.c_str(), d->c_str(), wanted);
            return 2;
        }
    } else {
        std::error_code ec;
        for (auto const& entry : fs::directory_iterator(devices, ec))
            if (read_line(entry.path() / "description") == description) port = entry.path();
        if (port.empty()) {
            std::fprintf(stderr,
                         "glyphdeck-port: no i8042 keyboard port under %s: this PC has no PS/2 keyboard port the "
                         "kernel knows (a USB keyboard or a USB-to-PS/2 converter cannot carry the commands)\n",
                         devices.c_str());
            return 2;
        }
    }
    std::string const name = port.filename().string();
    fs::path const drvctl = port / "drvctl";
    std::string const give_back = "printf atkbd | sudo tee " + drvctl.string() + " >/dev/null";
    bool const have_raw = fs::exists(sysfs / "bus/serio/drivers/serio_raw");

    // A program that cannot start is refused before the port is bound: the keyboard is never taken for it.
    bool const startable = !find_program(program[0]).empty();

    if (dry_run) {
        std::printf("port: %s (\"%s\"), driver now: %s\n", port.c_str(), wanted,
                    driver_of(port).empty() ? "none" : driver_of(port).c_str());
        if (!startable) {
            std::printf("would fail: %s is not found on PATH or not executable; the port would not be bound\n",
                        quote(program[0]).c_str());
            return 127;
        }
        if (!have_raw) std::printf("would run: modprobe serio_raw\n");
        std::printf("would run: printf serio_raw > %s\n", drvctl.c_str());
        std::printf("would run: GLYPHDECK_CABLE=%s/serio_rawN", dev.c_str());
        for (std::size_t k = 0; program[k] != nullptr; ++k) std::printf(" %s", quote(program[k]).c_str());
        std::printf("\nwould run afterwards: printf atkbd > %s\n", drvctl.c_str());
        return 0;
    }
    // Root only: whoever holds the node sees every key typed. A test's own sysfs tree is no one's secret.
    if (::geteuid() != 0 && sysfs == "/sys") {
        std::fprintf(stderr, "glyphdeck-port: only root may lend the keyboard port (it shows every key typed): "
                             "run it with sudo; the program itself then runs as you\n");
        return 2;
    }
    if (!startable) {
        std::fprintf(stderr,
                     "glyphdeck-port: %s: not found on PATH or not executable: refused, the port was not bound\n",
                     program[0]);
        return 127;
    }
    if (!have_raw) {
        // The whole command (a test machine without modprobe's tree: "insmod /path/serio_raw.ko").
        char const* modprobe = std::getenv("GLYPHDECK_MODPROBE");
        std::string command = modprobe != nullptr && *modprobe != '\0' ? modprobe : "modprobe serio_raw";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr,
                         "glyphdeck-port: '%s' failed: the kernel has no serio_raw module (or Secure Boot refuses "
                         "it)\n",
                         command.c_str());
            return 2;
        }
    }
    std::string const before = driver_of(port);
    std::string error;
    // The signals that end the tool reach the program; the port is given back after it.
    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &action, nullptr);

    if (!write_exact(drvctl, "serio_raw", error)) {
        std::fprintf(stderr, "glyphdeck-port: cannot bind %s to serio_raw: %s\n", name.c_str(), error.c_str());
        return 2;
    }
    auto restore = [&]() -> bool {
        std::string e;
        if (write_exact(drvctl, "atkbd", e)) return true;
        std::fprintf(stderr, "glyphdeck-port: could not give the keyboard back (%s); do it by hand: %s\n", e.c_str(),
                     give_back.c_str());
        return false;
    };
    // The node appears once udev (or devtmpfs) has made it.
    std::optional<fs::path> node;
    for (int tries = 0; tries < 200 && !(node = raw_node(port, dev)).has_value(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int tries = 0; node && tries < 200 && !fs::exists(*node); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!node || !fs::exists(*node)) {
        std::fprintf(stderr, "glyphdeck-port: %s is bound to serio_raw but no /dev/serio_raw node came\n", name.c_str());
        return restore() ? 2 : 3;
    }
    std::fprintf(stderr,
                 "glyphdeck-port: %s (%s) is lent to %s as %s (it was %s's). Until the program ends the keyboard "
                 "types nothing into Linux: use another keyboard or a remote shell. If this tool is killed, give "
                 "the keyboard back with:\n  %s\n",
                 name.c_str(), wanted, program[0], node->c_str(), before.empty() ? "no driver" : before.c_str(),
                 give_back.c_str());
    // Run with sudo: the node is the calling user's for the run, and the program runs as that user.
    char const* sudo_uid = std::getenv("SUDO_UID");
    char const* sudo_gid = std::getenv("SUDO_GID");
    uid_t uid = 0;
    gid_t gid = 0;
    bool const as_user = sudo_uid != nullptr && sudo_gid != nullptr && std::atoi(sudo_uid) > 0;
    if (as_user) {
        uid = static_cast<uid_t>(std::atoi(sudo_uid));
        gid = static_cast<gid_t>(std::atoi(sudo_gid));
        if (::chown(node->c_str(), uid, gid) != 0)
            std::fprintf(stderr, "glyphdeck-port: cannot give %s to user %d: %s\n", node->c_str(), static_cast<int>(uid),
                         std::strerror(errno));
    }
    // The signals wait while the program is started: one that came in between would find no program to
    // pass it to. One that came before (the port bound, the node awaited) ends the tool here.
    sigset_t forwarded, before_fork;
    sigemptyset(&forwarded);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&forwarded, s);
    ::sigprocmask(SIG_BLOCK, &forwarded, &before_fork);
    if (g_ended_by != 0) {
        int const signal = g_ended_by;
        std::fprintf(stderr, "glyphdeck-port: ended by signal %d before %s started\n", signal, program[0]);
        return restore() ? 128 + signal : 3;
    }
    pid_t child = ::fork();
    if (child == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &before_fork, nullptr);
        ::setenv("GLYPHDECK_CABLE", node->c_str(), 1);
        // The user's own groups, not root's: supplementary groups first, while still root.
        passwd const* user = as_user ? ::getpwuid(uid) : nullptr;
        bool const grouped = !as_user || (user != nullptr ? ::initgroups(user->pw_name, gid) == 0
                                                          : ::setgroups(0, nullptr) == 0);
        if (as_user && (!grouped || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            std::fprintf(stderr, "glyphdeck-port: cannot run %s as user %d: %s\n", program[0], static_cast<int>(uid),
                         std::strerror(errno));
            ::_exit(127);
        }
        ::execvp(program[0], program.data());
        std::fprintf(stderr, "glyphdeck-port: cannot run %s: %s\n", program[0], std::strerror(errno));
        ::_exit(127);
    }
    if (child < 0) {
        ::sigprocmask(SIG_SETMASK, &before_fork, nullptr);
        std::fprintf(stderr, "glyphdeck-port: cannot start %s: %s\n", program[0], std::strerror(errno));
        return restore() ? 2 : 3;
    }
    g_child = child;
    ::sigprocmask(SIG_SETMASK, &before_fork, nullptr);  // what waited is passed on now
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
    bool const back = restore();
    if (as_user) (void)!::chown(node->c_str(), 0, 0);
    if (back) std::fprintf(stderr, "glyphdeck-port: %s is the keyboard driver's again\n", name.c_str());
    if (!back) return 3;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "glyphdeck-port: %s ended by signal %d\n", program[0], WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return 1;
}
