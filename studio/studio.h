// The keyboard studio: a local web server for one page that shows, edits and sends the keyboard, on the
// same files, the same keyboard and the same code as the suite's programs.
//
// Every request passes the same gate (studio.cpp, `gate`): the Host header must name this server
// (127.0.0.1:PORT or localhost:PORT), a POST's Origin must be this server's or absent, and everything
// under /api/ and /files/ carries the token (Authorization: Bearer TOKEN, or the cookie "token" the page
// sets from the address's fragment). The page's own files (/, /page/...) are the installed ones, the
// same for everybody, and need no token. Files are named only directly in the working directory.
//
// The keyboard: read from its state file as deckemu reads it; sent to through the loaders' programs
// (DECKLOAD, DECKMIME, DECKFONT) run on a virtual PC in the working directory with the keyboard's lock
// taken for that send alone, exactly as host::run runs them (the same trace, the same saves).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

#include <vector>

#include "pc/pc.h"
#include "pc/user_io/user_io.h"

namespace glyph::host {
class KeyboardSession;
}

namespace glyph::studio {

struct Config {
    std::filesystem::path directory;  // the working directory: deckedit.def, STR, LCD and CHR files
    std::filesystem::path page;       // the page's files (index.html, studio.js, studio.css)
    std::string token;                // the secret every API request carries
};

// 32 random bytes as 64 hexadecimal digits (getrandom).
std::string make_token();

class Studio {
public:
    // Each events stream holds one of the server's threads while it is open: at most this many at once
    // (a further one is refused with 503 and a message), and the pool has room for the requests beside
    // them. A browser opens at most six connections to one server, so one browser never reaches it.
    static constexpr int kMaxEventStreams = 8;
    static constexpr int kRequestThreads = 16;

    explicit Studio(Config config);
    ~Studio();
    Studio(Studio const&) = delete;
    Studio& operator=(Studio const&) = delete;

    // Binds 127.0.0.1 at `port` (0: a free one); false with a reason.
    bool bind(int port, std::string& error);
    int port() const { return port_; }
    static std::string const& token_of(Studio const& studio) { return studio.config_.token; }
    // Serves until stop(); the events streams end within their poll interval.
    int open_event_streams() const { return streams_; }
    void listen();
    void stop();

    // A send's keyboard session while it runs (for the end on a signal: saved as it stands).
    template <typename F>
    void with_session(F&& f) {
        std::lock_guard lock(session_mutex_);
        f(session_);
    }

private:
    void routes();
    // One program on a virtual PC in the working directory with `session`'s keyboard on its cable, as
    // host::run runs a program: the trace, the live saves, the end on a signal, the last save.
    struct RunResult {
        int code = 1;
        pc::CapturedOutput output;
        bool saved = false;
        std::string state_error;
        std::string trace_error;  // the run did not start: the trace (or a setting) could not be had
    };
    RunResult run_on_keyboard(host::KeyboardSession& session, pc::Program program,
                              std::vector<std::string> const& args);
    struct Impl;
    Config config_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex session_mutex_;
    host::KeyboardSession* session_ = nullptr;
    std::mutex send_mutex_;
    std::atomic<long> progress_done_{0}, progress_total_{0};
    std::atomic<long> progress_serial_{0};
    std::atomic<int> streams_{0};  // the events streams open now
};

}  // namespace glyph::studio
