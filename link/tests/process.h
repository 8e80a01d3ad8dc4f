// Runs a built program as a process, the way a user runs it from a shell: in a temporary directory
// of its own, with the settings given as environment variables and standard input from /dev/null.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace glyph::link::testing {

// Where the program's standard error goes: dropped, or into the output with standard output, in order.
enum class StandardError : std::uint8_t { Dropped, Merged };

struct ProcessResult {
    int exit_code = -1;
    std::string output;
};

class ProcessDirectory {
  public:
    ProcessDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphdeck-process-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
        dir_ = pattern;
    }
    ~ProcessDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path const& path() const { return dir_; }
    void write(std::string const& name, std::string const& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string read(std::string const& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs `program` (a path) with `args`; `environment` holds NAME=value words.
    ProcessResult run(std::string const& program, std::vector<std::string> const& args,
                      std::vector<std::string> const& environment,
                      StandardError standard_error = StandardError::Dropped) const {
        std::string command = "cd " + quote(dir_.string()) + " && env";
        for (std::string const& setting : environment) command += " " + quote(setting);
        command += " " + quote(program);
        for (std::string const& arg : args) command += " " + quote(arg);
        command += standard_error == StandardError::Merged ? " </dev/null 2>&1" : " </dev/null 2>/dev/null";
        ProcessResult result;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
        int status = pclose(pipe);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

  private:
    static std::string quote(std::string const& word) {
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::filesystem::path dir_;
};

// What a shell command prints on standard output (its standard error dropped).
inline std::string shell_output(std::string const& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A real terminal: a tmux server of its own (socket `name` and the process id), one pane of `columns` x
// `rows` running the shell command line `command`, removed with the object.
class TmuxPane {
  public:
    TmuxPane(std::string const& name, std::string const& command, int columns = 100, int rows = 30)
        : socket_(name + "-" + std::to_string(getpid())) {
        shell_output("tmux -u -f /dev/null -L " + socket_ + " new-session -d -x " + std::to_string(columns) + " -y " +
                     std::to_string(rows) + " " + quote(command));
    }
    ~TmuxPane() { shell_output("tmux -L " + socket_ + " kill-server"); }
    TmuxPane(TmuxPane const&) = delete;
    TmuxPane& operator=(TmuxPane const&) = delete;

    std::string screen() const { return shell_output("tmux -L " + socket_ + " capture-pane -p"); }
    // `keys` as tmux send-keys takes them (key names, or words).
    void keys(std::string const& keys) const { shell_output("tmux -L " + socket_ + " send-keys " + keys); }
    // Waits (up to 10 s, for a busy machine) until the screen holds `text`.
    bool shows(std::string const& text) const {
        for (int i = 0; i < 200; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    static std::string quote(std::string const& word) {
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::string socket_;
};

}  // namespace glyph::link::testing
