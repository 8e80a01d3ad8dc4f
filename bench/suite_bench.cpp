// The suite end to end: what programs cost on the host beside what they cost the machine they run on.
//
// Prints one table: the full keyboard loaded by DECKLOAD (board type 1) and DECKMIME (board type 4) on
// every path and clock, the editor's read-back of it, `deckemu show` of it, every program's start to
// its usage error, the editor's start to its main menu, and one port access. Each figure is the least
// of a few runs. Programs run in-process on the test machine with the emulated keyboard (host time is
// the program's run), the tools as processes the way a user runs them (host time is the process's
// whole life). Figures, not a pass/fail test.
//
//   suite_bench [runs [filter]]   runs: default 3; filter: only the rows whose name holds it
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/full_keyboard.h"
#include "device/glyph_deck.h"
#include "device/state_file.h"
#include "editor/workbench/workbenches.h"
#include "host/test_kit.h"
#include "link/link.h"
#include "loaders/programs.h"
#include "pc/user_io/user_io.h"

extern char** environ;

namespace {

using namespace glyph;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int g_runs = 3;
std::string g_filter;  // only the rows whose name holds it
bool wanted(std::string const& what) { return what.find(g_filter) != std::string::npos; }

// The kit's machines (host/test_kit.h), each with the deckedit.def naming its clock.
using Machine = host::MachineRow;
const Machine kMachines[] = {host::machine_row(host::Path::Xt477), host::machine_row(host::Path::Xt),
                             host::machine_row(host::Path::Xt10), host::machine_row(host::Path::At),
                             host::machine_row(host::Path::Model30)};

struct Loader {
    char const* name;
    pc::Program program;
    char model;
    int board_type;
    char const* files;  // the base name on the command line
};
const Loader kLoaders[] = {
    {"DECKLOAD", loaders::deckload, 'a', 1, "FULL"},
    {"DECKMIME", loaders::deckmime, 'k', 4, "MIME"},
};

// The row's name in the table, as a reader says it.
std::string label_of(Machine const& m) {
    switch (m.path) {
        case host::Path::Xt477: return "XT 4.77 MHz";
        case host::Path::Xt: return "XT 8 MHz";
        case host::Path::Xt10: return "XT 10 MHz";
        case host::Path::At: return "AT 8 MHz";
        case host::Path::Model30: return "Model 30 8 MHz";
        default: return m.name;
    }
}

host::TestMachineConfig config_of(Machine const& m, char model) { return host::machine_config(m, model); }

// The full keyboard's files, made once per loader: every run of every row writes the same bytes.
struct LoaderFiles {
    std::string strings, pictograms;
};
LoaderFiles const& files_of(Loader const& l) {
    static std::vector<std::pair<Loader const*, LoaderFiles>> made;
    for (auto const& [loader, files] : made)
        if (loader == &l) return files;
    made.emplace_back(
        &l, LoaderFiles{bench::full_string_file(l.board_type), bench::full_picto_file(l.model, l.board_type)});
    return made.back().second;
}

// Before the timed part of a row: the configuration and the files the program reads.
void prepare(host::TestMachine& machine, Machine const& m, Loader const& l) {
    LoaderFiles const& files = files_of(l);
    machine.write_file("deckedit.def", host::clock_setting(m.path));
    machine.write_file("P" + std::string(l.files) + ".STR", files.strings);
    machine.write_file("P" + std::string(l.files) + ".LCD", files.pictograms);
}

struct Row {
    std::string what;
    double host_ms = 0;
    double simulated_s = -1;  // < 0: not a simulated figure
    std::string note;
};
std::vector<Row> g_rows;

void print_row(Row const& r) {
    if (r.simulated_s >= 0) {
        double ratio = r.host_ms > 0 ? r.simulated_s * 1000 / r.host_ms : 0;
        std::printf("| %-44s | %10.2f ms | %10.3f s | %9.0f x | %s\n", r.what.c_str(), r.host_ms, r.simulated_s,
                    ratio, r.note.c_str());
    } else {
        std::printf("| %-44s | %10.3f ms | %12s | %11s | %s\n", r.what.c_str(), r.host_ms, "", "", r.note.c_str());
    }
    std::fflush(stdout);
    g_rows.push_back(r);
}

// Loads the full keyboard; returns the machine for what comes after (the read-back).
void bench_load(Machine const& m, Loader const& l) {
    Row row{std::string(l.name) + " full keyboard, " + label_of(m), 0, -1, ""};
    if (!wanted(row.what)) return;
    row.host_ms = 1e30;
    for (int run = 0; run < g_runs; ++run) {
        host::TestMachine machine(config_of(m, l.model));
        prepare(machine, m, l);
        auto start = Clock::now();
        int code = machine.run(l.program, {"us", l.files, l.files});
        double host = ms_since(start);
        if (host < row.host_ms) {
            row.host_ms = host;
            row.simulated_s = static_cast<double>(machine.pc().now().ns) / kSecond;
            std::size_t strings = machine.keyboard().memory().strings.size();
            std::size_t bitmaps = machine.keyboard().memory().bitmaps.size();
            row.note = "exit " + std::to_string(code) + ", " + std::to_string(strings) + " strings, " +
                       std::to_string(bitmaps) + " bitmaps stored";
        }
    }
    print_row(row);
}

void copy_data_files(host::TestMachine& machine) {
    for (auto const& entry :
         std::filesystem::directory_iterator(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data")) {
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), machine.dir() / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

// The editor's read-back (main menu t, "n" to the question whether to stop) of the keyboard DECKLOAD
// filled: host time from the Enter that starts it to the next wait for a key (the name prompt).
void bench_read_back(Machine const& m) {
    Row row{std::string("DECKEDIT read-back of it, ") + label_of(m), 0, -1, ""};
    if (!wanted(row.what)) return;
    row.host_ms = 1e30;
    Loader const& l = kLoaders[0];
    for (int run = 0; run < g_runs; ++run) {
        host::TestMachine machine(config_of(m, l.model));
        // For comparing: SUITE_BENCH_LITERAL=1 makes every poll of every wait.
        if (std::getenv("SUITE_BENCH_LITERAL")) machine.pc().set_literal_waits(true);
        prepare(machine, m, l);
        machine.run(l.program, {"us", l.files, l.files});
        copy_data_files(machine);
        // The editor's configuration names the machine's clock too (the shipped one is for 8 MHz).
        machine.write_file("deckedit.def", host::clock_setting(m.path));
        machine.pc().set_console_on_screen(true);
        machine.pc().set_stdin_is_console(true);
        Time base = machine.pc().now() + 600 * kSecond;  // well after the editor's start-up
        Time started = base + kSecond;                   // the Enter
        Time prompt_key = started + 36'000 * kSecond;
        auto& input = machine.input();
        input.push_key(pc::us_keystroke_for('t'), base);
        input.push_key(pc::us_keystroke_for('n'), base + kSecond / 2);
        input.push_key(pc::us_keystroke_for('\r'), started);
        input.push_key(pc::us_keystroke_for('\x1B'), prompt_key);
        input.push_end(prompt_key + kSecond);
        Clock::time_point host_start = Clock::now(), host_end{};
        Time end{};
        bool done = false;
        machine.pc().set_before_wait([&] {
            Time now = machine.pc().now();
            if (now < started) {
                host_start = Clock::now();
            } else if (!done) {
                host_end = Clock::now();
                end = now;
                done = true;
            }
        });
        int code = machine.run(editor::deckedit, {});
        if (!done) {
            row.note = "the read-back did not reach its prompt (exit " + std::to_string(code) + ")";
            continue;
        }
        double host = std::chrono::duration<double, std::milli>(host_end - host_start).count();
        if (host < row.host_ms) {
            row.host_ms = host;
            row.simulated_s = static_cast<double>(end - started) / kSecond;
            row.note = "";
        }
    }
    print_row(row);
}

// The editor from its start to its main menu (its first wait for a key), board type 1 on an AT.
void bench_editor_start() {
    Row row{"DECKEDIT start to its main menu (AT)", 0, -1, ""};
    if (!wanted(row.what)) return;
    row.host_ms = 1e30;
    for (int run = 0; run < g_runs; ++run) {
        host::TestMachineConfig config;
        config.model = 'a';
        host::TestMachine machine(config);
        copy_data_files(machine);
        machine.pc().set_console_on_screen(true);
        machine.pc().set_stdin_is_console(true);
        machine.input().push_end(Time{3600 * kSecond});
        auto start = Clock::now();
        double at_menu = -1;
        Time simulated{};
        machine.pc().set_before_wait([&] {
            if (at_menu < 0) at_menu = ms_since(start), simulated = machine.pc().now();
        });
        machine.run(editor::deckedit, {});
        if (at_menu >= 0 && at_menu < row.host_ms) {
            row.host_ms = at_menu;
            row.simulated_s = static_cast<double>(simulated.ns) / kSecond;
        }
    }
    print_row(row);
}

// One port access, in-process: an 8042 status read on the AT; and on the XT the bytes the link clocks
// out on port B (speed class 3 at 8 MHz, every byte value in turn), per byte and per write of port B,
// with the waits between the writes and the keyboard's decoding and storing of each byte.
void bench_port_access() {
    int const kAccesses =
        std::getenv("SUITE_BENCH_ACCESSES") ? std::atoi(std::getenv("SUITE_BENCH_ACCESSES")) : 10'000'000;
    if (wanted("one port access: IN 64h (AT)")) {
        double ns = 1e30;
        unsigned sum = 0;
        for (int run = 0; run < g_runs; ++run) {
            host::TestMachine machine;
            auto& pc = machine.pc();
            auto start = Clock::now();
            for (int i = 0; i < kAccesses; ++i) sum += pc.port_in(0x64);
            ns = std::min(ns, ms_since(start) * 1e6 / kAccesses);
        }
        print_row(Row{"one port access: IN 64h (AT)", ns / 1e6, -1, std::to_string(ns) + " ns" + (sum ? "" : " ")});
    }
    if (wanted("one XT byte clocked out (8 MHz)")) {
        host::TestMachineConfig config;
        config.machine.model_byte = 0xFE;
        link::LinkState state{.machine_class = link::MachineClass::Xt, .speed_class = 3, .count = 0, .failure = 0};
        int const bytes = std::max(1, kAccesses / 100);  // as many as the full keyboard's load
        double ns = 1e30;
        Nanoseconds simulated = 0;
        for (int run = 0; run < g_runs; ++run) {
            host::TestMachine machine(config);
            auto& pc = machine.pc();
            Time begin = pc.now();
            auto start = Clock::now();
            for (int i = 0; i < bytes; ++i) link::xt_send_byte(pc, state, static_cast<std::uint8_t>(i));
            ns = std::min(ns, ms_since(start) * 1e6 / bytes);
            simulated = pc.now() - begin;
        }
        // Each byte writes port B 14 times: release, hold, release, nine cells, release, and the
        // normal value.
        constexpr int kPortBWrites = 14;
        print_row(Row{"one XT byte clocked out (8 MHz)", ns / 1e6, static_cast<double>(simulated) / kSecond / bytes,
                      std::to_string(ns) + " ns a byte, " + std::to_string(ns / kPortBWrites) +
                          " ns a write of port B with its wait"});
    }
}

// One process run in `dir`: its whole life (start to exit), its peak resident memory, its exit code and
// what it wrote to standard output and error. Standard input is /dev/null, or `tty` (a terminal device,
// for standard output and error too) when given.
struct ProcessRun {
    double host_ms = -1;
    long rss_kb = 0;
    int exit_code = -1;
    std::string output;
};
ProcessRun run_once_in(std::filesystem::path const& dir, std::string const& program,
                       std::vector<std::string> const& args, std::vector<std::string> const& env_extra, int tty = -1,
                       std::function<void(pid_t)> const& until = {}) {
    ProcessRun result;
    int out[2] = {-1, -1};
    if (tty < 0 && pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (tty >= 0) {
        for (int fd : {0, 1, 2}) posix_spawn_file_actions_adddup2(&actions, tty, fd);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    auto start = Clock::now();
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (out[1] >= 0) close(out[1]);
    if (rc != 0) {
        if (out[0] >= 0) close(out[0]);
        result.output = "cannot start";
        return result;
    }
    if (until) {
        until(pid);  // measures what it wants and ends the process
    } else {
        char buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            result.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (out[0] >= 0) close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.host_ms = ms_since(start);
    result.rss_kb = usage.ru_maxrss;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A program as a process in the current folder: its whole run with standard input from /dev/null, least
// of the runs; `first_line` says what the last run printed first, how much and its exit code.
double run_process(std::string const& program, std::vector<std::string> const& args,
                   std::vector<std::string> const& env_extra, std::string& first_line) {
    double best = 1e30;
    for (int run = 0; run < std::max(g_runs, 5); ++run) {
        ProcessRun const r = run_once_in(std::filesystem::current_path(), program, args, env_extra);
        if (r.host_ms < 0) {
            first_line = "cannot start";
            return -1;
        }
        best = std::min(best, r.host_ms);
        auto begin = r.output.find_first_not_of("\r\n ");
        first_line = begin == std::string::npos ? "" : r.output.substr(begin, r.output.find('\n', begin) - begin);
        first_line += " (" + std::to_string(r.output.size()) + " bytes out, exit " + std::to_string(r.exit_code) + ")";
    }
    return best;
}

// The last log line's time stamp: the virtual time of the last thing the keyboard received.
double last_log_seconds(std::filesystem::path const& log) {
    std::string text = testkit::read_file(log);
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return -1;
    auto begin = text.rfind('\n', end);
    return std::atof(text.c_str() + (begin == std::string::npos ? 0 : begin + 1));
}

// A program's row as a process (the least of the runs, each on a fresh state file in a fresh folder),
// with the floor measured in the same run: suite_floor reading the same inputs and writing the same
// state file and log (the bytes the program's own run wrote) with the same fsyncs. `inputs`: the files
// written into the folder before each run (name, bytes); the program reads them.
struct FloorRow {
    double host_ms = 1e30, floor_ms = 1e30, simulated_s = -1;
    long rss_kb = 0;
    std::string note;
};
FloorRow process_with_floor(std::filesystem::path const& bin, std::string const& program,
                            std::vector<std::string> const& args, std::vector<std::string> const& env_extra,
                            std::vector<std::pair<std::string, std::string>> const& inputs) {
    FloorRow row;
    testkit::TempDir const dir("suite_bench");
    std::vector<std::string> input_paths;
    for (auto const& [name, bytes] : inputs) input_paths.push_back((dir / name).string());
    std::vector<std::string> env = env_extra;
    env.push_back("GLYPHDECK_DEVICE=" + (dir / "k.state").string());
    env.push_back("HOME=" + dir.path().string());
    env.push_back("NO_COLOR=1");
    for (int run = 0; run < std::max(g_runs, 5); ++run) {
        for (char const* name : {"k.state", "k.state.log", "floor.state", "floor.state.log"})
            std::filesystem::remove(dir / name);
        for (auto const& [name, bytes] : inputs) testkit::write_file(dir / name, bytes);
        ProcessRun r = run_once_in(dir.path(), (bin / program).string(), args, env);
        if (r.host_ms >= 0 && r.host_ms < row.host_ms) {
            row.host_ms = r.host_ms;
            row.simulated_s = last_log_seconds(dir / "k.state.log");
            row.note = "exit " + std::to_string(r.exit_code);
        }
        std::vector<std::string> floor_args{(dir / "floor.state").string(), (dir / "k.state").string()};
        floor_args.insert(floor_args.end(), input_paths.begin(), input_paths.end());
        ProcessRun f = run_once_in(dir.path(), (bin / "suite_floor").string(), floor_args, {});
        if (f.exit_code != 0) row.note += ", the floor failed: " + f.output;
        if (f.host_ms >= 0 && f.host_ms < row.floor_ms) row.floor_ms = f.host_ms;
    }
    // Its peak resident memory, from one more run started through the small suite_floor (a process
    // started from this large one would count this one's memory as its own).
    for (char const* name : {"k.state", "k.state.log"}) std::filesystem::remove(dir / name);
    for (auto const& [name, bytes] : inputs) testkit::write_file(dir / name, bytes);
    std::vector<std::string> rss_args{"--rss", (bin / program).string()};
    rss_args.insert(rss_args.end(), args.begin(), args.end());
    ProcessRun r = run_once_in(dir.path(), (bin / "suite_floor").string(), rss_args, env);
    auto at = r.output.rfind("suite_floor rss ");
    row.rss_kb = at == std::string::npos ? 0 : std::atol(r.output.c_str() + at + 16);
    return row;
}

void print_floor_row(std::string const& what, FloorRow const& f) {
    char note[200];
    std::snprintf(note, sizeof note, "floor %.2f ms, %.2f x the floor; RSS %.1f MB; %s", f.floor_ms,
                  f.host_ms / f.floor_ms, static_cast<double>(f.rss_kb) / 1024, f.note.c_str());
    print_row(Row{what, f.host_ms, f.simulated_s, note});
}

// Both loaders on the full keyboard as a user starts them, on every path and every clock the Parts
// list: the process's whole life; simulated, the time stamp of the keyboard log's last line.
struct ProcessMachine {
    char const* label;
    char const* model_byte;
    char const* mhz;
};
const ProcessMachine kProcessMachines[] = {
    {"XT 4.77 MHz", "FE", "4.77"}, {"XT 8 MHz", "FE", "8"},       {"XT 10 MHz", "FE", "10"},
    {"XT 20 MHz", "FE", "20"},     {"XT 24 MHz", "FE", "24"},     {"XT 28 MHz", "FE", "28"},
    {"AT 8 MHz", "FC", "8"},       {"Model 30 8 MHz", "FA", "8"},
};

void bench_load_processes(std::filesystem::path const& bin) {
    for (auto const& l : kLoaders) {
        for (auto const& m : kProcessMachines) {
            std::string what = std::string(l.name) + " full keyboard, " + m.label + " (process)";
            if (!wanted(what)) continue;
            LoaderFiles const& files = files_of(l);
            std::string const mhz = m.mhz;
            std::string const whole = mhz.substr(0, mhz.find('.'));
            std::string const base = l.files;
            std::string program = l.name;
            for (char& c : program) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            FloorRow f =
                process_with_floor(bin, program, {"us", base, base},
                                   {std::string("GLYPHDECK_MODEL=") + l.model,
                                    std::string("GLYPHDECK_MACHINE=") + m.model_byte, "GLYPHDECK_MHZ=" + mhz},
                                   {{"deckedit.def", "TAKTFREQUENZ = " + whole + "\r\n"},
                                    {"P" + base + ".STR", files.strings},
                                    {"P" + base + ".LCD", files.pictograms}});
            print_floor_row(what, f);
        }
    }
}

// DECKPOKE with one command on a fresh keyboard (the AT at 8 MHz): what every run costs whatever it
// sends, beside the floor.
void bench_poke_process(std::filesystem::path const& bin) {
    std::string const what = "DECKPOKE one command, AT (process)";
    if (!wanted(what)) return;
    FloorRow f = process_with_floor(bin, "deckpoke", {"27"}, {}, {{"deckedit.def", "TAKTFREQUENZ = 8\r\n"}});
    print_floor_row(what, f);
}

// The editor's start on a terminal that answers none of its queries (a pseudo-terminal whose other end
// only reads): from the start to the main menu on the screen ("Hauptmenü"), then the editor is ended
// with SIGTERM.
void bench_editor_start_silent_terminal(std::filesystem::path const& bin) {
    std::string const what = "DECKEDIT start to its main menu, a terminal that does not answer (process)";
    if (!wanted(what)) return;
    testkit::TempDir const dir("suite_bench");
    for (auto const& entry :
         std::filesystem::directory_iterator(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data"))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), dir / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> env{"GLYPHDECK_DEVICE=" + (dir / "k.state").string(), "HOME=" + dir.path().string(),
                                 "TERM=xterm"};
    double best = 1e30;
    std::string note = "the main menu did not show";
    for (int run = 0; run < std::max(g_runs, 5); ++run) {
        int emulator = posix_openpt(O_RDWR | O_NOCTTY);
        if (emulator < 0 || grantpt(emulator) != 0 || unlockpt(emulator) != 0) break;
        int device = open(ptsname(emulator), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        ioctl(device, TIOCSWINSZ, &size);
        double at_menu = -1;
        auto start = Clock::now();
        ProcessRun r = run_once_in(dir.path(), (bin / "deckedit").string(), {}, env, device, [&](pid_t pid) {
            std::string seen;
            auto const limit = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < limit) {
                pollfd p{.fd = emulator, .events = POLLIN, .revents = 0};
                if (poll(&p, 1, 100) <= 0) continue;
                char buffer[4096];
                ssize_t n = read(emulator, buffer, sizeof buffer);
                if (n <= 0) break;
                seen.append(buffer, static_cast<std::size_t>(n));
                if (seen.find("Hauptmen\xC3\xBC") != std::string::npos) {
                    at_menu = ms_since(start);
                    break;
                }
            }
            kill(pid, SIGTERM);
            // What it writes while it ends is read, so that it never blocks on a full terminal.
            for (;;) {
                pollfd p{.fd = emulator, .events = POLLIN, .revents = 0};
                if (poll(&p, 1, 2000) <= 0) break;
                char buffer[4096];
                if (read(emulator, buffer, sizeof buffer) <= 0) break;
            }
        });
        close(device);
        close(emulator);
        if (at_menu >= 0 && at_menu < best) {
            best = at_menu;
            note = r.exit_code < 0 ? "ended by SIGTERM" : "exit " + std::to_string(r.exit_code) + " at SIGTERM";
        }
    }
    print_row(Row{what, best, -1, note});
}

void bench_processes(std::filesystem::path const& bin) {
    if (!wanted("(process)")) return;
    testkit::TempDir const dir("suite_bench");
    std::string state = (dir / "keyboard.state").string();
    std::vector<std::string> env{"GLYPHDECK_DEVICE=" + state, "HOME=" + dir.path().string(), "NO_COLOR=1"};

    // deckemu show of the full keyboard.
    {
        host::TestMachine machine(config_of(host::machine_row(host::Path::At), 'a'));
        prepare(machine, host::machine_row(host::Path::At), kLoaders[0]);
        machine.run(loaders::deckload, {"us", "FULL", "FULL"});
        std::string error;
        if (!device::save_state(state, machine.keyboard().memory(), error))
            std::fprintf(stderr, "%s\n", error.c_str());
        std::string first;
        double host = run_process((bin / "deckemu").string(), {"show"}, env, first);
        print_row(Row{"deckemu show of the full keyboard (process)", host, -1, first.substr(first.rfind('('))});
        host = run_process((bin / "deckemu").string(), {"show", "--json"}, env, first);
        print_row(
            Row{"deckemu show --json of the full keyboard (process)", host, -1, first.substr(first.rfind('('))});
    }
    // Every program's start to its usage error.
    struct Program {
        char const* name;
        std::vector<std::string> args;
    };
    const Program programs[] = {
        {"deckedit", {"zz", "zz", "zz"}}, {"deckload", {"zz"}}, {"deckmime", {"zz"}},
        {"deckfont", {"zz", "zz", "zz"}}, {"deckpoke", {"zz"}}, {"deckflip12", {"zz", "zz"}},
        {"deckask", {"zz", "zz"}},        {"deckemu", {"zz"}},
    };
    for (auto const& p : programs) {
        std::string first;
        double host = run_process((bin / p.name).string(), p.args, env, first);
        std::string args;
        for (auto const& a : p.args) args += " " + a;
        print_row(Row{std::string(p.name) + args + " (process)", host, -1, first});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_runs = std::max(1, std::atoi(argv[1]));
    if (argc > 2) g_filter = argv[2];
    std::filesystem::path bin = std::filesystem::absolute(argv[0]).parent_path();
    std::printf("| %-44s | %13s | %12s | %11s | %s\n", "what", "host", "simulated", "sim / host", "note");
    std::printf("|%s|%s|%s|%s|---\n", std::string(46, '-').c_str(), std::string(15, '-').c_str(),
                std::string(14, '-').c_str(), std::string(13, '-').c_str());
    for (auto const& l : kLoaders)
        for (auto const& m : kMachines) bench_load(m, l);
    for (auto const& m : kMachines) bench_read_back(m);
    bench_editor_start();
    bench_port_access();
    bench_processes(bin);
    bench_load_processes(bin);
    bench_poke_process(bin);
    bench_editor_start_silent_terminal(bin);
    std::printf("\nBytes to the terminal per menu move: run deckedit_terminal_bytes_bench.\n");
    return 0;
}
