// The studio's API in-process, on a real loopback socket: the gate (token, Host, Origin), the files of
// the working directory, the save against the editor's file layout, the image import, the send against
// DECKLOAD run as a process on the same files, the lock held by another program, and the events stream.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "device/state_lock.h"
#include "pc/testing/process.h"
#include "pc/testing/temp_dir.h"
#include "pict/image.h"
#include "studio/requests.h"
#include "studio/studio.h"

namespace glyph::studio {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

// 64 hexadecimal digits, the shape make_token() gives, but fixed so that the tests can build their
// headers from it. Its last digit is f, which the gate test relies on when it replaces that digit
// with 0.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A studio on a free port of 127.0.0.1 over a temporary working directory with the sample files, its
// keyboard's state file in the same directory.
class StudioTest : public ::testing::Test {
protected:
    // The order matters: the files and the two environment variables are in place before the
    // Studio exists, and bind() comes before the client because port() is 0 until a port has been
    // bound. Neither the state file nor the trace exists yet, so a test starts with a new
    // keyboard.
    void SetUp() override {
        dir_ = tmp_.path() / "work";
        fs::create_directory(dir_);
        for (char const* name : {"PSAMPLEA.STR", "PSAMPLEA.LCD", "PSAMPLEA.CHR"})
            fs::copy_file(fs::path(GLYPHDECK_SOURCE_DIR) / "data" / "samples" / name, dir_ / name);
        fs::copy_file(fs::path(GLYPHDECK_SOURCE_DIR) / "data" / "deckedit.def", dir_ / "deckedit.def");
        state_ = tmp_.path() / "keyboard.state";
        trace_ = tmp_.path() / "studio.trace";
        setenv("GLYPHDECK_DEVICE", state_.c_str(), 1);
        setenv("GLYPHDECK_TRACE", trace_.c_str(), 1);
        studio_ = std::make_unique<Studio>(Config{dir_, GLYPHDECK_STUDIO_PAGE_DIR, kToken});
        std::string error;
        // Port 0 asks for a free port, so test programs running side by side do not collide.
        ASSERT_TRUE(studio_->bind(0, error)) << error;
        // listen() blocks until stop(), hence a thread of its own; the test body is the client
        // side.
        thread_ = std::thread([this] { studio_->listen(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", studio_->port());
        client_->set_read_timeout(60, 0);
        // The bearer alone, without an Origin: enough for a GET as it stands, while post() adds
        // the Origin as the page would.
        auth_ = {{"Authorization", std::string("Bearer ") + kToken}};
    }
    // stop() makes listen() return, and without that the join would wait for good. The variables
    // are removed after the join, when the serving thread can no longer read them. A test may have
    // called stop() itself, as the bounded streams test does, so it can run twice on one Studio.
    void TearDown() override {
        studio_->stop();
        thread_.join();
        unsetenv("GLYPHDECK_TRACE");
        unsetenv("GLYPHDECK_DEVICE");
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(studio_->port()); }
    httplib::Result post(std::string const& path, std::string const& body,
                         std::string const& type = "application/json") {
        // A copy, because httplib's headers are a multimap: emplace on auth_ itself would add one
        // more Origin with each call.
        httplib::Headers h = auth_;
        h.emplace("Origin", origin());
        return client_->Post(path.c_str(), h, body, type.c_str());
    }

    // Declared first and so destroyed last: the directory outlives the studio and the client that
    // use it.
    testkit::TempDir tmp_{"glyphdeck-studio"};
    fs::path dir_, state_, trace_;
    std::unique_ptr<Studio> studio_;
    std::thread thread_;
    std::unique_ptr<httplib::Client> client_;
    httplib::Headers auth_;
};

TEST_F(StudioTest, TheGateLetsOnlyThisServersOwnRequestsThrough) {
    std::string const good_host = "127.0.0.1:" + std::to_string(studio_->port());
    struct Case {
        char const* what;
        char const* method;
        char const* path;
        httplib::Headers headers;
        int status;
    };
    std::string const bearer = std::string("Bearer ") + kToken;
    // Each refusal has its own status: 401 for the token, 421 for the Host, 403 for the Origin.
    // The wrong port is tried on "/", which needs no token, so the Host check is seen to cover the
    // page as well. A cookie is sent by the browser unasked, so a POST that has just the cookie
    // must also show this server's Origin; a bearer has to be set on purpose and passes without
    // one.
    std::vector<Case> const cases = {
        {"the token as a bearer", "GET", "/api/keyboard", {{"Authorization", bearer}}, 200},
        {"the token as a cookie", "GET", "/api/keyboard", {{"Cookie", std::string("x=1; token=") + kToken}}, 200},
        {"no token", "GET", "/api/keyboard", {}, 401},
        {"a wrong token", "GET", "/api/keyboard", {{"Authorization", "Bearer 0123"}}, 401},
        {"a token one digit off",
         "GET",
         "/files/PSAMPLEA.STR",
         {{"Authorization", bearer.substr(0, bearer.size() - 1) + "0"}},
         401},
        {"another Host (DNS rebinding)",
         "GET",
         "/api/keyboard",
         {{"Authorization", bearer}, {"Host", "evil.example:" + std::to_string(studio_->port())}},
         421},
        {"the right name on another port", "GET", "/", {{"Host", "127.0.0.1:1"}}, 421},
        {"localhost is this server too",
         "GET",
         "/api/keys",
         {{"Authorization", bearer}, {"Host", "localhost:" + std::to_string(studio_->port())}},
         200},
        {"the page needs no token", "GET", "/", {}, 200},
        {"nor its script", "GET", "/page/studio.js", {}, 200},
        {"a POST from another site",
         "POST",
         "/api/translate",
         {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
         403},
        {"a POST from another port",
         "POST",
         "/api/translate",
         {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:1"}},
         403},
        {"a POST with only the cookie and no Origin",
         "POST",
         "/api/translate",
         {{"Cookie", std::string("token=") + kToken}},
         403},
        {"a script's POST with the bearer", "POST", "/api/translate", {{"Authorization", bearer}}, 200},
        {"the page's POST with the cookie",
         "POST",
         "/api/translate",
         {{"Cookie", std::string("token=") + kToken}, {"Origin", origin()}},
         200},
    };
    for (auto const& c : cases) {
        // The body is a valid translate request, so a POST that gets through the gate answers 200
        // and a 403 can come from the gate alone.
        auto r = std::string(c.method) == "GET"
                     ? client_->Get(c.path, c.headers)
                     : client_->Post(c.path, c.headers, R"({"text":"a"})", "application/json");
        // A Result is empty when no HTTP answer came at all; it has to be tested before r-> is
        // used.
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    }
}

TEST_F(StudioTest, FilesComeOnlyFromTheWorkingDirectory) {
    write_file(tmp_.path() / "secret.txt", "not for the page");
    // The link has a plain name and lies in the working directory, so the check of the name lets
    // it pass; the 403 below comes from what it is, not from how it is called.
    fs::create_symlink(tmp_.path() / "secret.txt", dir_ / "PLINK.STR");
    fs::create_directory(dir_ / "sub");
    struct Case {
        char const* path;
        int status;
    };
    // 400 is for a name that is not plain, whether the slash is written out or as %2F; 403 for the
    // symbolic link; 404 for a plain name with no regular file behind it, be it a directory or
    // nothing.
    for (auto const& c : std::vector<Case>{{"/files/PSAMPLEA.STR", 200},
                                           {"/files/..%2Fsecret.txt", 400},
                                           {"/files/../secret.txt", 400},
                                           {"/files/sub/x", 400},
                                           {"/files/PLINK.STR", 403},
                                           {"/files/sub", 404},
                                           {"/files/PNONE.STR", 404}}) {
        auto r = client_->Get(c.path, auth_);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path << ": " << r->body;
        if (r->status == 200) {
            // Just one case expects 200, so the comparison can name its file directly.
            EXPECT_EQ(r->body, read_file(dir_ / "PSAMPLEA.STR"));
        }
        // Checked for refusals too: an error message must not carry the contents either.
        EXPECT_EQ(r->body.find("not for the page"), std::string::npos);
    }
}

TEST_F(StudioTest, SaveWritesTheEditorsFilesAndRefusesBadBodies) {
    // Two edits of one key: the last counts, as in the editor's work files; an emptied string is left
    // out; keys in key order; the board type's tags.
    nlohmann::json body = {
        {"name", "MEINE"},
        {"board_type", 1},
        {"strings",
         {{{"level", 0}, {"key", 104}, {"text", "old"}},
          {{"level", 0}, {"key", 30}, {"text", "a^028"}},
          {{"level", 0}, {"key", 104}, {"text", "Grüße"}},
          {{"level", 1}, {"key", 31}, {"text", ""}}}},
        {"pictograms",
         {{{"level", 0}, {"key", 30}, {"lcd_type", 1}, {"bytes", {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
          {{"level", 0}, {"key", 31}, {"lcd_type", 1}, {"bytes", std::vector<int>(12, 0)}}}}};
    auto r = post("/api/save", body.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The text arrives as UTF-8 and is stored in the DOS code page: ü becomes 81 and ß becomes E1.
    // Key 30 comes before 104 although it was sent after it, "old" has given way to the later
    // edit, and the empty string of key 31 has no line. The literal is split before the e because
    // \xE1e would be read as one longer hexadecimal escape.
    EXPECT_EQ(read_file(dir_ / "PMEINE.STR"),
              "0 0 RX1\r\n0 30 a^028\r\n0 104 Gr\x81\xE1"
              "e\r\n");
    // The records follow one another without line ends. Key 30 has its twelve bytes, 80, ten zeros
    // and 01; key 31, whose twelve bytes are all zero, has no record. The string of zeros is built
    // by count because a literal would end at its first NUL.
    EXPECT_EQ(read_file(dir_ / "PMEINE.LCD"),
              std::string("0 0 0 RX1         0 30 1 \x80") + std::string(10, '\0') + "\x01");
    // The body names no characters, and the file is still written. The length 6 is given because
    // the contents hold NULs, and the literal is split because \0 followed by the digit 0 would be
    // read as a single octal escape.
    EXPECT_EQ(read_file(dir_ / "PMEINE.CHR"), std::string("0\0"
                                                          "0\0"
                                                          "0\0",
                                                          6));

    // The mode of a file saved over is kept (the suite's file writer).
    fs::permissions(dir_ / "PMEINE.STR", fs::perms::owner_read | fs::perms::owner_write);
    // The same body again, now over existing files: saving is repeatable, and a name already in
    // use is no error.
    ASSERT_EQ(post("/api/save", body.dump())->status, 200);
    EXPECT_EQ(fs::status(dir_ / "PMEINE.STR").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A file of the three that cannot be written (here a read-only one): none of them is, and what was
    // there stays.
    {
        // The stream is a temporary, closed at the end of this statement, so "kept" is on the disk
        // before the mode changes.
        std::ofstream(dir_ / "PRO.LCD") << "kept";
        fs::permissions(dir_ / "PRO.LCD", fs::perms::owner_read);
        nlohmann::json ro = body;
        ro["name"] = "RO";
        auto refused = post("/api/save", ro.dump());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 500) << refused->body;
        // PRO.STR and PRO.CHR did not exist before, so finding either would mean that writing had
        // begun before all three files were known to be writable.
        EXPECT_FALSE(fs::exists(dir_ / "PRO.STR")) << "the string file was written beside a pictogram file that was not";
        EXPECT_FALSE(fs::exists(dir_ / "PRO.CHR"));
        EXPECT_EQ(read_file(dir_ / "PRO.LCD"), "kept");
    }

    // In order: no JSON, no object, a name that leaves the directory, an unknown board type, a
    // line break that would split a record of the line-based string file, and one byte for a
    // pictogram of type 2, which has twenty.
    for (char const* bad :
         {"", "[]", "{\"name\":\"../x\",\"board_type\":1}", "{\"name\":\"A\",\"board_type\":9}",
          "{\"name\":\"A\",\"board_type\":1,\"strings\":[{\"level\":0,\"key\":30,\"text\":\"a\\nb\"}]}",
          "{\"name\":\"A\",\"board_type\":1,\"pictograms\":[{\"level\":0,\"key\":30,\"lcd_type\":2,\"bytes\":[1]}]"
          "}"}) {
        auto bad_reply = post("/api/save", bad);
        ASSERT_TRUE(bad_reply);
        EXPECT_EQ(bad_reply->status, 400) << bad;
    }
    // Three of the bad bodies carry the good name A, so a file here would mean that something was
    // written before the whole body had been checked.
    EXPECT_FALSE(fs::exists(dir_ / "PA.STR"));
}

TEST_F(StudioTest, ImagesAreImportedAsDeckpictDoesAndOthersRefused) {
    // A 20 x 8 image, its left half dark.
    std::vector<std::uint8_t> indices(20 * 8);
    // Pixels lie row by row: x = 9 in row 1 is index 29 and dark, x = 10 is index 30 and light.
    // The palette given to write_png makes 0 black and 1 white.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x) indices[static_cast<std::size_t>(y * 20 + x)] = x < 10 ? 0 : 1;
    std::string const png = pict::write_png(20, 8, indices, {0, 0, 0, 255, 255, 255});
    auto r = post("/api/import-image?lcd_type=2", png, "image/png");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto const doc = nlohmann::json::parse(r->body);
    // A dark pixel is a 1: ten dark and ten light columns give ten ones and ten zeros.
    EXPECT_EQ(doc["rows"][0], "11111111110000000000");
    // 20 x 8 is 160 dots, at eight to a byte 20 bytes; the first one covers eight dark dots and is
    // therefore 255.
    EXPECT_EQ(doc["bytes"].size(), 20u);
    EXPECT_EQ(doc["bytes"][0], 255);

    auto text = post("/api/import-image", "this is no image", "image/png");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 415);
    // One byte over the limit. The body is no image either, so 413 instead of 415 shows that the
    // size is judged before the contents.
    auto big = post("/api/import-image", std::string(kMaxBodyBytes + 1, 'x'), "image/png");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
}

TEST_F(StudioTest, SendIsDeckloadsTransferAndHoldsTheLockOnlyMeanwhile) {
    auto r = post("/api/send", R"({"name":"SAMPLEA","layout":"gr"})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(nlohmann::json::parse(r->body)["program"], "deckload");
    // Both files are read here, straight after the reply, because the send is complete by then and
    // later requests work on the same keyboard.
    std::string const studio_trace = read_file(trace_);
    std::string const studio_state = read_file(state_);

    // DECKLOAD itself, as a user runs it, on the same files and a fresh keyboard of its own.
    fs::path const state2 = tmp_.path() / "deckload.state", trace2 = tmp_.path() / "deckload.trace";
    // The program runs in the same directory, so it reads the same files, but has its own state
    // and trace and so begins with a new keyboard as the studio did. Input comes from /dev/null so
    // that it cannot wait for a key.
    auto const run = testkit::run_shell(
        "cd " + testkit::quote(dir_.string()) + " && GLYPHDECK_DEVICE=" + testkit::quote(state2.string()) +
        " GLYPHDECK_TRACE=" + testkit::quote(trace2.string()) + " " +
        testkit::quote(GLYPHDECK_BINARY_DIR "/bin/deckload") + " gr SAMPLEA SAMPLEA </dev/null");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Byte for byte: the trace shows that the same was sent, the state that the keyboard ended up
    // the same.
    EXPECT_EQ(studio_trace, read_file(trace2));
    EXPECT_EQ(studio_state, read_file(state2));
    // Two empty traces would be equal too; this makes sure that something was transferred.
    EXPECT_NE(studio_trace.find("1B 53"), std::string::npos);

    // The keyboard as the API gives it is deckemu show --json's document.
    auto shown = client_->Get("/api/keyboard", auth_);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->status, 200);
    auto const deckemu = testkit::run_shell("GLYPHDECK_DEVICE=" + testkit::quote(state_.string()) + " " +
                                            testkit::quote(GLYPHDECK_BINARY_DIR "/bin/deckemu") + " show --json");
    ASSERT_EQ(deckemu.exit_code, 0);
    // Parsed before comparing, so spacing and the order of members do not count.
    EXPECT_EQ(nlohmann::json::parse(shown->body), nlohmann::json::parse(deckemu.output));
    EXPECT_EQ(client_->Get("/api/keyboard?level=99", auth_)->status, 400);

    // The lock is free again; another program holding it is named on the page.
    device::StateLock::Outcome outcome{};
    std::string error;
    // The test takes the lock under the name of another program; that name is what the refusal
    // below has to repeat. The lock lasts as long as `held` does.
    auto held = device::StateLock::take(state_, "deckpoke", outcome, error);
    ASSERT_TRUE(held) << error;
    auto busy = post("/api/send", R"({"name":"SAMPLEA"})");
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 409);
    EXPECT_NE(busy->body.find("in use by deckpoke"), std::string::npos) << busy->body;
    // Released before the next request, so that its 400 is judged on the name alone, with no lock
    // in the way.
    held.reset();

    auto bad = post("/api/send", R"({"name":"../SAMPLEA"})");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(StudioTest, OpenReadsRecordsAndRefusesAnotherBoardsFiles) {
    auto r = client_->Get("/api/open?name=SAMPLEA", auth_);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto doc = nlohmann::json::parse(r->body);
    EXPECT_EQ(doc["board_type"], 1);
    EXPECT_EQ(doc["strings"][0]["text"], "Mit freundlichen Gruessen");
    // Board type 4's files on a keyboard of board type 1 (a new keyboard is model 'a').
    for (char const* ext : {".STR", ".LCD"})
        fs::copy_file(fs::path(GLYPHDECK_SOURCE_DIR) / "data" / "samples" / (std::string("PSAMPLEB") + ext),
                      dir_ / (std::string("PSAMPLEB") + ext));
    auto other = client_->Get("/api/open?name=SAMPLEB", auth_);
    ASSERT_TRUE(other);
    // 409 and not 404: the files are there and readable, but their board type clashes with that of
    // the keyboard.
    EXPECT_EQ(other->status, 409);
    EXPECT_NE(other->body.find("fuer anderen Vistadeck-Typ"), std::string::npos);
    EXPECT_EQ(client_->Get("/api/open?name=NONE", auth_)->status, 404);
    // A FIFO is no file to open: refused at once, not waited on.
    ASSERT_EQ(mkfifo((dir_ / "PPIPE.STR").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here; a server that simply opened it would leave this request, and one of its threads,
    // hanging.
    EXPECT_EQ(client_->Get("/api/open?name=PIPE", auth_)->status, 404);
    EXPECT_EQ(client_->Get("/files/PPIPE.STR", auth_)->status, 404);
}

TEST_F(StudioTest, EventsFollowTheStateFile) {
    // The stream's first keyboard event, then the one after a send changed the state file.
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    std::atomic<bool> done{false};
    // A client of its own: the stream keeps its connection busy for the whole test, while client_
    // has to carry the send.
    httplib::Client events("127.0.0.1", studio_->port());
    events.set_read_timeout(60, 0);
    std::thread reader([&] {
        // Get() returns when the stream ends, hence the thread. The receiver runs for each piece
        // of data that arrives; returning false breaks the stream off.
        events.Get("/api/events", auth_, [&](char const* data, std::size_t size) {
            std::lock_guard lock(mutex);
            received.append(data, size);
            changed.notify_all();
            return !done.load();
        });
    });
    // Call it with the mutex held, as the predicate in wait_for does. It searches everything
    // received so far, so an event name cut in two by a chunk boundary is found once its second
    // half has come.
    auto count_events = [&] {
        std::size_t n = 0;
        for (std::size_t at = received.find("event: keyboard"); at != std::string::npos;
             at = received.find("event: keyboard", at + 1))
            ++n;
        return n;
    };
    // Waits for a total, not for the next event, so one that arrived before the call still counts.
    // False after 60 seconds.
    auto wait_for = [&](std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return count_events() >= n; });
    };
    // The first event must be in before the send starts; otherwise it might already show the
    // changed keyboard, and the second would not prove that the stream follows the file.
    ASSERT_TRUE(wait_for(1));
    ASSERT_EQ(post("/api/send", R"({"name":"SAMPLEA"})")->status, 200);
    ASSERT_TRUE(wait_for(2));
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(received.find("Mit freundlichen"), std::string::npos);
        EXPECT_NE(received.find("event: progress"), std::string::npos);
    }
    // The flag comes first, for a chunk that arrives now; stop() then closes the connection, so
    // Get() returns even if no further chunk comes. Only after that can the join finish.
    done = true;
    events.stop();
    reader.join();
}

// An events stream read on a thread of its own until it is let go (or the server ends it).
class EventStream {
public:
    EventStream(int port, httplib::Headers const& auth) : client_("127.0.0.1", port) {
        client_.set_read_timeout(60, 0);
        // `auth` is captured by value because the thread outlives the constructor's argument.
        // `this` is captured too, so an EventStream must stay where it was built; the tests that
        // need several hold them by pointer.
        thread_ = std::thread([this, auth] {
            auto r = client_.Get("/api/events", auth, [this](char const* data, std::size_t size) {
                std::lock_guard lock(mutex_);
                received_.append(data, size);
                changed_.notify_all();
                return !let_go_.load();
            });
            // Get() has returned, so the receiver no longer takes the mutex. Status and end are
            // set under one lock: whoever sees ended_ also sees the final status_.
            std::lock_guard lock(mutex_);
            status_ = r ? r->status : -1;
            ended_ = true;
            changed_.notify_all();
        });
    }
    // Letting go takes effect when the next chunk reaches the receiver, so the join can wait that
    // long.
    ~EventStream() {
        let_go();
        thread_.join();
    }
    // The first keyboard event has come: the stream is one of the server's.
    bool started() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [this] { return received_.find("event: keyboard") != std::string::npos; });
    }
    bool ended() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return ended_; });
    }
    // Sets the flag and returns at once; ended() is the call that waits for the thread to be
    // through.
    void let_go() { let_go_ = true; }
    // 200 for a stream the server ended with its last chunk; -1 for one broken off.
    int status() {
        std::lock_guard lock(mutex_);
        return status_;
    }

private:
    httplib::Client client_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    // Atomic because let_go() sets it without the mutex; the text, the end and the status are
    // guarded by mutex_.
    std::atomic<bool> let_go_{false};
    bool ended_ = false;
    // 0 until the stream has ended, so wait for ended() before asking for the status.
    int status_ = 0;
    std::thread thread_;
};

TEST_F(StudioTest, EventStreamsAreBoundedAndTheRestStillAnswers) {
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < Studio::kMaxEventStreams; ++i) {
        streams.push_back(std::make_unique<EventStream>(studio_->port(), auth_));
        // Waiting for each stream's first event makes sure that it has its place before the next
        // one is opened; after the loop all eight places are taken.
        ASSERT_TRUE(streams.back()->started()) << "stream " << i;
    }
    // One more is refused at once, with a reason the page shows; every other request is still answered.
    auto refused = client_->Get("/api/events", auth_);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("close one"), std::string::npos) << refused->body;
    // Eight of the sixteen request threads are held by streams now, and the remaining ones have to
    // serve these.
    for (char const* path : {"/api/keyboard", "/api/keys", "/api/files", "/", "/api/render.svg"}) {
        auto r = client_->Get(path, auth_);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
    }
    ASSERT_EQ(post("/api/send", R"({"name":"SAMPLEA"})")->status, 200);

    // A page that goes gives its place back.
    streams.front()->let_go();
    ASSERT_TRUE(streams.front()->ended());
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The client's end is over, but the server gives the place back on its own thread some time
    // later, so the count is polled, with a limit of 60 seconds.
    while (studio_->open_event_streams() >= Studio::kMaxEventStreams && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_LT(studio_->open_event_streams(), Studio::kMaxEventStreams);
    // The new stream is built before the old one is destroyed, so two objects exist for a moment;
    // the old one has already ended and its place is free.
    streams.front() = std::make_unique<EventStream>(studio_->port(), auth_);
    ASSERT_TRUE(streams.front()->started());

    // Stopping the server ends every stream, each with its last chunk (they are not let go from this side).
    studio_->stop();
    for (auto& stream : streams) {
        ASSERT_TRUE(stream->ended());
        // 200 needs a stream that was closed properly; one cut off in the middle would give -1.
        EXPECT_EQ(stream->status(), 200);
    }
}

TEST_F(StudioTest, AFontImportedSavedAndSentIsDeckpictsAndDeckfontsCharacterSet) {
    std::string const bdf = read_file(fs::path(GLYPHDECK_SOURCE_DIR) / "pict" / "tests" / "small.bdf");
    // The plane has to be the same as in the deckpict call below, or the two files could not be
    // compared.
    auto r = post("/api/import-font?plane=3", bdf, "application/octet-stream");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto doc = nlohmann::json::parse(r->body);
    ASSERT_FALSE(doc["characters"].empty());
    // The characters go back just as the import gave them, the way the page passes them on.
    auto saved =
        post("/api/save-charset", nlohmann::json{{"name", "FONT"}, {"characters", doc["characters"]}}.dump());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;

    // deckpict font on the same font: the same file, byte for byte.
    write_file(tmp_.path() / "small.bdf", bdf);
    auto const made = testkit::run_shell("cd " + testkit::quote(tmp_.path().string()) + " && " +
                                         testkit::quote(GLYPHDECK_BINARY_DIR "/bin/deckpict") +
                                         " font small.bdf PFONT.CHR --plane=3 >/dev/null");
    ASSERT_EQ(made.exit_code, 0);
    EXPECT_EQ(read_file(dir_ / "PFONT.CHR"), read_file(tmp_.path() / "PFONT.CHR"));
    auto shown = client_->Get("/api/charset?name=FONT", auth_);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->status, 200);
    EXPECT_EQ(nlohmann::json::parse(shown->body)["characters"], doc["characters"]);

    // Sent with DECKFONT: its trace, as the program's own.
    auto sent = post("/api/send", R"({"name":"FONT","what":"charset"})");
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 200) << sent->body;
    fs::path const state2 = tmp_.path() / "deckfont.state", trace2 = tmp_.path() / "deckfont.trace";
    auto const run = testkit::run_shell(
        "cd " + testkit::quote(dir_.string()) + " && GLYPHDECK_DEVICE=" + testkit::quote(state2.string()) +
        " GLYPHDECK_TRACE=" + testkit::quote(trace2.string()) + " " +
        testkit::quote(GLYPHDECK_BINARY_DIR "/bin/deckfont") + " 0 FONT </dev/null >/dev/null");
    ASSERT_EQ(run.exit_code, 0);
    // The studio's trace holds this one send: importing, saving and showing the font before it
    // sent the keyboard nothing, or the traces would differ.
    EXPECT_EQ(read_file(trace_), read_file(trace2));
    EXPECT_EQ(read_file(state_), read_file(state2));

    // It begins with BDF's own first word, so the refusal shows that the font is really parsed and
    // not just recognised by its start.
    auto not_a_font = post("/api/import-font", "STARTFONT nonsense", "application/octet-stream");
    ASSERT_TRUE(not_a_font);
    EXPECT_EQ(not_a_font->status, 415);
}

TEST_F(StudioTest, TranslateCountsKeyBytesAndSaysWhatTheyType) {
    auto r = post("/api/translate", R"({"text":"Ab^028","layout":"gr"})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto doc = nlohmann::json::parse(r->body);
    EXPECT_EQ(doc["limit"], 126);
    EXPECT_GT(doc["key_bytes"].get<int>(), 4);
    // Compared up to the two letters; what ^028 adds to the text is left open here.
    EXPECT_EQ(doc["types"].get<std::string>().substr(0, 2), "Ab");
    EXPECT_EQ(post("/api/translate", R"({"text":"a","layout":"xx"})")->status, 400);
    // What a text types is what the keyboard types for it once sent (the keyboard's own scan codes:
    // space, shift and the national keys included), under the layout it was translated for.
    for (auto const& [layout, text] : std::vector<std::pair<char const*, char const*>>{
             {"us", "Glyph-Deck-Werkstatt, Hauptstrasse 1, 12345 Musterstadt"},
             {"gr", "Grüße: yz [ä] @"},
             {"fr", "café à 1 & 2"}}) {
        // The texts use characters that move between layouts, such as y and z on a German keyboard
        // or the digits on a French one, so translating for one layout and typing under another
        // would not give the text back.
        auto typed = post("/api/translate", nlohmann::json{{"text", text}, {"layout", layout}}.dump());
        ASSERT_TRUE(typed);
        ASSERT_EQ(typed->status, 200) << typed->body;
        EXPECT_EQ(nlohmann::json::parse(typed->body)["types"], text) << layout;
    }
}

TEST_F(StudioTest, ReadBackGivesTheStringsSentInTheEditorsNotation) {
    ASSERT_EQ(post("/api/send", R"({"name":"SAMPLEA","layout":"us"})")->status, 200);
    auto r = post("/api/read-back", R"({"layout":"us"})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto const strings = nlohmann::json::parse(r->body)["strings"];
    // Gives "(none)" for a key without a record, which keeps a missing string apart from an empty
    // one.
    auto text_of = [&](int level, int key) -> std::string {
        for (auto const& s : strings)
            if (s["level"] == level && s["key"] == key) return s["text"];
        return "(none)";
    };
    EXPECT_EQ(text_of(0, 105), "Glyph-Deck-Werkstatt, Hauptstrasse 1, 12345 Musterstadt");
    EXPECT_EQ(text_of(0, 106), "dir /w^028");
    EXPECT_EQ(text_of(3, 30), "A");
    // Key 30 has a string on level 3 and none on level 1: the levels must not run into each other.
    EXPECT_EQ(text_of(1, 30), "(none)");

    // Held by another program: refused with its name, nothing sent.
    device::StateLock::Outcome outcome{};
    std::string error;
    auto held = device::StateLock::take(state_, "deckedit", outcome, error);
    ASSERT_TRUE(held) << error;
    // Reading back talks to the keyboard as a send does, so it needs the lock as well. An empty
    // object will do as the body: the refusal is about the lock, not about a missing layout.
    auto busy = post("/api/read-back", "{}");
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 409);
    EXPECT_NE(busy->body.find("in use by deckedit"), std::string::npos) << busy->body;
}

TEST_F(StudioTest, ThePageStartsOnThePcsLayoutAndThePictureFollowsThePagesLayout) {
    // The studio has been running since SetUp, so the variable must be read when the request
    // comes, not at the start. It is removed once the reply is in, before any check can leave the
    // test.
    setenv("GLYPHDECK_PC_LAYOUT", "fr", 1);
    auto keys = client_->Get("/api/keys", auth_);
    unsetenv("GLYPHDECK_PC_LAYOUT");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->status, 200);
    EXPECT_EQ(nlohmann::json::parse(keys->body)["pc_layout"], "fr");
    // The picture under the keys draws the legends of the layout the page names them in.
    auto german = client_->Get("/api/render.svg?levels=0&layout=gr", auth_);
    ASSERT_TRUE(german);
    ASSERT_EQ(german->status, 200);
    EXPECT_NE(german->body.find("legends for the PC layout gr"), std::string::npos);
    EXPECT_NE(german->body.find("\xC3\x9F"), std::string::npos);  // ß, key 12
    // With neither a layout in the request nor one in the environment, the legends are the US
    // ones.
    auto plain = client_->Get("/api/render.svg?levels=0", auth_);
    ASSERT_TRUE(plain);
    EXPECT_NE(plain->body.find("legends for the PC layout us"), std::string::npos);
    EXPECT_EQ(client_->Get("/api/render.svg?layout=xx", auth_)->status, 400);
}

// The gate's rules as plain functions, without a server. A scheme other than Bearer is passed over
// in favour of the cookie, and a cookie's name must match whole, so "tokens" is not "token". An
// empty Origin means that none was sent, whereas "null" is a value browsers do send and is
// refused. Scheme and port must match to the end, so nothing may follow the port.
TEST(StudioRequests, TokenHeadersAndNames) {
    EXPECT_EQ(request_token("Bearer abc", ""), "abc");
    EXPECT_EQ(request_token("", "a=1; token=xyz; b=2"), "xyz");
    EXPECT_EQ(request_token("Basic abc", "token=q"), "q");
    EXPECT_EQ(request_token("", "tokens=1"), "");
    EXPECT_TRUE(origin_allowed("", 80));
    EXPECT_FALSE(origin_allowed("null", 80));
    EXPECT_FALSE(origin_allowed("https://127.0.0.1:80", 80));
    EXPECT_FALSE(host_allowed("127.0.0.1:80.evil", 80));
    EXPECT_FALSE(plain_file_name(".."));
    EXPECT_FALSE(plain_file_name("a/b"));
    EXPECT_TRUE(plain_file_name("PMEINE.STR"));
    EXPECT_FALSE(plain_base_name("NINECHARS"));
    EXPECT_FALSE(plain_base_name("EIGHTCHR")) << "P and eight characters are no DOS name; the editor takes seven";
    // The files are called P plus the name, and a DOS name has eight characters before the dot:
    // seven are left, which SEVENCH just fills.
    EXPECT_TRUE(plain_base_name("SEVENCH"));
}

}  // namespace
}  // namespace glyph::studio
