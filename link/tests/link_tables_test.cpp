// The link's tables and text helpers: identification lookup, acknowledgement rows, keyword search,
// bit mirroring.
#include <gtest/gtest.h>

#include "link/bitmap.h"
#include "link/link.h"

namespace glyph::link {
namespace {

TEST(IdentificationTable, LooksUpModelCodesAcrossLayoutGroups) {
    struct Case {
        std::uint8_t answer;
        int group;
        IdentificationTable table;
        std::optional<std::int16_t> code;
    };
    // clang-format off
    const Case cases[] = {
        {'k',  3, IdentificationTable::Standard, 0x6B},
        {'q',  2, IdentificationTable::Standard, 0x61},   // row 10 under fr
        {'#',  1, IdentificationTable::Standard, 0x23},   // row 27, below 0x31
        {'#',  3, IdentificationTable::Standard, 0x23},
        {0x5C, 0, IdentificationTable::Standard, 0x23},
        {0x5C, 0, IdentificationTable::Loaders,  std::nullopt},
        {0x27, 0, IdentificationTable::Loaders,  0x23},
        {0x27, 2, IdentificationTable::Standard, 0x34},   // the apostrophe is row 3 under fr
        {0x82, 2, IdentificationTable::Standard, 0x32},
        {0x2C, 2, IdentificationTable::Standard, 0x6D},
        {'[',  0, IdentificationTable::Standard, static_cast<std::int16_t>(-127)},
        {0x81, 3, IdentificationTable::Standard, std::nullopt},   // FF81 matches no answer
        {0,    3, IdentificationTable::Standard, std::nullopt},
        {'k',  4, IdentificationTable::Standard, std::nullopt},
    };
    // clang-format on
    for (Case const& c : cases) {
        EXPECT_EQ(model_code(c.answer, c.group, c.table), c.code)
            << "answer " << int(c.answer) << " group " << c.group;
    }
    EXPECT_EQ(identification_row('e', 0), 13);
    EXPECT_EQ(identification_row('m', 3), 21);
}

TEST(Acknowledgement, OneRowPerProgram) {
    EXPECT_EQ(acknowledgement_row(Client::Deckfont).request.size(), 5u);
    EXPECT_EQ(acknowledgement_row(Client::Deckfont).request.bytes()[4], 0x1B);
    EXPECT_EQ(acknowledgement_row(Client::Deckload).request.bytes()[3], 0x12);
    EXPECT_EQ(acknowledgement_row(Client::Deckmime).polls, 15000);
    EXPECT_EQ(acknowledgement_row(Client::Deckedit).polls, 16000);
    EXPECT_EQ(acknowledgement_row(Client::Deckedit).accepted, AcceptedAnswer::Escape);
}

TEST(FindText, FindsKeywordsAsSubstringsWithinTheStartLimit) {
    EXPECT_EQ(find_text("TAKTFREQUENZ = 8 REM\n", "REM"), 1);
    EXPECT_EQ(find_text("xTAKTFREQUENZ = 8\n", "TAKTFREQUENZ ="), 1);
    EXPECT_EQ(find_text("RECHNERTYP=XT\n", "RECHNERTYP ="), 0);
    EXPECT_EQ(find_text("", "REM"), 0);
    std::string far = std::string(19, ' ') + "REM";
    EXPECT_EQ(find_text(far, "REM", 20), 1);
    EXPECT_EQ(find_text(" " + far, "REM", 20), 0);
    EXPECT_EQ(find_text(" " + far, "REM"), 1);
}

TEST(MirrorBits, ReversesBitOrder) {
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(mirror_bits(mirror_bits(byte)), byte);
        for (int bit = 0; bit < 8; ++bit) {
            EXPECT_EQ((byte >> bit) & 1, (mirror_bits(byte) >> (7 - bit)) & 1);
        }
    }
}

}  // namespace
}  // namespace glyph::link
