// The studio's server: the gate every request passes, and the API over the suite's own code.
#include "studio/studio.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "device/keyboard_json.h"
#include "device/memory.h"
#include "device/render.h"
#include "device/state_file.h"
#include "device/typing_preview.h"
#include "editor/shell/key_table.h"
#include "editor/shell/deckedit.h"
#include "editor/workbench/read_back.h"
#include "editor/workbench/saving.h"
#include "editor/workbench/work_files.h"
#include "font/font.h"
#include "host/keyboard_session.h"
#include "host/signals.h"
#include "host/trace_file.h"
#include "loaders/board.h"
#include "loaders/layouts.h"
#include "loaders/picto_file.h"
#include "loaders/programs.h"
#include "loaders/string_file.h"
#include "pc/dos/dos_files.h"
#include "pc/file_write.h"
#include "pc/keyb/keyboard_driver.h"
#include "pc/settings.h"
#include "pc/user_io/user_io.h"
#include "pc/virtual_pc.h"
#include "pict/bdf.h"
#include "pict/image.h"
#include "pict/record_file.h"
#include "studio/requests.h"

namespace glyph::studio {

namespace {

using Json = nlohmann::ordered_json;
constexpr auto kEventPoll = std::chrono::milliseconds(20);  // the state file is looked at this often
// A quiet stream gets a comment after this many polls (half a second): a page that has gone is found by
// the write that fails, and its stream's thread is free again within a second.
constexpr int kIdlePolls = 25;
// The longest a stop waits for the streams' ends: each writes its end at its next poll, or its write
// fails within the server's write timeout (5 s), so the wait ends before this guard does.
constexpr auto kStreamsEnd = std::chrono::seconds(10);
constexpr char kFillCharacter = '\x01';  // the editor's fill character of the work files

void reply_json(httplib::Response& res, Json const& doc, int status = 200) {
    res.status = status;
    res.set_content(doc.dump(), "application/json");
}

void reply_error(httplib::Response& res, int status, std::string const& message) {
    reply_json(res, Json{{"error", message}}, status);
}

char const* environment(char const* name) { return std::getenv(name); }

// GLYPHDECK_PC_LAYOUT as the programs and deckemu take it (either case; main() refuses a bad word).
pc::Country pc_layout() {
    std::string error;
    return device::pc_layout_from_settings(device::process_env, error).value_or(pc::Country::Us);
}

// The keyboard as a reader sees it (deckemu show): the state file, or a new keyboard before any.
std::optional<device::Memory> read_keyboard(std::string& error) {
    auto path = device::default_state_path(device::process_env);
    if (!path) {
        error = "no place for the keyboard's state file: set GLYPHDECK_DEVICE";
        return std::nullopt;
    }
    auto loaded = device::load_state(*path);
    if (loaded.status == device::LoadStatus::Damaged) {
        error = "the keyboard's state file is damaged: " + loaded.error;
        return std::nullopt;
    }
    if (loaded.status == device::LoadStatus::Missing)
        return device::new_keyboard_from_settings(device::process_env, error);
    return std::move(loaded.memory);
}

int board_type_of(device::Memory const& memory) {
    return loaders::model_info(loaders::Loader::Deckload, static_cast<std::int16_t>(memory.model)).board_type;
}

std::string read_whole(std::filesystem::path const& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    ok = static_cast<bool>(in) || in.eof();
    return s.str();
}

// A C stream over bytes in memory, for the readers and writers that take one.
struct MemoryStream {
    explicit MemoryStream(std::string& bytes)
        : file(bytes.empty() ? nullptr : fmemopen(bytes.data(), bytes.size(), "rb")) {}
    ~MemoryStream() {
        if (file != nullptr) std::fclose(file);
    }
    std::FILE* file;
};

struct OutStream {
    OutStream() : file(open_memstream(&data, &size)) {}
    ~OutStream() {
        if (file != nullptr) std::fclose(file);
        std::free(data);
    }
    std::string take() {
        std::fflush(file);
        return std::string(data, size);
    }
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file;
};

// The state file's identity and time: a change is a new file put in place (the saves rename).
std::string state_stamp(std::filesystem::path const& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

char const* content_type(std::string const& name) {
    auto ends = [&](std::string_view e) {
        return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    return "application/octet-stream";
}

// A regular file of the working directory opened for reading; null for anything else (a FIFO would hold
// the request, a device is no file to edit).
std::FILE* open_regular(std::filesystem::path const& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxBodyBytes)
        return nullptr;
    return std::fopen(path.c_str(), "rb");
}

// The records of a string file, as the loaders read them.
Json strings_of(std::FILE* file, std::optional<int>& tag) {
    Json list = Json::array();
    loaders::StringFileReader reader(file);
    loaders::StringRecord record;
    while (reader.next(record) == loaders::ReadResult::Record) {
        if (record.is_header()) {
            tag = loaders::board_tag(record.text);
            continue;
        }
        list.push_back(Json{{"level", record.level}, {"key", record.key}, {"text", cp437_to_utf8(record.text)}});
    }
    return list;
}

Json pictograms_of(std::FILE* file, std::optional<int>& tag) {
    Json list = Json::array();
    loaders::PictoFileReader reader(file);
    loaders::PictoRecord record;
    while (reader.next(record) == loaders::ReadResult::Record) {
        if (record.is_header()) {
            tag = loaders::board_tag(std::string_view(reinterpret_cast<char const*>(record.data.data()), 3));
            continue;
        }
        if (!record.complete) break;
        Json bytes = Json::array();
        for (std::size_t i = 0; i < record.data_size; ++i) bytes.push_back(record.data[i]);
        list.push_back(
            Json{{"level", record.level}, {"key", record.key}, {"lcd_type", record.lcd_type}, {"bytes", bytes}});
    }
    return list;
}

// A body of code as a program of the PC (pc::Program is a plain function): the body runs on the
// calling thread, so a thread-local pointer hands it over.
thread_local std::function<int(pc::Pc&)> const* current_body = nullptr;
int run_body(pc::Pc& pc, std::vector<std::string> const&) { return (*current_body)(pc); }

// The editor's read-back of every key's string, as its main-menu item 1 does it after its start-up:
// the machine from deckedit.def, the keyboard identified, the key table set up, then each key with a
// display on each level typed back in command mode and put in the editor's notation.
struct ReadBack {
    int layout = loaders::kDefaultLayout;
    std::string error;
    Json strings = Json::array();
    int run(pc::Pc& pc) {
        editor::Editor e(pc);
        e.state.layout_number = layout;
        auto const config = link::read_machine_config_file(e.link);
        if (config.status == link::ConfigStatus::NotFound) {
            error = "deckedit.def is not in the working directory";
            return 1;
        }
        if (config.status == link::ConfigStatus::FormatError) {
            error = config.path + ": line " + std::to_string(config.line_number) + " is not a machine setting";
            return 1;
        }
        link::apply_model_byte(e.link);
        if (e.link.machine_class == link::MachineClass::Unknown) {
            error = "the machine class is unknown: deckedit.def must name it for this PC";
            return 1;
        }
        error = "the keyboard does not answer as a Glyph-Deck";  // identify_keyboard ends the run then
        editor::identify_keyboard(e);
        error.clear();
        if (e.state.board_type == 4) {
            error = "a keyboard of board type 4 does not type its strings back";
            return 1;
        }
        editor::setup_key_table(e);
        link::enter_command_mode(e.link);
        for (int level = 0; level < 4; ++level) {
            for (int k = 0; k < editor::kKeyCount; ++k) {
                if (e.key_table.keys[static_cast<std::size_t>(k)].lcd_type == 0) continue;
                auto const bytes = editor::read_back_key(e, level, k);
                if (!bytes) continue;
                strings.push_back(Json{
                    {"level", level}, {"key", k}, {"text", cp437_to_utf8(editor::convert_answer_text(e, *bytes))}});
            }
        }
        link::leave_command_mode(e.link);
        return 0;
    }
};

}  // namespace

std::string make_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kDigits[b >> 4];
        token += kDigits[b & 0x0F];
    }
    return token;
}

Studio::Studio(Config config) : config_(std::move(config)), server_(std::make_unique<httplib::Server>()) {
    // Events streams hold a thread each: room for all of them and the requests beside them.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kMaxEventStreams + kRequestThreads); };
    server_->set_payload_max_length(kMaxBodyBytes);
    routes();
}

Studio::~Studio() { stop(); }

bool Studio::bind(int port, std::string& error) {
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            error = "cannot listen on 127.0.0.1";
            return false;
        }
        return true;
    }
    if (!server_->bind_to_port("127.0.0.1", port)) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)";
        return false;
    }
    port_ = port;
    return true;
}

void Studio::listen() { server_->listen_after_bind(); }

void Studio::stop() {
    // The events streams first: each writes its last chunk at its next poll, so a page or a script sees
    // its stream end rather than break off (once the server stops, they write no more). On a signal the
    // watcher's grace ends the process sooner should a stream be slow, with the keyboard's memory saved
    // (host/signals.h).
    stopping_ = true;
    auto const until = std::chrono::steady_clock::now() + kStreamsEnd;
    while (streams_ > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kEventPoll / 20);
    server_->stop();
}

Studio::RunResult Studio::run_on_keyboard(host::KeyboardSession& session, pc::Program program,
                                          std::vector<std::string> const& args) {
    RunResult result;
    auto settings = pc::read_machine_settings(environment);
    if (!settings.ok()) {
        result.trace_error = settings.error;
        return result;
    }
    std::unique_ptr<host::TraceFile> trace;
    if (char const* trace_path = environment("GLYPHDECK_TRACE"); trace_path != nullptr && *trace_path != '\0') {
        std::FILE* file = std::fopen(trace_path, "a");
        if (file == nullptr) {
            result.trace_error = std::string("GLYPHDECK_TRACE: cannot open '") + trace_path + "' for appending";
            return result;
        }
        trace = std::make_unique<host::TraceFile>(file, "deckstudio", trace_path);
    }
    pc::ScriptedInput input;
    input.push_end();
    pc::DosFiles::Config dos;
    dos.working_directory = config_.directory;
    dos.utf8_host_names = true;
    pc::DosFiles files(dos);
    pc::VirtualPc machine(settings.config, files, input, result.output);
    machine.set_trace([this, &trace](std::span<const std::uint8_t> bytes) {
        if (trace) trace->write(bytes);
        ++progress_done_;
        ++progress_serial_;
    });
    machine.attach_keyboard(&session.cable());
    with_session([&](host::KeyboardSession*& held) { held = &session; });
    session.start();
    // An ending signal ends the program at its next wait, as in every program (host/signals.h).
    machine.set_host_check([&machine] {
        if (host::pending_end_signal() != 0) machine.exit_program(1);
    });
    // Before a wait, and before a read that waits for its bytes (a FIFO): what changed to the saver.
    machine.set_before_wait([&session] { session.idle(); });
    machine.set_before_blocking_read([&session] { session.idle(); });
    result.code = pc::run_program(program, machine, args);
    std::string log_error;
    with_session([&](host::KeyboardSession*& held) {
        result.saved = session.finish(host::LiveState::End::Run, result.state_error, log_error);
        held = nullptr;
    });
    return result;
}

void Studio::routes() {
    auto& s = *server_;

    // The gate: Host, Origin, token.
    s.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
        if (!host_allowed(req.get_header_value("Host"), port_)) {
            reply_error(res, 421, "the Host header must be 127.0.0.1:" + std::to_string(port_));
            return httplib::Server::HandlerResponse::Handled;
        }
        std::string const origin = req.get_header_value("Origin");
        if (req.method != "GET" && req.method != "HEAD" && !origin_allowed(origin, port_)) {
            reply_error(res, 403, "requests from another site are refused");
            return httplib::Server::HandlerResponse::Handled;
        }
        bool const guarded = req.path.rfind("/api/", 0) == 0 || req.path.rfind("/files/", 0) == 0;
        if (guarded) {
            std::string const authorization = req.get_header_value("Authorization");
            std::string const token = request_token(authorization, req.get_header_value("Cookie"));
            if (token.empty() || !token_equal(token, config_.token)) {
                reply_error(res, 401, "the token is missing or wrong: open the address deckstudio printed");
                return httplib::Server::HandlerResponse::Handled;
            }
            // A POST without an Origin (a script) must carry the token itself: a cookie alone could
            // have come with a request another site made the browser send.
            if (req.method == "POST" && origin.empty() && authorization.empty()) {
                reply_error(res, 403, "a POST without an Origin header needs 'Authorization: Bearer TOKEN'");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The page.
    auto page_file = [this](std::string const& name, httplib::Response& res) {
        bool ok = false;
        if (!plain_file_name(name)) return reply_error(res, 404, "no such page file");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(config_.page / name, ec))
            return reply_error(res, 404, "no such page file");
        std::string const bytes = read_whole(config_.page / name, ok);
        if (!ok) return reply_error(res, 404, "no such page file");
        res.set_content(bytes, content_type(name));
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; script-src 'self'; "
                       "connect-src 'self'; frame-ancestors 'none'");
    };
    s.Get("/", [page_file](httplib::Request const&, httplib::Response& res) { page_file("index.html", res); });
    s.Get(R"(/page/([^/]+))",
          [page_file](httplib::Request const& req, httplib::Response& res) { page_file(req.matches[1], res); });

    // The keyboard as deckemu show --json gives it.
    s.Get("/api/keyboard", [](httplib::Request const& req, httplib::Response& res) {
        std::string error;
        auto memory = read_keyboard(error);
        if (!memory) return reply_error(res, 500, error);
        std::optional<int> level, key;
        try {
            if (req.has_param("level")) level = std::stoi(req.get_param_value("level"));
            if (req.has_param("key")) key = std::stoi(req.get_param_value("key"));
        } catch (...) {
            return reply_error(res, 400, "level and key are numbers");
        }
        if ((level && (*level < 0 || *level > 15)) || (key && (*key < 0 || *key > 255)))
            return reply_error(res, 400, "level 0 to 15, key 0 to 255");
        reply_json(res, device::keyboard_json(*memory, pc_layout(), level, key));
    });

    // The keyboard's picture, as deckemu render --svg draws it.
    // The legends are those of ?layout= (the page's layout), else of the PC's (GLYPHDECK_PC_LAYOUT).
    s.Get("/api/render.svg", [](httplib::Request const& req, httplib::Response& res) {
        std::string error;
        auto memory = read_keyboard(error);
        if (!memory) return reply_error(res, 500, error);
        pc::Country country = pc_layout();
        if (req.has_param("layout")) {
            auto c = pc::country_from_word(req.get_param_value("layout"));
            if (!c) return reply_error(res, 400, "layout: us uk fr gr it sp sf sg");
            country = *c;
        }
        std::vector<int> levels;
        std::string list = req.has_param("levels") ? req.get_param_value("levels") : "0";
        std::stringstream in(list);
        for (std::string item; std::getline(in, item, ',');) {
            if (item.empty() || item.size() > 2 || item.find_first_not_of("0123456789") != std::string::npos)
                return reply_error(res, 400, "levels: numbers 0 to 15, separated by commas");
            int const l = std::stoi(item);
            if (l > 15) return reply_error(res, 400, "levels: numbers 0 to 15, separated by commas");
            levels.push_back(l);
        }
        if (levels.empty() || levels.size() > 16) return reply_error(res, 400, "levels: 1 to 16 of them");
        res.set_content(device::render_svg(*memory, levels, country), "image/svg+xml");
    });

    // The editor's key table as the editor sets it up for this keyboard (model, board type, the layout
    // of ?layout=, default gr): every key's place in the editor's picture, its name and display.
    s.Get("/api/keys", [](httplib::Request const& req, httplib::Response& res) {
        std::string error;
        auto memory = read_keyboard(error);
        if (!memory) return reply_error(res, 500, error);
        int layout = loaders::kDefaultLayout;
        if (req.has_param("layout")) {
            auto l = loaders::layout_number(req.get_param_value("layout"));
            if (!l) return reply_error(res, 400, "layout: us uk fr gr it sp sf sg");
            layout = *l;
        }
        auto settings = pc::read_machine_settings(environment);
        if (!settings.ok()) return reply_error(res, 500, settings.error);
        pc::ScriptedInput input;
        input.push_end();
        pc::CapturedOutput output;
        pc::DosFiles files;
        pc::VirtualPc machine(settings.config, files, input, output);
        editor::Editor e(machine);
        e.state.board_type = board_type_of(*memory);
        e.state.identification_letter = memory->model;
        e.state.layout_number = layout;
        editor::setup_key_table(e);
        Json keys = Json::array();
        for (int k = 0; k < editor::kKeyCount; ++k) {
            auto const& key = e.key_table.keys[static_cast<std::size_t>(k)];
            if (key.x2 == 0 && key.y2 == 0) continue;
            keys.push_back(Json{{"key", k},
                                {"name", cp437_to_utf8(key.name)},
                                {"x1", key.x1},
                                {"y1", key.y1},
                                {"x2", key.x2},
                                {"y2", key.y2},
                                {"lcd_type", key.lcd_type}});
        }
        // The PC's layout beside them: the page starts on it, so its names, the picture and what the
        // keys type are those of the PC the programs run on.
        reply_json(res, Json{{"board_type", e.state.board_type},
                             {"pc_layout", std::string(pc::country_word(pc_layout()))},
                             {"keys", keys}});
    });

    // The files of the working directory the studio opens.
    s.Get("/api/files", [this](httplib::Request const&, httplib::Response& res) {
        Json list = Json::array();
        std::error_code ec;
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(config_.directory, ec)) {
            std::string const name = entry.path().filename().string();
            if (name.size() > 4 && name[0] == 'P') {
                std::string ext = name.substr(name.size() - 4);
                for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (ext == ".STR" || ext == ".LCD" || ext == ".CHR") names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        for (auto const& n : names) list.push_back(n);
        reply_json(res, Json{{"files", list}});
    });

    // A file of the working directory, as it stands.
    s.Get(R"(/files/(.+))", [this](httplib::Request const& req, httplib::Response& res) {
        std::string const name = req.matches[1];
        if (!plain_file_name(name)) return reply_error(res, 400, "a file directly in the working directory only");
        std::error_code ec;
        auto const path = std::filesystem::weakly_canonical(config_.directory / name, ec);
        auto const dir = std::filesystem::weakly_canonical(config_.directory, ec);
        if (ec || path.parent_path() != dir)
            return reply_error(res, 403, "the file is outside the working directory");
        if (!std::filesystem::is_regular_file(path, ec)) return reply_error(res, 404, "no such file: " + name);
        if (std::filesystem::file_size(path, ec) > kMaxBodyBytes)
            return reply_error(res, 413, "the file is too large");
        bool ok = false;
        std::string bytes = read_whole(path, ok);
        if (!ok) return reply_error(res, 500, "cannot read " + name);
        res.set_content(std::move(bytes), "application/octet-stream");
    });

    // A pair of string and pictogram files (and the character set) opened for editing.
    s.Get("/api/open", [this](httplib::Request const& req, httplib::Response& res) {
        std::string const name = req.get_param_value("name");
        if (!plain_base_name(name)) return reply_error(res, 400, "'name' must be 1 to 7 letters, digits, '_' or '-'");
        std::string error;
        auto memory = read_keyboard(error);
        if (!memory) return reply_error(res, 500, error);
        int const board = board_type_of(*memory);
        Json doc{{"name", name}};
        std::optional<int> string_tag, picto_tag;
        bool any = false;
        if (std::FILE* f = open_regular(config_.directory / ("P" + name + ".STR"))) {
            doc["strings"] = strings_of(f, string_tag);
            std::fclose(f);
            any = true;
        } else {
            doc["strings"] = Json::array();
        }
        if (std::FILE* f = open_regular(config_.directory / ("P" + name + ".LCD"))) {
            doc["pictograms"] = pictograms_of(f, picto_tag);
            std::fclose(f);
            any = true;
        } else {
            doc["pictograms"] = Json::array();
        }
        if (!any) return reply_error(res, 404, "no P" + name + ".STR or P" + name + ".LCD in the working directory");
        // The loaders' warnings, as a refusal: a file for another board type is not opened.
        if (string_tag && board != 0 && !loaders::tag_fits_board(*string_tag, board))
            return reply_error(res, 409, "Warnung: Stringdatei wurde fuer anderen Vistadeck-Typ erstellt !!!");
        if (picto_tag && board != 0 && !loaders::tag_fits_board(*picto_tag, board))
            return reply_error(res, 409, "Warnung: Pictogrammdatei wurde fuer anderen Vistadeck-Typ erstellt !!!");
        doc["board_type"] = string_tag.value_or(picto_tag.value_or(board));
        reply_json(res, doc);
    });

    // The edited files written, through the editor's save and the suite's file writer.
    s.Post("/api/save", [this](httplib::Request const& req, httplib::Response& res) {
        std::string error;
        auto request = parse_save_request(req.body, error);
        if (!request) return reply_error(res, 400, error);
        // The editor's eight work files, in memory, in the editor's own record layout.
        std::map<std::string, std::string> work;
        for (auto const& edit : request->strings) {
            std::string const& text = edit.text.empty() ? std::string(1, kFillCharacter) : edit.text;
            work[editor::string_work_file(edit.level)] +=
                std::to_string(edit.level) + " " + std::to_string(edit.key) + " " + text + "\r\n";
        }
        for (auto const& edit : request->pictograms) {
            work[editor::pictogram_work_file(edit.level)] += std::to_string(edit.level) + " " +
                                                             std::to_string(edit.key) + " " +
                                                             std::to_string(edit.lcd_type) + " " + edit.data;
        }
        OutStream out[3];
        editor::write_saved_files(
            [&work](std::string const& name) {
                auto it = work.find(name);
                if (it == work.end() || it->second.empty()) return pc::FilePtr();
                return pc::FilePtr(fmemopen(it->second.data(), it->second.size(), "rb"));
            },
            request->board_type, kFillCharacter, out[0].file, out[1].file, out[2].file);
        // The three files land together or not at all, as the editor's save: every one is opened and
        // written in full before the first is put in place, so a file that cannot be written (read-only,
        // a full disk) leaves all three as they were.
        char const* const extensions[3] = {".STR", ".LCD", ".CHR"};
        std::unique_ptr<pc::FileWriter> writers[3];
        Json written = Json::array();
        for (int i = 0; i < 3; ++i) {
            std::string const name = "P" + request->name + extensions[i];
            writers[i] = pc::FileWriter::open(config_.directory / name, pc::WriteOptions{}, error);
            if (!writers[i] || !writers[i]->write(out[i].take(), error)) return reply_error(res, 500, error);
            written.push_back(name);
        }
        for (auto& writer : writers) {
            if (!writer->commit(error)) return reply_error(res, 500, error);
        }
        reply_json(res, Json{{"written", written}});
    });

    // An image as a display shows it, through deckpict's conversion: a preview the page may take.
    s.Post("/api/import-image", [](httplib::Request const& req, httplib::Response& res) {
        int const lcd_type = req.get_param_value("lcd_type") == "2" ? 2 : 1;
        int const width = lcd_type == 2 ? 20 : 8, height = lcd_type == 2 ? 8 : 12;
        pict::Conversion conversion;
        std::string const fit = req.get_param_value("fit"), dither = req.get_param_value("dither");
        if (fit == "fill") conversion.fit = pict::Fit::Fill;
        else if (!fit.empty() && fit != "fit") return reply_error(res, 400, "fit: fit or fill");
        if (dither == "floyd-steinberg") conversion.dither = pict::Dither::FloydSteinberg;
        else if (dither == "ordered") conversion.dither = pict::Dither::Ordered;
        else if (!dither.empty() && dither != "threshold")
            return reply_error(res, 400, "dither: threshold, floyd-steinberg or ordered");
        if (req.has_param("threshold")) {
            std::string const t = req.get_param_value("threshold");
            if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(t) > 256)
                return reply_error(res, 400, "threshold: 0 to 256");
            conversion.threshold = std::stoi(t);
        }
        conversion.invert = req.get_param_value("invert") == "1";
        std::string error;
        auto image = pict::read_image(req.body, error);
        if (!image) return reply_error(res, 415, "the image was not taken: " + error);
        auto const pixels = pict::convert(*image, width, height, conversion);
        auto const bytes = device::bitmap_of_pixels(pixels, device::WideTop::Bit7);
        Json rows = Json::array();
        for (int y = 0; y < pixels.height; ++y) {
            std::string row;
            for (int x = 0; x < pixels.width; ++x) row += pixels.at(x, y) ? '1' : '0';
            rows.push_back(row);
        }
        Json data = Json::array();
        for (auto b : bytes) data.push_back(b);
        reply_json(res, Json{{"lcd_type", lcd_type}, {"rows", rows}, {"bytes", data}});
    });

    // How many key bytes a text becomes under a layout (the 126-byte limit), as the loaders translate it.
    s.Post("/api/translate", [](httplib::Request const& req, httplib::Response& res) {
        auto const doc = nlohmann::json::parse(req.body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("text") || !doc["text"].is_string())
            return reply_error(res, 400, "a JSON object with 'text'");
        int layout = loaders::kDefaultLayout;
        if (doc.contains("layout") && doc["layout"].is_string()) {
            auto l = loaders::layout_number(doc["layout"].get<std::string>());
            if (!l) return reply_error(res, 400, "layout: us uk fr gr it sp sf sg");
            layout = *l;
        }
        auto const bytes =
            loaders::translate_text(utf8_to_cp437(doc["text"].get<std::string>()), layout, loaders::Loader::Deckload);
        // What the PC types for them under the same layout, as deckemu type shows it: the key bytes are
        // the keyboard's key numbers, which it sends as its model's scan codes, so they are typed from
        // a keyboard of that model holding the string.
        std::string error;
        auto const keyboard = read_keyboard(error);
        if (!keyboard) return reply_error(res, 500, error);
        device::Memory holding;
        holding.model = keyboard->model;
        holding.strings[device::Slot{0, 1}] = device::Bytes(bytes.begin(), bytes.end());
        auto const typed = device::typed_text(holding, static_cast<pc::Country>(layout), 0, 1);
        reply_json(res, Json{{"key_bytes", bytes.size()}, {"limit", kMaxKeyBytes}, {"types", cp437_to_utf8(typed)}});
    });

    // Character sets: a file's characters as deckpict reads them.
    auto characters_json = [](pict::RecordFile const& file) {
        Json list = Json::array();
        for (auto const& r : file.records) {
            Json bytes = Json::array();
            for (auto b : r.data) bytes.push_back(b);
            list.push_back(Json{{"plane", r.first}, {"code", r.second}, {"kind", r.kind}, {"bytes", bytes}});
        }
        return list;
    };
    s.Get("/api/charset", [this, characters_json](httplib::Request const& req, httplib::Response& res) {
        std::string const name = req.get_param_value("name");
        if (!plain_base_name(name)) return reply_error(res, 400, "'name' must be 1 to 7 letters, digits, '_' or '-'");
        bool ok = false;
        auto const path = config_.directory / ("P" + name + ".CHR");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxBodyBytes)
            return reply_error(res, 404, "no P" + name + ".CHR in the working directory");
        std::string const bytes = read_whole(path, ok);
        std::string error;
        auto file = ok ? pict::parse_record_file(bytes, pict::FileKind::CharacterSet, error) : std::nullopt;
        if (!file) return reply_error(res, 422, "P" + name + ".CHR: " + error);
        reply_json(res, Json{{"name", name}, {"characters", characters_json(*file)}});
    });
    // A BDF font as deckpict font makes a character set of it: a preview the page may take.
    s.Post("/api/import-font", [characters_json](httplib::Request const& req, httplib::Response& res) {
        int plane = 0;
        if (req.has_param("plane")) {
            std::string const p = req.get_param_value("plane");
            if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(p) > 255)
                return reply_error(res, 400, "plane: 0 to 255");
            plane = std::stoi(p);
        }
        std::string error;
        auto set = pict::character_set_from_bdf(req.body, plane, error);
        if (!set) return reply_error(res, 415, "not a BDF font the studio reads: " + error);
        reply_json(res, Json{{"font_width", set->font_width},
                             {"font_height", set->font_height},
                             {"characters", characters_json(set->file)}});
    });
    // A character set written as deckpict writes one, through the suite's file writer.
    s.Post("/api/save-charset", [this](httplib::Request const& req, httplib::Response& res) {
        auto const doc = nlohmann::json::parse(req.body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("name") || !doc["name"].is_string() ||
            !plain_base_name(doc["name"].get<std::string>()) || !doc.contains("characters") ||
            !doc["characters"].is_array())
            return reply_error(res, 400, "a JSON object with 'name' (a base name) and 'characters'");
        pict::RecordFile file = pict::new_record_file(pict::FileKind::CharacterSet, "");
        for (auto const& c : doc["characters"]) {
            auto number = [&c](char const* field, int high) -> std::optional<int> {
                if (!c.is_object() || !c.contains(field) || !c[field].is_number_integer()) return std::nullopt;
                auto v = c[field].get<long long>();
                if (v < 0 || v > high) return std::nullopt;
                return static_cast<int>(v);
            };
            auto plane = number("plane", 255), code = number("code", 255), kind = number("kind", 2);
            if (!plane || !code || !kind || !c.contains("bytes") || !c["bytes"].is_array() ||
                c["bytes"].size() != (*kind == 2 ? 20u : 12u))
                return reply_error(res, 400, "a character needs plane, code, kind and its 12 (or 20) bytes");
            pict::Record r;
            r.first = *plane;
            r.second = *code;
            r.kind = *kind;
            for (auto const& b : c["bytes"]) {
                if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255)
                    return reply_error(res, 400, "a character's bytes must be numbers 0 to 255");
                r.data.push_back(static_cast<std::uint8_t>(b.get<int>()));
            }
            pict::put_record(file, std::move(r));
        }
        std::string error;
        std::string const name = "P" + doc["name"].get<std::string>() + ".CHR";
        if (!pc::write_file(config_.directory / name, pict::format_record_file(file), pc::WriteOptions{}, error))
            return reply_error(res, 500, error);
        reply_json(res, Json{{"written", Json::array({name})}});
    });

    // The send: the loaders' own programs on a virtual PC in the working directory.
    s.Post("/api/send", [this](httplib::Request const& req, httplib::Response& res) {
        auto const doc = nlohmann::json::parse(req.body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("name") || !doc["name"].is_string() ||
            !plain_base_name(doc["name"].get<std::string>()))
            return reply_error(res, 400, "a JSON object with 'name': the base name of the files");
        std::string const name = doc["name"].get<std::string>();
        std::string layout = "gr";
        if (doc.contains("layout")) {
            if (!doc["layout"].is_string() || !loaders::layout_number(doc["layout"].get<std::string>()))
                return reply_error(res, 400, "layout: us uk fr gr it sp sf sg");
            layout = doc["layout"].get<std::string>();
        }
        std::string what =
            doc.contains("what") && doc["what"].is_string() ? doc["what"].get<std::string>() : "strings";
        if (what != "strings" && what != "charset") return reply_error(res, 400, "what: strings or charset");
        // DECKFONT's plane: 0 takes the file's own.
        std::string plane = "0";
        if (doc.contains("plane")) {
            if (!doc["plane"].is_number_integer() || doc["plane"].get<long long>() < 0 ||
                doc["plane"].get<long long>() > 255)
                return reply_error(res, 400, "plane: 0 to 255");
            plane = std::to_string(doc["plane"].get<int>());
        }

        std::unique_lock one_at_a_time(send_mutex_, std::try_to_lock);
        if (!one_at_a_time.owns_lock()) return reply_error(res, 409, "the studio is sending already");
        std::string error;
        auto session = host::KeyboardSession::open("deckstudio", error);
        if (!session) return reply_error(res, 409, error);
        int const board = board_type_of(session->keyboard().memory());

        pc::Program program = nullptr;
        std::vector<std::string> args;
        std::string program_name;
        if (what == "charset") {
            program = font::deckfont;
            program_name = "deckfont";
            args = {plane, name};
        } else if (board == 4) {
            program = loaders::deckmime;
            program_name = "deckmime";
            args = {layout, name, name};
        } else {
            program = loaders::deckload;
            program_name = "deckload";
            args = {layout, name, name};
        }

        // Progress: the send_sequence calls against the records the files hold.
        long total = 0;
        for (char const* ext :
             what == "charset" ? std::vector<char const*>{".CHR"} : std::vector<char const*>{".STR", ".LCD"}) {
            // Only a regular file is looked at beforehand: a FIFO is the loader's to read, once.
            auto const path = config_.directory / ("P" + name + ext);
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxBodyBytes)
                continue;
            bool ok = false;
            std::string bytes = read_whole(path, ok);
            total += static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n')) + 2;
        }
        progress_total_ = std::max(total, 1L);
        progress_done_ = 0;
        ++progress_serial_;

        auto const run = run_on_keyboard(*session, program, args);
        if (!run.trace_error.empty()) return reply_error(res, 500, run.trace_error);
        progress_done_ = progress_total_.load();
        ++progress_serial_;
        int const code = run.code;
        bool const saved = run.saved;
        std::string const& state_error = run.state_error;
        pc::CapturedOutput const& output = run.output;
        Json reply{{"program", program_name},
                   {"exit_code", code},
                   {"output", cp437_to_utf8(output.text())},
                   {"saved", saved}};
        if (!state_error.empty()) reply["error"] = "the keyboard's memory was not saved: " + state_error;
        reply_json(res, reply, saved && code == 0 ? 200 : (saved ? 422 : 500));
    });

    // The keyboard's strings read back as the editor reads them (board types 1 to 3).
    s.Post("/api/read-back", [this](httplib::Request const& req, httplib::Response& res) {
        auto const doc = nlohmann::json::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) return reply_error(res, 400, "a JSON object");
        ReadBack back;
        if (doc.contains("layout")) {
            auto l =
                doc["layout"].is_string() ? loaders::layout_number(doc["layout"].get<std::string>()) : std::nullopt;
            if (!l) return reply_error(res, 400, "layout: us uk fr gr it sp sf sg");
            back.layout = *l;
        }
        std::unique_lock one_at_a_time(send_mutex_, std::try_to_lock);
        if (!one_at_a_time.owns_lock()) return reply_error(res, 409, "the studio is sending already");
        std::string error;
        auto session = host::KeyboardSession::open("deckstudio", error);
        if (!session) return reply_error(res, 409, error);
        std::function<int(pc::Pc&)> const body = [&back](pc::Pc& pc) { return back.run(pc); };
        current_body = &body;
        auto const run = run_on_keyboard(*session, run_body, {});
        current_body = nullptr;
        if (!run.trace_error.empty()) return reply_error(res, 500, run.trace_error);
        if (!back.error.empty()) return reply_error(res, 422, back.error);
        if (!run.saved) return reply_error(res, 500, "the keyboard's memory was not saved: " + run.state_error);
        reply_json(res, Json{{"strings", back.strings}});
    });

    // Server-Sent Events: the keyboard whenever its state file changes, and the progress of a send.
    s.Get("/api/events", [this](httplib::Request const&, httplib::Response& res) {
        auto path = device::default_state_path(device::process_env);
        if (!path) return reply_error(res, 500, "no place for the keyboard's state file: set GLYPHDECK_DEVICE");
        auto const state_path = *path;
        if (streams_.fetch_add(1) >= kMaxEventStreams) {
            --streams_;
            return reply_error(res, 503,
                               "the studio's live view is open " + std::to_string(kMaxEventStreams) +
                                   " times already (pages or scripts): close one, then reload this page");
        }
        auto last = std::make_shared<std::string>();
        auto progress = std::make_shared<long>(-1);
        auto quiet = std::make_shared<int>(0);
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, state_path, last, progress, quiet](std::size_t, httplib::DataSink& sink) {
                // The server stopping: the stream's last chunk, so a reader sees it end, not break off; then
                // the connection is closed at once (false), not kept for another request, which would hold
                // the server's stop.
                if (stopping_) {
                    sink.done();
                    return false;
                }
                std::string message;
                std::string const stamp = state_stamp(state_path);
                if (stamp != *last) {
                    std::string error;
                    auto memory = read_keyboard(error);
                    // A file caught between two saves is read at the next look.
                    if (memory) {
                        *last = stamp;
                        message += "event: keyboard\ndata: " +
                                   device::keyboard_json(*memory, pc_layout(), std::nullopt, std::nullopt).dump() +
                                   "\n\n";
                    }
                }
                if (long const serial = progress_serial_; serial != *progress) {
                    *progress = serial;
                    // The total is the records counted beforehand; a transfer that makes more calls than
                    // that grows it, so the bar never runs past its end.
                    long const done = progress_done_.load();
                    message += "event: progress\ndata: " +
                               Json{{"done", done}, {"total", std::max(done, progress_total_.load())}}.dump() +
                               "\n\n";
                }
                // A comment now and then finds a page that has gone.
                if (message.empty() && ++*quiet >= kIdlePolls) message = ": idle\n\n";
                if (!message.empty()) {
                    *quiet = 0;
                    if (!sink.write(message.data(), message.size())) return false;
                }
                std::this_thread::sleep_for(kEventPoll);
                return true;
            },
            // The stream's slot is free again however it ended (the page gone, the server stopping).
            [this](bool) { --streams_; });
    });
}

}  // namespace glyph::studio
