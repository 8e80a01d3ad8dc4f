// The work files: what the record routines write, and what they read back.
#include "editor/workbench/work_files.h"

#include "editor/shell/key_table.h"
#include "editor/shell/tests/editor_fixture.h"
#include "editor/workbench/saving.h"
#include "pc/dos/dos_files.h"

namespace glyph::editor {
namespace {

using testing::Bench;
using testing::picto_record;
using testing::read_binary;

Editor& editor_on(Bench& bench, int key, int level) {
    Editor& e = bench.editor();
    e.key_table = standard_key_table();
    e.state.current_key = key;
    e.state.current_level = level;
    return e;
}

void set_string(Editor& e, std::string const& text) {
    e.work.string_buffer.assign(kStringPositions, e.work.fill_character);
    e.work.string_buffer.replace(0, text.size(), text);
}

TEST(WorkFiles, StringRecordsRoundTripAndTheLastOneCounts) {
    Bench bench;
    Editor& e = editor_on(bench, 30, 1);
    set_string(e, "abc");
    append_string(e);
    set_string(e, "");
    e.state.current_key = 31;
    append_string(e);
    e.state.current_key = 30;
    set_string(e, std::string("x\x01y^042", 7));  // an interior fill character is kept
    append_string(e);
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_1.tmp"), std::string("1 30 abc\r\n1 31 \x01\r\n1 30 x\x01y^042\r\n"));

    read_string(e);
    EXPECT_EQ(e.work.string_buffer.substr(0, 8), std::string("x\x01y^042\x01", 8));
    EXPECT_EQ(e.work.string_buffer.size(), kStringPositions);
    e.state.current_key = 31;
    read_string(e);
    EXPECT_EQ(e.work.string_buffer, std::string(kStringPositions, '\x01')) << "one fill character reads as empty";
    e.state.current_level = 2;
    read_string(e);
    EXPECT_EQ(e.work.string_buffer, std::string(kStringPositions, '\x01')) << "no work file: empty";
}

TEST(WorkFiles, ReadStringPassesOverBrokenLinesAndStopsAtLineEnds) {
    Bench bench;
    Editor& e = editor_on(bench, 30, 0);
    bench.write_file("pdkt_0.tmp",
                     std::string("0 30 first\r\nno numbers here\r\n0 7\r\n0 30 sec\0ond\r\n0 31 x", 50));
    e.screen.status = 0;
    read_string(e);
    EXPECT_EQ(e.work.string_buffer.substr(0, 4), std::string("sec\x01", 4));
    EXPECT_EQ(e.screen.status, -1);
}

TEST(WorkFiles, PictogramRecordsRoundTripByteForByte) {
    struct Case {
        int key;  // narrow (type 1) or wide (type 2) in the standard key table
        std::size_t data;
    };
    Bench bench;
    Editor& probe = editor_on(bench, 0, 0);
    int narrow = -1, wide = -1;
    for (int k = 1; k < kKeyCount; ++k) {
        if (probe.key_table.keys[static_cast<std::size_t>(k)].lcd_type == 1 && narrow < 0) narrow = k;
        if (probe.key_table.keys[static_cast<std::size_t>(k)].lcd_type == 2 && wide < 0) wide = k;
    }
    ASSERT_GT(narrow, 0);
    ASSERT_GT(wide, 0);
    for (Case c : {Case{narrow, 12}, Case{wide, 20}}) {
        Bench b;
        Editor& e = editor_on(b, c.key, 3);
        int const type = c.data == 20 ? 2 : 1;
        std::string data(c.data, '\0');
        for (std::size_t i = 0; i < c.data; ++i) data[i] = static_cast<char>(i % 2 ? 0x0A : 0x0D + i);
        std::string const rec = "3 " + std::to_string(c.key) + " " + std::to_string(type) + " " + data;
        b.write_file("pdkt3.tmp", "3 5 1 " + std::string(12, '\xFF') + rec);
        EXPECT_EQ(read_pictogram(e), 1);
        std::remove((b.dir() / "pdkt3.tmp").c_str());
        append_pictogram(e);
        EXPECT_EQ(read_binary(b.dir() / "pdkt3.tmp"), rec) << "type " << type;
    }
    // The cells: a wide display's byte is a column with bit 7 at the top, a narrow one's a row.
    Editor& e = editor_on(bench, wide, 0);
    e.pictogram_matrix.fill(0);
    e.pictogram_matrix[0] = 1;                   // row 0, column 0
    e.pictogram_matrix[7 * kMatrixColumns] = 1;  // row 7, column 0
    EXPECT_EQ(matrix_file_bytes(e, 2)[0], '\x81');
    EXPECT_EQ(matrix_file_bytes(e, 1)[0], '\x80');
    EXPECT_EQ(read_pictogram(e), 0);
    EXPECT_EQ(e.pictogram_matrix[0], 0) << "reading clears the matrix";
}

// On a full disk a record is held in memory: the work file stays as it was (no 0-byte file for a new
// one), message 9 says so, every reader finds the record at the file's end (the editors, the save, the
// transfer's text reading), and it goes to the disk as soon as there is room.
TEST(WorkFiles, ARecordThatCannotBeWrittenIsHeldAndWrittenOutWithRoom) {
    Bench bench;
    Editor& e = editor_on(bench, 30, 1);
    int wide = 1;
    while (e.key_table.keys[static_cast<std::size_t>(wide)].lcd_type != 2) ++wide;
    bench.write_file("pdkt_1.tmp", "1 30 old\r\n");
    bench.files().set_space_limit(4);  // part of a record fits, not all of it
    set_string(e, "new");
    EXPECT_FALSE(append_string(e));
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_1.tmp"), "1 30 old\r\n");
    EXPECT_EQ(e.screen.message_number, 9);
    e.state.current_key = wide;
    e.pictogram_matrix.fill(0);
    e.pictogram_matrix[3] = 1;
    std::string const picture = matrix_file_bytes(e, 2);
    EXPECT_FALSE(append_pictogram(e));
    EXPECT_FALSE(std::filesystem::exists(bench.dir() / "pdkt1.tmp"));

    e.pictogram_matrix.fill(0);
    EXPECT_EQ(read_pictogram(e), 1);
    EXPECT_EQ(matrix_file_bytes(e, 2), picture);
    e.state.current_key = 30;
    set_string(e, "");
    read_string(e);
    EXPECT_EQ(e.work.string_buffer.substr(0, 4), "new\x01");

    char* saved = nullptr;
    std::size_t saved_size = 0;
    std::FILE* out = open_memstream(&saved, &saved_size);
    write_string_level(e, 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(saved, saved_size), "1 30 new\r\n");
    std::free(saved);
    pc::FilePtr text = open_work_file(e, "PDKT_1.TMP", pc::FileMode::ReadText);
    ASSERT_NE(text, nullptr);
    std::string lines;
    for (int c; (c = std::fgetc(text.get())) != EOF;) lines += static_cast<char>(c);
    EXPECT_EQ(lines, "1 30 old\n1 30 new\n");

    bench.files().set_space_limit(std::nullopt);
    read_string(e);
    EXPECT_EQ(read_binary(bench.dir() / "pdkt_1.tmp"), "1 30 old\r\n1 30 new\r\n");
    EXPECT_EQ(e.work.string_buffer.substr(0, 4), "new\x01");
    e.state.current_key = wide;
    EXPECT_TRUE(append_pictogram(e));
    EXPECT_EQ(read_binary(bench.dir() / "pdkt1.tmp"), picto_record(1, wide, 2, picture) + picto_record(1, wide, 2, picture));
    EXPECT_TRUE(e.work.unwritten.empty());
}

}  // namespace
}  // namespace glyph::editor
