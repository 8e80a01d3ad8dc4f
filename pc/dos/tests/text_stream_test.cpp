// DOS text mode: what the C library reads from and writes to a text stream.
#include "pc/dos/text_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace glyph::pc {
namespace {

// The bytes a reader gets from `stored` in text mode, read with `chunk`-byte freads so that a CR at a
// buffer boundary is exercised too.
std::string read_text(std::string const& stored, std::size_t chunk) {
    std::FILE* raw = fmemopen(const_cast<char*>(stored.data()), stored.size(), "rb");
    std::FILE* text = open_text_stream(raw, TextDirection::Read);
    std::setvbuf(text, nullptr, _IONBF, 0);
    std::string out;
    std::string buffer(chunk, '\0');
    while (std::size_t got = std::fread(buffer.data(), 1, chunk, text)) out.append(buffer.data(), got);
    std::fclose(text);
    return out;
}

TEST(TextStream, ReadingDropsCrOfCrLfAndStopsAtCtrlZ) {
    struct Case {
        std::string stored, read;
    } const cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"lone\rcr", "lone\rcr"},
        {"cr last\r", "cr last\r"},
        {"\r\r\n", "\r\n"},
        {"unix\nlines\n", "unix\nlines\n"},
        {"stop\x1A after", "stop"},
        {"cr then z\r\x1A\r\n", "cr then z\r"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {"", ""},
    };
    for (auto const& c : cases) {
        for (std::size_t chunk : {1u, 2u, 3u, 4096u}) {
            EXPECT_EQ(read_text(c.stored, chunk), c.read)
                << "stored: " << testing::PrintToString(c.stored) << " chunk " << chunk;
        }
    }
}

TEST(TextStream, FormattedReadsAreTheCLibrarys) {
    std::string stored = "0 0 RX1\r\n1 116 text\r\n-5\x1A 7";
    std::FILE* raw = fmemopen(stored.data(), stored.size(), "rb");
    std::FILE* text = open_text_stream(raw, TextDirection::Read);
    int level = -1, key = -1;
    char tag[8] = {};
    ASSERT_EQ(std::fscanf(text, "%d %d %7s", &level, &key, tag), 3);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(key, 0);
    EXPECT_STREQ(tag, "RX1");
    EXPECT_EQ(std::fgetc(text), '\n');
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, text), nullptr);
    EXPECT_STREQ(line, "1 116 text\n");
    EXPECT_EQ(std::fscanf(text, "%d", &level), 1);
    EXPECT_EQ(level, -5);
    // Ctrl-Z ended the file: the 7 behind it is not there.
    EXPECT_EQ(std::fscanf(text, "%d", &level), EOF);
    EXPECT_TRUE(std::feof(text));
    std::rewind(text);
    EXPECT_EQ(std::fscanf(text, "%d %d", &level, &key), 2);
    std::fclose(text);
}

TEST(TextStream, WritingTurnsLfIntoCrLf) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* raw = open_memstream(&data, &size);
    std::FILE* text = open_text_stream(raw, TextDirection::Write);
    std::fputs("one\ntwo\r\n", text);
    std::fprintf(text, "%d\n", 42);
    EXPECT_EQ(std::ftell(text), 12);  // what the program wrote, before the CRs
    std::fclose(text);
    EXPECT_EQ(std::string(data, size), "one\r\ntwo\r\r\n42\r\n");
    std::free(data);
}

}  // namespace
}  // namespace glyph::pc
