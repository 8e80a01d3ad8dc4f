// deckstudio [--port N] [--open] [DIR]: the keyboard studio, a page in the browser beside the editor.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "device/state_file.h"
#include "host/keyboard_session.h"
#include "host/signals.h"
#include "studio/studio.h"

namespace {

int usage(char const* message) {
    if (message != nullptr) std::fprintf(stderr, "deckstudio: %s\n", message);
    std::fprintf(stderr, "usage: deckstudio [--port N] [--open] [DIR]\n");
    return 2;
}

// The page's files: share/glyphdeck/studio beside the program's bin (an installation, wherever it is
// moved), else the source tree the build came from.
std::filesystem::path page_directory() {
    if (char const* set = std::getenv("GLYPHDECK_STUDIO_PAGE"); set != nullptr && *set != '\0') return set;
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto beside = program.parent_path().parent_path() / "share" / "glyphdeck" / "studio";
        if (std::filesystem::is_regular_file(beside / "index.html", error)) return beside;
    }
    return GLYPHDECK_STUDIO_SOURCE_PAGE;
}

// The address opened with xdg-open, the address as one argument and no shell between. The child gets
// the signals back that this process blocks for its watcher; a thread of its own waits for it, so it
// never stays a zombie, and says on standard error when xdg-open is missing or fails (the address is
// printed either way).
void open_in_browser(std::string const& url) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    char* const args[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    int const error = posix_spawnp(&child, "xdg-open", nullptr, &attributes, args, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "deckstudio: --open: cannot run xdg-open (%s); open the address yourself\n",
                     std::strerror(error));
        return;
    }
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            std::fprintf(stderr, "deckstudio: --open: xdg-open is not installed; open the address yourself\n");
        else if (WIFEXITED(status))
            std::fprintf(stderr, "deckstudio: --open: xdg-open failed (exit status %d); open the address yourself\n",
                         WEXITSTATUS(status));
        else
            std::fprintf(stderr, "deckstudio: --open: xdg-open ended by signal %d; open the address yourself\n",
                         WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    bool open_browser = false;
    std::string dir = ".";
    bool have_dir = false;
    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: deckstudio [--port N] [--open] [DIR]\n"
                "Serves the keyboard studio for the files of DIR (default .) on 127.0.0.1.\n");
            return 0;
        }
        if (a == "--version" || a == "-V") {
            std::printf("deckstudio " GLYPHDECK_VERSION_TEXT "\n");
            return 0;
        }
        if (a == "--open") {
            open_browser = true;
        } else if (a == "--port" || a.rfind("--port=", 0) == 0) {
            std::string n;
            if (a == "--port") {
                if (i + 1 >= argc) return usage("--port needs a number");
                n = argv[++i];
            } else {
                n = a.substr(7);
            }
            if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(n) > 65535)
                return usage("--port: a number 0 to 65535");
            port = std::stoi(n);
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option '" + a + "'").c_str());
        } else if (have_dir) {
            return usage("one directory only");
        } else {
            dir = a;
            have_dir = true;
        }
    }
    if (std::string layout_error; !glyph::device::pc_layout_from_settings(glyph::device::process_env, layout_error)) {
        std::fprintf(stderr, "deckstudio: %s\n", layout_error.c_str());
        return 2;
    }
    std::error_code error;
    auto const directory = std::filesystem::canonical(dir, error);
    if (error || !std::filesystem::is_directory(directory)) {
        std::fprintf(stderr, "deckstudio: '%s' is not a directory\n", dir.c_str());
        return 2;
    }
    // Sending and reading back need the machine's configuration, as the loaders and the editor do.
    if (!std::filesystem::exists(directory / "deckedit.def", error) &&
        !std::filesystem::exists(directory / "DECKEDIT.DEF", error))
        std::fprintf(stderr,
                     "deckstudio: %s has no deckedit.def: files can be edited, but sending and reading back need "
                     "it (glyphdeck-workdir %s makes a working directory)\n",
                     directory.c_str(), directory.c_str());

    // The ending signals are taken by a watcher before any other thread starts (host/signals.h). A send
    // in progress ends at its next wait and saves; should it not within the grace, the memory is saved
    // as it stands here.
    glyph::studio::Studio* running = nullptr;
    glyph::host::SignalWatch watch([&running](int signal) {
        if (running != nullptr) {
            running->with_session([](glyph::host::KeyboardSession*& session) {
                std::string state_error, log_error;
                if (session != nullptr) session->finish(glyph::host::LiveState::End::Signal, state_error, log_error);
            });
        }
        std::fprintf(stderr, "deckstudio: ended by %s\n", glyph::host::signal_name(signal));
        glyph::host::end_process(signal);
    });

    glyph::studio::Studio studio({directory, page_directory(), glyph::studio::make_token()});
    std::string message;
    if (!studio.bind(port, message)) {
        std::fprintf(stderr, "deckstudio: %s\n", message.c_str());
        return 2;
    }
    running = &studio;
    std::string const url =
        "http://127.0.0.1:" + std::to_string(studio.port()) + "/#token=" + glyph::studio::Studio::token_of(studio);
    std::printf("deckstudio: serving %s\n%s\n", directory.c_str(), url.c_str());
    std::fflush(stdout);
    if (open_browser) open_in_browser(url);

    // A signal stops the server; its requests finish (a send ends at its next wait, saved).
    std::atomic<bool> served{false};
    std::thread stopper([&studio, &served] {
        while (!served) {
            if (glyph::host::pending_end_signal() != 0) {
                studio.stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    studio.listen();
    served = true;
    stopper.join();
    if (!watch.claim_end())
        for (;;) ::pause();
    running = nullptr;
    if (int const signal = glyph::host::pending_end_signal(); signal != 0) {
        std::fprintf(stderr, "deckstudio: ended by %s; the keyboard's memory is saved\n",
                     glyph::host::signal_name(signal));
        glyph::host::end_process(signal);
    }
    return 0;
}
