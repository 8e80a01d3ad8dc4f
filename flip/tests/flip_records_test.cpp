// The record conversion of string, pictogram and character-set files.
#include "flip/flip_records.h"

#include <gtest/gtest.h>

namespace glyph::flip {
namespace {

using Outcome = Conversion::Outcome;

// Checks the key swap and the conversion of whole files held in strings, without disk or machine.
// Each source goes through convert, whose result carries the outcome, the converted bytes, the
// record keys as read and, for an unknown pictogram type, the offending byte. Good input is also
// converted a second time, since the swap undoes itself. This helper supplies bitmaps of
// consecutive byte values, so a lost or shifted byte shows up in the comparison.
std::string pixels(std::size_t count, char first) {
    std::string data;
    for (std::size_t i = 0; i < count; ++i) data += static_cast<char>(first + i);
    return data;
}

// Keys 104 to 115 trade places with 116 to 127, and the same rows 128 higher, 232 to 243 with 244
// to 255. The cases sit on the edges: 115 gives 127 and 116 gives 104, while 103 and 128 stay.
// Negative and oversized numbers pass through unchanged.
TEST(FlipRecords, SwapExchangesTheTwoRowsOnBothPlanes) {
    struct Case {
        int key, swapped;
    } const cases[] = {{104, 116}, {115, 127}, {116, 104}, {127, 115}, {232, 244}, {238, 250}, {255, 243},
                       {103, 103}, {128, 128}, {0, 0},     {42, 42},   {-5, -5},   {999, 999}};
    for (auto const& c : cases) {
        EXPECT_EQ(swap_key(c.key), c.swapped) << c.key;
        EXPECT_EQ(swap_key(swap_key(c.key)), c.key) << c.key;
    }
}

// An escape is a caret with exactly three digits: ^12 stays, and ^1161 is ^116 followed by a plain
// 1, giving ^1041. Escapes are swapped but not listed among the keys. The record key is written
// anew as a plain number, so +0116 becomes 104 and the extra spaces before -7 shrink to one.
TEST(FlipRecords, StringRecordsAndTheirKeyEscapes) {
    struct Case {
        std::string source, converted;
        std::vector<int> keys;
    } const cases[] = {
        {"0 0 RX1\r\n1 116 ^116a^042\r\n", "0 0 RX1\r\n1 104 ^104a^042\r\n", {0, 116}},
        {"2 5 ^244^232^12^1161\n", "2 5 ^232^244^12^1041\n", {5}},
        // The last line may end at the end of the file; a Ctrl-Z where a record would begin ends it.
        {"3 105 x", "3 117 x", {105}},
        {"3 105 x\r\n\x1A", "3 117 x\r\n\x1A", {105}},
        {"3 105 x\r\n\r\n\x1A"
         "1 2 junk after the end",
         "3 117 x\r\n\r\n\x1A"
         "1 2 junk after the end",
         {105}},
        // The key as "%d" reads it; the level stands as it is.
        {"1 +0116 z\n", "1 104 z\n", {116}},
        {"1   -7 z\n", "1 -7 z\n", {-7}},
        {"12 116 z\n", "12 104 z\n", {116}},
        {"\r\n1 116 z\n", "\r\n1 104 z\n", {116}},
        {"", "", {}},
    };
    for (auto const& c : cases) {
        Conversion conversion = convert(FileKind::Strings, c.source);
        EXPECT_EQ(conversion.outcome, Outcome::Converted) << testing::PrintToString(c.source);
        EXPECT_EQ(conversion.output, c.converted) << testing::PrintToString(c.source);
        EXPECT_EQ(conversion.keys_read, c.keys) << testing::PrintToString(c.source);
        // The source itself cannot serve for comparison here, because +0116 comes back as 116.
        EXPECT_EQ(convert(FileKind::Strings, conversion.output).output,
                  convert(FileKind::Strings, c.converted).output);
    }
}

TEST(FlipRecords, PictogramAndCharacterRecordsKeepTheirBytes) {
    // These twelve bytes run from 1A to 25 and so include Ctrl-Z and the space, which must not end
    // or split a record.
    std::string narrow = pixels(12, '\x1A');
    // Three bytes and seventeen more make the 20 of a kind 2 bitmap.
    std::string wide = std::string("\xFF\x00 ", 3) + pixels(17, 'a');
    std::string lcd = "0 0 0 RX1         " + std::string("2 105 1 ") + narrow + "0 127 2 " + wide;
    Conversion conversion = convert(FileKind::Pictograms, lcd);
    EXPECT_EQ(conversion.outcome, Outcome::Converted);
    EXPECT_EQ(conversion.output, "0 0 0 RX1         " + std::string("2 117 1 ") + narrow + "0 115 2 " + wide);
    EXPECT_EQ(conversion.keys_read, (std::vector<int>{0, 105, 127}));
    EXPECT_EQ(convert(FileKind::Pictograms, conversion.output).output, lcd);

    // The 13 bytes hold three zero-terminated strings, the last one empty.
    std::string head = std::string("GLYPHSET\0ab\0\0", 13);
    std::string chr = head + "0 238 1 " + narrow + "1 20 2 " + wide;
    conversion = convert(FileKind::CharacterSet, chr);
    EXPECT_EQ(conversion.outcome, Outcome::Converted);
    EXPECT_EQ(conversion.output, head + "0 250 1 " + narrow + "1 20 2 " + wide);
    EXPECT_EQ(conversion.keys_read, (std::vector<int>{238, 20}));
    // A header with no records after it is a valid file.
    EXPECT_EQ(convert(FileKind::CharacterSet, head).output, head);
}

// Output keeps what came before the bad record, so a good first line survives as "1 104 ok", and a
// complete character-set header stays even if its first record is cut short. A number too large
// for an int counts as bad format. bad_byte is set only for an unknown pictogram type and is 0
// otherwise.
TEST(FlipRecords, RecordsThatDoNotFitStopTheConversionBeforeThem) {
    std::string good = "1 116 ok\n";
    std::string narrow = pixels(12, 'A');
    struct Case {
        FileKind kind;
        std::string source;
        Outcome outcome;
        std::string output;  // what is written before the record that does not fit
        int bad_byte = 0;
    } const cases[] = {
        {FileKind::Strings, good + "1 x\n", Outcome::BadFormat, "1 104 ok\n"},
        {FileKind::Strings, good + "1 99999999999999999999 x\n", Outcome::BadFormat, "1 104 ok\n"},
        {FileKind::Strings, good + "1 ", Outcome::BadFormat, "1 104 ok\n"},
        {FileKind::Strings, good + "1", Outcome::BadFormat, "1 104 ok\n"},
        // A line of 298 bytes after the key fits the record; one more does not.
        {FileKind::Strings, "1 5" + std::string(297, 'x') + "\n", Outcome::Converted,
         "1 5" + std::string(297, 'x') + "\n"},
        {FileKind::Strings, good + "1 5" + std::string(298, 'x') + "\n", Outcome::BadFormat, "1 104 ok\n"},
        {FileKind::Strings, std::string(301, '1'), Outcome::BadFormat, ""},
        {FileKind::Pictograms, "1 105 1 " + narrow + "1 105 1 " + narrow.substr(0, 11), Outcome::BadFormat,
         "1 117 1 " + narrow},
        {FileKind::Pictograms, "1 105 3 " + narrow, Outcome::BadLcdType, "", '3'},
        {FileKind::Pictograms, "1 105 1", Outcome::BadFormat, ""},
        {FileKind::Pictograms, "1 105 ", Outcome::BadFormat, ""},
        {FileKind::Pictograms, "1 105" + std::string(400, 'x'), Outcome::BadFormat, ""},
        {FileKind::CharacterSet, std::string("head\0\0", 6), Outcome::BadFormat, ""},
        {FileKind::CharacterSet, std::string("\0\0\0", 3) + "0 238 2 " + narrow, Outcome::BadFormat,
         std::string("\0\0\0", 3)},
    };
    for (auto const& c : cases) {
        Conversion conversion = convert(c.kind, c.source);
        EXPECT_EQ(conversion.outcome, c.outcome) << testing::PrintToString(c.source);
        EXPECT_EQ(conversion.output, c.output) << testing::PrintToString(c.source);
        EXPECT_EQ(conversion.bad_byte, c.bad_byte) << testing::PrintToString(c.source);
    }
}

}  // namespace
}  // namespace glyph::flip
