// Programs as processes, the way a user runs them from a shell: a command line's output and exit code,
// a program run in a temporary directory of its own with its settings in the environment, and a real
// terminal (a tmux pane) to type into and read back.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pc/testing/temp_dir.h"

namespace glyph::testkit {

// A word as the shell reads it back unchanged: in single quotes, a quote inside as '\''.
inline std::string quote(std::string const& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct ProcessResult {
    int exit_code = -1;  // -1: the shell did not start, or the process ended by a signal
    std::string output;
};

// Runs a shell command line (sh -c): what it writes on standard output, and its exit code. Standard
// error and input are the caller's (redirect them in the line).
inline ProcessResult run_shell(std::string const& command) {
    ProcessResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int const status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// What a shell command prints on standard output (its standard error dropped).
inline std::string shell_output(std::string const& command) { return run_shell(command + " 2>/dev/null").output; }

// In a child process just forked: the program `program` (a path) with `args`, the NAME=value words of
// `environment` added to the environment. Does not return; exit code 127 when the program cannot run.
[[noreturn]] inline void exec_program(std::string const& program, std::vector<std::string> const& args,
                                      std::vector<std::string> const& environment) {
    for (auto const& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto const& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Where the program's standard error goes: dropped, or into the output with standard output, in order.
enum class StandardError : std::uint8_t { Dropped, Merged };

// A temporary directory to run programs in: each run starts there, with standard input from /dev/null
// (as in a batch file).
class ProcessDirectory : public TempDir {
public:
    ProcessDirectory() : TempDir("glyphdeck-process") {}

    // Runs `program` (a path) with `args`; `environment` holds NAME=value words added to this process's.
    ProcessResult run(std::string const& program, std::vector<std::string> const& args,
                      std::vector<std::string> const& environment,
                      StandardError standard_error = StandardError::Dropped) const {
        std::string command = "cd " + quote(path().string()) + " && env";
        for (std::string const& setting : environment) command += " " + quote(setting);
        command += " " + quote(program);
        for (std::string const& arg : args) command += " " + quote(arg);
        command += standard_error == StandardError::Merged ? " </dev/null 2>&1" : " </dev/null 2>/dev/null";
        return run_shell(command);
    }
};

// A real terminal: a tmux server of its own (socket `name`, the process id and a count, so panes of one
// test never meet), one pane of `columns` x `rows` running the shell command line `command`, removed
// with the object.
class TmuxPane {
public:
    TmuxPane(std::string const& name, std::string const& command, int columns = 100, int rows = 30)
        : socket_(name + "-" + std::to_string(getpid()) + "-" + std::to_string(next_count())) {
        tmux("-u -f /dev/null -L " + socket_ + " new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " " + quote(command));
    }
    // The server goes with the pane, and its socket with it.
    ~TmuxPane() {
        tmux("-L " + socket_ + " kill-server");
        char const* dir = std::getenv("TMUX_TMPDIR");
        std::string const socket_path = std::string(dir && *dir ? dir : "/tmp") + "/tmux-" +
                                        std::to_string(::getuid()) + "/" + socket_;
        ::unlink(socket_path.c_str());
    }
    TmuxPane(TmuxPane const&) = delete;
    TmuxPane& operator=(TmuxPane const&) = delete;

    // The pane's text (with `escapes`, its colours and attributes as escape sequences).
    std::string screen(bool escapes = false) const {
        return tmux("-L " + socket_ + " capture-pane -p" + (escapes ? " -e" : ""));
    }
    // The pane's text with wrapped lines joined again.
    std::string screen_joined() const { return tmux("-L " + socket_ + " capture-pane -p -J"); }
    // `keys` as tmux send-keys takes them (key names, or words).
    void keys(std::string const& keys) const { tmux("-L " + socket_ + " send-keys " + keys); }
    void resize(int columns, int rows) const {
        tmux("-L " + socket_ + " resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    // One of tmux's formats for the pane ("#{alternate_on}"), as tmux display prints it.
    std::string display(std::string const& format) const {
        return tmux("-L " + socket_ + " display -p " + quote(format));
    }
    // Waits until the screen holds `text`. The bound (two minutes of host time by default) only turns a
    // hang into a failure: a sanitizer build on a machine with every core busy is slow.
    bool shows(std::string const& text, std::chrono::milliseconds timeout = std::chrono::minutes(2)) const {
        auto const deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (screen().find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    static int next_count() {
        static int count = 0;
        return ++count;
    }
    static std::string tmux(std::string const& words) { return shell_output("tmux " + words); }
    std::string socket_;
};

}  // namespace glyph::testkit
