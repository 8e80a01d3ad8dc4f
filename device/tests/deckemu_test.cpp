// deckemu as a user runs it: a process, its output, its exit status, its files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <regex>

#include <nlohmann/json.hpp>

#include "device/firmware.h"
#include "device/keyboard_json.h"
#include "device/state_file.h"
#include "pc/testing/process.h"

namespace glyph::device {
namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

struct Deckemu {
    Result run(std::string const& args, std::string const& env = "") const {
        std::string err_file = (dir / "stderr").string();
        std::string command =
            "env -u GLYPHDECK_MODEL -u GLYPHDECK_VERSION -u GLYPHDECK_PC_LAYOUT NO_COLOR=1 LANG=C LC_ALL= "
            "GLYPHDECK_DEVICE='" +
            state.string() + "' " + env + " '" DECKEMU_PATH "' " + args + " 2>'" + err_file + "'";
        glyph::testkit::ProcessResult const run = glyph::testkit::run_shell(command);
        return {run.exit_code, run.output, glyph::testkit::read_file(err_file)};
    }

    glyph::testkit::TempDir dir{"glyphdeck-deckemu"};
    fs::path state = dir / "keyboard.state";
};

std::string file_text(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Deckemu, HelpVersionAndUsageErrors) {
    Deckemu d;
    Result help = d.run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: deckemu"), std::string::npos);
    EXPECT_EQ(d.run("--version").status, 0);
    for (std::string bad : {"", "frobnicate", "type 0", "type 0 200", "new --model z", "render"}) {
        Result r = d.run(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(r.out.empty()) << bad;
        EXPECT_NE(r.err.find("deckemu: "), std::string::npos) << bad;
    }
    EXPECT_EQ(d.run("show", "GLYPHDECK_PC_LAYOUT=xx").status, 2);
}

TEST(Deckemu, NewRefusesToReplaceAKeyboardWithoutForce) {
    Deckemu d;
    EXPECT_EQ(d.run("new --model k --version em21").status, 0);
    EXPECT_EQ(load_state(d.state).memory.model, 'k');
    Result again = d.run("new");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos);
    EXPECT_EQ(d.run("new --force", "GLYPHDECK_MODEL=7").status, 0);
    EXPECT_EQ(load_state(d.state).memory.model, '7');
}

TEST(Deckemu, ShowAndTypeSayWhatKeysTypeUnderThePcLayout) {
    Deckemu d;
    Memory m = new_keyboard('a', "");
    m.strings[Slot{0, 30}] = {0x2A, 0x15, 0xAA, 0x2C};  // Shift Y, Z: "Yz" on us, "Zy" on gr
    m.bitmaps[Slot{0, 105}] = Bytes(20, 0x01);
    std::string error;
    ASSERT_TRUE(save_state(d.state, m, error)) << error;
    Result show = d.run("show");
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("types \"Yz\""), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("####################"), std::string::npos) << show.out;
    // A plane of the displays' copy is captioned as the render captions it, a level's plane as a level.
    m.bitmaps[Slot{8, 105}] = Bytes(20, 0x01);
    ASSERT_TRUE(save_state(d.state, m, error)) << error;
    show = d.run("show");
    EXPECT_NE(show.out.find("(display copy of the level 2 pictograms by key"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("pictograms of level 8"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("(pictograms of level 0 by key"), std::string::npos) << show.out;
    EXPECT_EQ(d.run("type 0 30").out, "Yz\n");
    EXPECT_EQ(d.run("type 0 30", "GLYPHDECK_PC_LAYOUT=gr").out, "Zy\n");
    // A key with nothing stored types its own character.
    EXPECT_EQ(d.run("type 1 44 -v").out, "z\nscan codes: 2C AC\n");
}

// show, show --json and render name the keys as the editor does with the PC layout in effect:
// GLYPHDECK_PC_LAYOUT as the programs take it (either case; unset or empty: us).
TEST(Deckemu, KeysAreNamedAsTheEditorNamesThemForThePcLayout) {
    Deckemu d;
    Memory m = new_keyboard('a', "");
    m.strings[Slot{0, 26}] = {0x1A, 0x9A};  // the key right of P
    m.bitmaps[Slot{0, 40}] = Bytes(12, 0x18);
    std::string error;
    ASSERT_TRUE(save_state(d.state, m, error)) << error;
    struct Case {
        std::string env, key26, key40;  // names in UTF-8
    } const cases[] = {
        {"", "[", "'"},
        {"GLYPHDECK_PC_LAYOUT=", "[", "'"},
        {"GLYPHDECK_PC_LAYOUT=gr", "\u00FC", "\u00E4"},
        {"GLYPHDECK_PC_LAYOUT=GR", "\u00FC", "\u00E4"},
        {"GLYPHDECK_PC_LAYOUT=fr", "^", "\u00F9"},
        {"GLYPHDECK_PC_LAYOUT=sp", "'", ";"},
    };
    for (auto const& c : cases) {
        std::string const env = "LC_ALL=C.UTF-8 " + c.env;
        Result show = d.run("show", env);
        EXPECT_EQ(show.status, 0) << c.env << ": " << show.err;
        EXPECT_NE(show.out.find("  key  26 " + c.key26 + " "), std::string::npos) << c.env << "\n" << show.out;
        EXPECT_NE(show.out.find("  40 " + c.key40 + " "), std::string::npos) << c.env << "\n" << show.out;
        auto json = nlohmann::json::parse(d.run("show --json", env).out);
        EXPECT_EQ(json["keys"][0]["key"], 26) << c.env;
        EXPECT_EQ(json["keys"][0]["legend"], c.key26) << c.env;
        EXPECT_EQ(json["keys"][1]["legend"], c.key40) << c.env;
        std::string svg = d.run("render --svg -", env).out;
        EXPECT_NE(svg.find(">" + c.key40 + "</text>"), std::string::npos) << c.env;
    }
    EXPECT_EQ(d.run("show", "GLYPHDECK_PC_LAYOUT=de").status, 2);
}

TEST(Deckemu, DamagedStateFileIsReportedAndKept) {
    Deckemu d;
    std::ofstream(d.state) << "garbage\n";
    Result r = d.run("show");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(d.state.string()), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST(Deckemu, RenderWritesAPngAndAnSvgToFilesOrStandardOutput) {
    Deckemu d;
    ASSERT_EQ(d.run("new").status, 0);
    fs::path png = d.dir / "kb.png", svg = d.dir / "kb.svg";
    Result r = d.run("render --png '" + png.string() + "' --svg '" + svg.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(png, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_TRUE(fs::is_regular_file(svg));
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<unsigned>(fs::status(png).permissions()), 0666u & ~mask)
        << "a picture gets the usual permissions";

    // "-" is standard output: no file of that name appears.
    Result to_stdout = d.run("render --level 0 --png -");
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    Result svg_out = d.run("render --svg -");
    EXPECT_EQ(svg_out.status, 0);
    EXPECT_EQ(svg_out.out.rfind("<?xml", 0), 0u);
    EXPECT_FALSE(fs::exists("-")) << "the test runs deckemu in its own working directory";
    EXPECT_EQ(d.run("render --png - --svg -").status, 2);
}

// The picture lands where the path leads: through a symlink (kept), onto a device or standard output
// in place, never into a folder that does not exist. Nodes and links are made in the test's folder.
TEST(Deckemu, RenderWritesWhereThePathLeads) {
    Deckemu d;
    ASSERT_EQ(d.run("new").status, 0);
    std::string const magic("\x89PNG\r\n\x1a\n", 8);
    auto head = [](fs::path const& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(8, '\0');
        in.read(bytes.data(), 8);
        return bytes;
    };
    fs::create_directories(d.dir / "pictures");
    fs::create_symlink("pictures/kb.png", d.dir / "link.png");
    EXPECT_EQ(d.run("render --png '" + (d.dir / "link.png").string() + "'").status, 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.dir / "link.png")));
    EXPECT_EQ(head(d.dir / "pictures" / "kb.png"), magic);

    fs::path null = d.dir / "null";
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "the tests run as root";
    EXPECT_EQ(d.run("render --png '" + null.string() + "'").status, 0);
    EXPECT_TRUE(fs::is_character_file(null));

    Result out = d.run("render --png -");
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out.substr(0, 8), magic);

    Result missing = d.run("render --png '" + (d.dir / "nowhere" / "kb.png").string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(d.dir / "nowhere"));
}

TEST(Deckemu, LogShowsWhatTheLastRunSent) {
    Deckemu d;
    EXPECT_EQ(d.run("log").status, 1);
    DeviceLog log;
    log.add(Time{kSecond}, cable::Path::Xt, LogKind::Command, "identification query: model a");
    std::string error;
    ASSERT_TRUE(save_log(d.state, log, error));
    Result r = d.run("log");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("xt command identification query: model a"), std::string::npos) << r.out;
    // A line a running program is still appending (no line end yet) is left out.
    std::string const whole = r.out;
    { std::ofstream(log_path(d.state), std::ios::binary | std::ios::app) << "    1.500000 xt command comm"; }
    r = d.run("log");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, whole);
}

TEST(Deckemu, CommandLinesFollowGetoptLong) {
    Deckemu d;
    fs::path other = d.dir / "other.state";
    // --opt=value and --opt value, before and after the command's words; -- ends the options.
    EXPECT_EQ(d.run("--state='" + other.string() + "' new --model=k").status, 0);
    EXPECT_EQ(load_state(other).memory.model, 'k');
    EXPECT_EQ(d.run("--state '" + other.string() + "' show --level=1").status, 0);
    EXPECT_EQ(d.run("--state='" + other.string() + "' type -v 0 -- 30").status, 0);
    struct Case {
        std::string args, message;
    };
    for (auto const& [args, message] :
         {Case{"render --png", "render: option '--png' needs a value (FILE)"},
          Case{"show --level", "show: option '--level' needs a value (N)"},
          Case{"show --frob", "show: unknown option '--frob'"}, Case{"--frob show", "unknown option '--frob'"},
          Case{"show -- --level", "show: unexpected '--level'"},
          Case{"show --level=300", "show: --level needs a number 0..255"},
          Case{"show --key=0", "show: --key needs a key number 1..127"}, Case{"backup", "backup needs one FILE"}}) {
        Result r = d.run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("deckemu: " + message + "\nTry 'deckemu --help'."), std::string::npos)
            << args << ": " << r.err;
    }
    for (std::string help : {"--help", "-h", "show --help"}) {
        Result r = d.run(help);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Usage: deckemu"), std::string::npos);
        EXPECT_TRUE(r.err.empty());
    }
    EXPECT_EQ(d.run("-V").out, "deckemu 0.1.0\n");
    // '-' writes the picture to standard output.
    Result png = d.run("render --png -");
    EXPECT_EQ(png.status, 0);
    EXPECT_EQ(png.out.substr(1, 3), "PNG");
    EXPECT_FALSE(fs::exists(d.dir / "-"));
}

// Checks `doc` against the parts of JSON Schema that device/keyboard.schema.json uses; says where it
// does not fit.
struct SchemaCheck {
    nlohmann::json const& root;
    std::vector<std::string> faults;

    static bool has_type(nlohmann::json const& v, std::string const& type) {
        if (type == "object") return v.is_object();
        if (type == "array") return v.is_array();
        if (type == "string") return v.is_string();
        if (type == "integer") return v.is_number_integer();
        if (type == "boolean") return v.is_boolean();
        if (type == "null") return v.is_null();
        return false;
    }
    bool check(nlohmann::json const& schema, nlohmann::json const& v, std::string const& at) {
        std::size_t before = faults.size();
        auto fault = [&](std::string const& why) { faults.push_back(at + ": " + why); };
        if (schema.contains("$ref")) {
            std::string ref = schema["$ref"];
            check(root["$defs"][ref.substr(ref.rfind('/') + 1)], v, at);
        }
        if (schema.contains("type")) {
            bool ok = false;
            if (schema["type"].is_array())
                for (auto const& t : schema["type"]) ok = ok || has_type(v, t);
            else ok = has_type(v, schema["type"]);
            if (!ok) fault("not of type " + schema["type"].dump());
        }
        if (schema.contains("const") && v != schema["const"]) fault("not " + schema["const"].dump());
        if (schema.contains("enum") &&
            std::find(schema["enum"].begin(), schema["enum"].end(), v) == schema["enum"].end())
            fault(v.dump() + " is none of " + schema["enum"].dump());
        if (v.is_number()) {
            if (schema.contains("minimum") && v < schema["minimum"]) fault("below the minimum");
            if (schema.contains("maximum") && v > schema["maximum"]) fault("above the maximum");
        }
        if (v.is_string()) {
            auto n = v.get<std::string>().size();
            if (schema.contains("minLength") && n < schema["minLength"]) fault("too short");
            if (schema.contains("maxLength") && n > schema["maxLength"]) fault("too long");
            if (schema.contains("pattern") &&
                !std::regex_search(v.get<std::string>(), std::regex(schema["pattern"].get<std::string>())))
                fault("does not match " + schema["pattern"].dump());
        }
        if (v.is_object()) {
            for (auto const& name : schema.value("required", nlohmann::json::array()))
                if (!v.contains(name)) fault("lacks " + name.dump());
            for (auto const& [name, value] : v.items()) {
                if (schema.contains("properties") && schema["properties"].contains(name))
                    check(schema["properties"][name], value, at + "." + name);
                else if (schema.value("additionalProperties", true) == false && !schema.contains("allOf"))
                    fault("has " + name + ", which the schema does not name");
            }
        }
        if (v.is_array()) {
            if (schema.contains("minItems") && v.size() < schema["minItems"]) fault("too few items");
            if (schema.contains("maxItems") && v.size() > schema["maxItems"]) fault("too many items");
            if (schema.contains("items"))
                for (std::size_t i = 0; i < v.size(); ++i)
                    check(schema["items"], v[i], at + "[" + std::to_string(i) + "]");
        }
        for (auto const& sub : schema.value("allOf", nlohmann::json::array())) check(sub, v, at);
        if (schema.contains("oneOf")) {
            int fits = 0;
            for (auto const& sub : schema["oneOf"]) {
                SchemaCheck inner{root, {}};
                inner.check(sub, v, at);
                fits += inner.faults.empty();
            }
            if (fits != 1) fault("fits " + std::to_string(fits) + " of oneOf");
        }
        return faults.size() == before;
    }
};

TEST(Deckemu, JsonFitsItsSchemaAndSaysWhatKeysStoreAndType) {
    Deckemu d;
    Memory m = new_keyboard('a', "");
    m.strings[{0, 104}] = {0x2A, 0x1E, 0xAA, 0x30};  // Shift a, Shift released, b: "Ab"
    Bytes wide(20, 0);
    wide[0] = 0x01;  // top-left pixel (bit 0 is the top row in the keyboard)
    m.bitmaps[{0, 104}] = wide;
    m.bitmaps[{3, 65}] = Bytes(12, 0x80);  // a character: the left column
    m.layout = 'O';
    m.strings[{0, 30}] = {0x2A, 0x07, 0x32, 0xAA};  // Shift 6 m: "^M" typed, a caret and an M
    m.strings[{0, 31}] = {0x1C};                    // Enter: "^M", one control character
    m.key_programs[5] = {1, 2, 3};
    m.assignments[{2, 30}] = {0xAB, 0xCD};
    std::string error;
    ASSERT_TRUE(save_state(d.state, m, error));
    std::ifstream schema_file(std::string(GLYPHDECK_SOURCE_DIR) + "/device/keyboard.schema.json");
    nlohmann::json schema = nlohmann::json::parse(schema_file);
    for (std::string args :
         {"show --json", "show --json --level=0", "show --json --key=104", "show --json --level 3"}) {
        Result r = d.run(args);
        ASSERT_EQ(r.status, 0) << args;
        nlohmann::json doc = nlohmann::json::parse(r.out);
        SchemaCheck check{schema, {}};
        check.check(schema, doc, "$");
        EXPECT_TRUE(check.faults.empty()) << args << ": " << (check.faults.empty() ? "" : check.faults[0]);
    }
    nlohmann::json doc = nlohmann::json::parse(d.run("show --json --key=104 --level=0").out);
    auto const& level = doc["keys"][0]["levels"][0];
    EXPECT_EQ(level["key_bytes"], nlohmann::json({0x2A, 0x1E, 0xAA, 0x30}));
    EXPECT_EQ(level["types"], "Ab");
    EXPECT_EQ(doc["keys"][0]["legend"], "PF13")
        << "key 104 is the lower programmable row of board type 1, as in the editor";
    EXPECT_EQ(level["pictogram"]["rows"][0], "10000000000000000000");
    EXPECT_EQ(doc["layout_selected"], "O");
    nlohmann::json all = nlohmann::json::parse(d.run("show --json").out);
    EXPECT_EQ(all["key_programs"], nlohmann::json::parse(R"([{"key": 5, "bytes": [1, 2, 3]}])"));
    EXPECT_EQ(all["assignments"], nlohmann::json::parse(R"([{"key": 30, "level": 2, "bytes": [171, 205]}])"));
    // A typed caret and M, and Enter, both read "^M" in "types"; the keystrokes tell them apart.
    for (auto const& k : all["keys"]) {
        if (k["key"] == 30) {
            EXPECT_EQ(k["levels"][0]["types"], "^M");
            EXPECT_EQ(k["levels"][0]["keystrokes"], nlohmann::json({"^", "M"}));
        }
        if (k["key"] == 31) {
            EXPECT_EQ(k["levels"][0]["types"], "^M");
            EXPECT_EQ(k["levels"][0]["keystrokes"], nlohmann::json({"^M"}));
        }
    }
    // --level leaves the key programs out (they belong to no level) and keeps that level's assignments.
    nlohmann::json two = nlohmann::json::parse(d.run("show --json --level=2").out);
    EXPECT_TRUE(two["key_programs"].empty());
    EXPECT_EQ(two["assignments"].size(), 1u);
    EXPECT_TRUE(nlohmann::json::parse(d.run("show --json --level=1").out)["assignments"].empty());

    // The schema ties a bitmap's width, height and rows together: a narrow one with wide rows is refused.
    nlohmann::json mixed = all;
    mixed["planes"][0]["bitmaps"][0]["rows"] = nlohmann::json::array();
    for (int r = 0; r < 8; ++r) mixed["planes"][0]["bitmaps"][0]["rows"].push_back(std::string(20, '0'));
    mixed["planes"][0]["bitmaps"][0]["width"] = 8;
    mixed["planes"][0]["bitmaps"][0]["height"] = 12;
    SchemaCheck refuses{schema, {}};
    refuses.check(schema, mixed, "$");
    EXPECT_FALSE(refuses.faults.empty());
    bool found = false;
    for (auto const& plane : all["planes"])
        if (plane["plane"] == 3)
            found = plane["bitmaps"][0]["code"] == 65 && plane["bitmaps"][0]["rows"][11] == "10000000";
    EXPECT_TRUE(found);
}

TEST(Deckemu, BackupAndRestoreTheWholeMemory) {
    Deckemu d;
    Memory m = new_keyboard('k', "em21");
    m.strings[{1, 30}] = {0x1E};
    m.bitmaps[{2, 105}] = Bytes(20, 0x5A);
    m.registers[1][0] = 3;
    std::string error;
    ASSERT_TRUE(save_state(d.state, m, error));
    fs::path backup = d.dir / "before.backup";
    ASSERT_EQ(d.run("backup '" + backup.string() + "'").status, 0);
    Result to_stdout = d.run("backup -");
    EXPECT_EQ(to_stdout.out.rfind("glyphdeck-keyboard-state 1", 0), 0u);

    ASSERT_EQ(d.run("new --force").status, 0);
    Memory replaced = load_state(d.state).memory;
    // The backup is of model k (board type 4), the keyboard now model a: without a terminal to ask on,
    // only --force changes the model, and the restore says so.
    std::string const fresh = file_text(d.state);
    Result asked = d.run("restore '" + backup.string() + "' < /dev/null");
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find("holds a keyboard of model k (board type 4), this one is model a (board type 1): "
                             "restore it with --force"),
              std::string::npos)
        << asked.err;
    EXPECT_EQ(file_text(d.state), fresh);
    EXPECT_FALSE(fs::exists(d.state.string() + ".before-restore"));
    Result r = d.run("restore --force '" + backup.string() + "' < /dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the keyboard changes from model a (board type 1) to model k (board type 4)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(load_state(d.state).memory, m);
    // What it replaced is kept, and a second restore keeps under the next free name.
    EXPECT_EQ(load_state(d.state.string() + ".before-restore").memory, replaced);
    ASSERT_EQ(d.run("restore '" + backup.string() + "'").status, 0);
    EXPECT_TRUE(fs::exists(d.state.string() + ".before-restore.1"));

    // A file that is not a backup is refused, and nothing changes.
    std::string state_before;
    {
        std::ifstream in(d.state, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        state_before = s.str();
    }
    std::ofstream(d.dir / "notes.txt") << "shopping list\n";
    Result bad = d.run("restore '" + (d.dir / "notes.txt").string() + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("is not a keyboard backup"), std::string::npos) << bad.err;
    std::ifstream in(d.state, std::ios::binary);
    std::ostringstream after;
    after << in.rdbuf();
    EXPECT_EQ(after.str(), state_before);
    EXPECT_FALSE(fs::exists(d.state.string() + ".before-restore.2"));
    EXPECT_EQ(d.run("restore '" + (d.dir / "missing").string() + "'").status, 1);
    // No keyboard yet: nothing to back up.
    fs::remove(d.state);
    EXPECT_EQ(d.run("backup '" + (d.dir / "empty.backup").string() + "'").status, 1);
}


// A restore reads no more than a backup can hold, from a pipe that never ends or a huge file, and a
// restore that is refused leaves no copy of the keyboard behind.
TEST(Deckemu, RestoreIsBoundedAndARefusalLeavesNothingBehind) {
    Deckemu d;
    ASSERT_EQ(d.run("new --model=k").status, 0);
    fs::path backup = d.dir / "kb.backup";
    ASSERT_EQ(d.run("backup '" + backup.string() + "'").status, 0);
    std::string const before = file_text(d.state);
    // A pipe of 100 MB: read to the end, it would be refused for its first line; the limit stops it first.
    auto endless = glyph::testkit::run_shell("yes | head -c 100000000 | env GLYPHDECK_DEVICE='" + d.state.string() +
                                             "' '" DECKEMU_PATH "' restore - 2>&1");
    EXPECT_EQ(endless.exit_code, 1);
    EXPECT_NE(endless.output.find("standard input is not a keyboard backup: it holds more than 64 MiB"),
              std::string::npos)
        << endless.output;
    // A file of 100 MB (sparse: it takes no room on the disk) is refused by its size.
    fs::path huge = d.dir / "huge.backup";
    { std::ofstream(huge) << "glyphdeck-keyboard-state 1\n"; }
    fs::resize_file(huge, std::uintmax_t{100} << 20);
    Result big = d.run("restore '" + huge.string() + "'");
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.err.find("huge.backup is not a keyboard backup: it holds more than 64 MiB"), std::string::npos)
        << big.err;
    EXPECT_EQ(file_text(d.state), before);

    // A read-only state refuses the restore, and keeps no ".before-restore" of a keyboard it did not replace.
    fs::permissions(d.state, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Result refused = d.run("restore '" + backup.string() + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("read-only"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing restored"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(d.state.string() + ".before-restore"));
    EXPECT_EQ(file_text(d.state), before);
}

// A state file that is a loop of symlinks cannot be read: every command says so and fails, none takes
// it for a keyboard not made yet.
TEST(Deckemu, AStateFileThatIsASymlinkLoopIsAnError) {
    Deckemu d;
    fs::create_symlink("loop.b", d.dir / "loop.a");
    fs::create_symlink("loop.a", d.dir / "loop.b");
    Deckemu looped;
    looped.state = d.dir / "loop.a";
    for (std::string args : {"show", "show --json", "render --svg=-", "type 0 30", "backup -", "new"}) {
        Result r = looped.run(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_TRUE(r.out.empty()) << args;
        EXPECT_NE(r.err.find("loop.a: too many levels of symbolic links"), std::string::npos)
            << args << ": " << r.err;
        EXPECT_EQ(r.err.find("showing a new one"), std::string::npos) << args;
    }
}

// deckemu writes its JSON without building a tree; the text is what the JSON library's two-space dump
// of the same document is, byte for byte, escapes included.
TEST(Deckemu, JsonTextIsTheTwoSpaceDumpOfItsDocument) {
    Memory m = new_keyboard('k', "");
    m.version = std::string("q\"\\\x01\x7F\x81\x1F", 7);
    m.layout = 'S';
    m.strings[{0, 30}] = {0x2A, 0x1E, 0xAA};
    m.strings[{5, 104}] = {0x1C};
    m.strings[{1, 41}] = {};
    m.bitmaps[{0, 30}] = Bytes(12, 0xA5);
    m.bitmaps[{2, 110}] = Bytes(20, 0x3C);
    m.bitmaps[{200, 0}] = Bytes(12, 0x01);
    m.registers[1][1] = 200;
    for (auto [level, key] : std::initializer_list<std::pair<std::optional<int>, std::optional<int>>>{
             {{}, {}}, {0, {}}, {{}, 30}, {200, {}}, {7, 99}, {{}, 127}}) {
        std::string text = keyboard_json_text(m, pc::Country::Fr, level, key);
        EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2))
            << "level " << level.value_or(-1) << " key " << key.value_or(-1);
    }
    EXPECT_EQ(keyboard_json(m, pc::Country::Us, {}, {})["version"], "q\"\\\u263A\u2302\u00FC\u25BC");
}

// On a terminal, a restore that changes the model asks first; only "y" restores.
TEST(Deckemu, RestoreOfAnotherModelAsksOnATerminal) {
    Deckemu d;
    ASSERT_EQ(d.run("new --model=k").status, 0);
    fs::path backup = d.dir / "k.backup";
    ASSERT_EQ(d.run("backup '" + backup.string() + "'").status, 0);
    ASSERT_EQ(d.run("new --force --model=a").status, 0);
    // script(1) gives deckemu a terminal; the answer waits in it until deckemu reads it.
    auto on_terminal = [&](std::string const& answer) {
        std::string const restore = "'" DECKEMU_PATH "' restore '" + backup.string() + "'";
        auto r = glyph::testkit::run_shell("printf '" + answer + "\\n' | env GLYPHDECK_DEVICE='" + d.state.string() +
                                           "' LANG=C LC_ALL= script -qec \"" + restore + "\" /dev/null 2>&1");
        return Result{r.exit_code, r.output, ""};
    };
    Result no = on_terminal("n");
    EXPECT_EQ(no.status, 1) << no.out << no.err;
    EXPECT_NE(no.out.find("Restore it and change the model? [y/N]"), std::string::npos) << no.out;
    EXPECT_EQ(load_state(d.state).memory.model, 'a');
    Result yes = on_terminal("y");
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    EXPECT_NE(yes.out.find("the keyboard changes from model a (board type 1) to model k (board type 4)"),
              std::string::npos)
        << yes.out;
    EXPECT_EQ(load_state(d.state).memory.model, 'k');
}

}  // namespace
}  // namespace glyph::device
