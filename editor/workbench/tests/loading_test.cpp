// Loading a file pair into the work files.
#include "editor/workbench/loading.h"

#include "editor/shell/tests/editor_fixture.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::picto_record;
using testing::read_binary;

// The answer to the file list has to be queued with bench.keys before this call, as the load reads
// its keys while it runs.
int run_load(Bench& bench) {
    return bench.run_routine([](Editor& e) { return load_file_pair(e); });
}

TEST(Loading, SplitsBothFilesByLevel) {
    Bench bench;
    Editor& e = bench.prepared_for_files(2);
    bench.write_file("PMIX.STR", "0 0 RX1\r\n2 30 abc\r\n2 31 x y\r\n0 5 q\r\n");
    // A wide record holds 20 data bytes. Line feed, carriage return and Ctrl-Z are put among them
    // because a reader working by lines or in text mode would cut the record there; only a copy by
    // length keeps it whole.
    std::string wide(20, '\0');
    wide[0] = '\x0A';
    wide[1] = '\x0D';
    wide[19] = '\x1A';
    std::string const level_one = picto_record(1, 104, 2, wide);
    std::string const level_zero = picto_record(0, 5, 1, std::string(12, '\xFF'));
    // Level 1 stands before level 0 here, as level 2 does before level 0 in the string file, so
    // the split must go by each record's level number and not by its position.
    bench.write_file("PMIX.LCD", "0 0 0 RX1         " + level_one + level_zero);
    bench.keys("\r");  // the only file in the list
    run_load(bench);
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_2.tmp"), "2 30 abc\r\n2 31 x y\r\n");
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_0.tmp"), "0 5 q\r\n") << "the header is not copied";
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_1.tmp"), "");
    EXPECT_EQ(read_binary(bench.dir() / "pdkt1.tmp"), level_one) << "20 data bytes copied whole";
    EXPECT_EQ(read_binary(bench.dir() / "pdkt0.tmp"), level_zero);
    EXPECT_TRUE(e.state.work_loaded);
    EXPECT_TRUE(e.state.pictogram_loaded);
    // The name is kept without the leading P and the extension: PMIX.STR gives MIX.
    EXPECT_EQ(e.state.string_file_name, "MIX");
}

TEST(Loading, MissingPictogramFileKeepsThePictogramWorkFiles) {
    Bench bench;
    Editor& e = bench.prepared_for_files(1);
    bench.write_file("PONLY.STR", "1 7 hello\r\n");
    // This text is no valid record, so it survives only if the load leaves the file alone.
    bench.write_file("pdkt0.tmp", "kept");
    bench.keys("\r");
    run_load(bench);
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_1.tmp"), "1 7 hello\r\n");
    EXPECT_EQ(read_binary(bench.dir() / "pdkt0.tmp"), "kept");
    EXPECT_FALSE(e.state.pictogram_loaded);
}

TEST(Loading, BrokenRecordStopsTheLevels) {
    Bench bench;
    bench.prepared_for_files(1);
    // The good record "0 2 b" after the broken line is dropped too: level 0 ends with what was
    // copied before it.
    bench.write_file("PBAD.STR", "0 1 a\r\nbroken\r\n0 2 b\r\n1 3 c\r\n");
    bench.keys("\r");
    run_load(bench);
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_0.tmp"), "0 1 a\r\n");
    EXPECT_FALSE(std::filesystem::exists(bench.dir() / "pdkt_1.tmp")) << "further levels are not split";
}

}  // namespace
}  // namespace glyph::editor
