// io_of COMMAND [ARG...]: runs COMMAND (standard input, output and error as given) and says on standard
// error what it cost as it ended: host time (wall, user, system) and what it wrote (/proc/PID/io: the
// bytes of every write call, and their number), read after the process has ended and before it is
// reaped. For the live-save figures of host/bench/live_save_cost.sh.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: io_of COMMAND [ARG...]\n");
        return 2;
    }
    auto const start = std::chrono::steady_clock::now();
    pid_t const pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return 2;
    auto const wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long long written = -1, calls = -1;
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "wchar:") written = value;
        if (key == "syscw:") calls = value;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    auto ms = [](timeval t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    std::fprintf(stderr, "%.0f ms wall, %.0f ms user, %.0f ms system, %lld bytes written in %lld write calls\n", wall,
                 ms(usage.ru_utime), ms(usage.ru_stime), written, calls);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
