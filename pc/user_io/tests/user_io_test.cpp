// The user's input and standard output: scripted keys, keys from a pipe, output to a descriptor.
#include "pc/user_io/user_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace glyph::pc {
namespace {

using Kind = UserEvent::Kind;

// The high byte is the key and the low byte the character, so 'a' (1E61), 'A' (1E41) and Ctrl-A
// (1E01) share scan code 1E.
TEST(UsKeystroke, AsciiCharactersGetTheirUsKeys) {
    struct Case {
        unsigned char character;
        std::uint16_t word;
    } const cases[] = {
        {'a', 0x1E61},  {'A', 0x1E41},  {'1', 0x0231},  {'!', 0x0221},  {' ', 0x3920},  {'\r', 0x1C0D},
        {'\n', 0x1C0D}, {0x1B, 0x011B}, {'\t', 0x0F09}, {0x08, 0x0E08}, {0x01, 0x1E01}, {'?', 0x353F},
        {'~', 0x297E},  {'"', 0x2822},  {'^', 0x075E},  {0x81, 0x0081},
    };
    // The cast makes a failure print the character's number, since several cases are control
    // codes.
    for (auto const& c : cases) EXPECT_EQ(us_keystroke_for(c.character), c.word) << int(c.character);
}

TEST(ScriptedInput, EventsComeInOrderAndTimedOnesWaitForTheirTime) {
    ScriptedInput input;
    input.push_text("jN");
    input.push_extended(0x48, Time{5 * kMillisecond});
    input.push_break();
    input.push_modifiers(0x02);
    EXPECT_EQ(input.poll(Time{})->word, 0x246A);
    EXPECT_EQ(input.wait(Time{}).word, 0x314E);
    // The cursor key is not ready before its time; wait() hands it over with its time.
    EXPECT_FALSE(input.poll(Time{kMillisecond}));
    UserEvent up = input.wait(Time{kMillisecond});
    EXPECT_EQ(up.word, 0x4800);
    EXPECT_EQ(up.at, Time{5 * kMillisecond});
    // The Break has no time of its own and is ready once the cursor key ahead of it is taken.
    EXPECT_EQ(input.poll(Time{5 * kMillisecond})->kind, Kind::Break);
    UserEvent modifiers = input.wait(Time{});
    EXPECT_EQ(modifiers.kind, Kind::Modifiers);
    EXPECT_EQ(modifiers.shift_flags, 0x02);
    // Exhausted: nothing to poll, and waiting ends.
    EXPECT_FALSE(input.poll(Time{}));
    EXPECT_EQ(input.wait(Time{}).kind, Kind::End);
}

TEST(ScriptedInput, AnEndStaysEnd) {
    ScriptedInput input;
    input.push_end();
    // This key is never delivered: take() leaves the End at the head, so nothing behind it is
    // reached.
    input.push_key(0x1E61);
    EXPECT_EQ(input.poll(Time{})->kind, Kind::End);
    EXPECT_EQ(input.wait(Time{}).kind, Kind::End);
    EXPECT_EQ(input.wait(Time{}).kind, Kind::End);
}

TEST(StreamInput, EachByteOfAPipeIsAKeystrokeUntilTheEnd) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    StreamInput input(pipe_fds[0]);
    EXPECT_FALSE(input.poll(Time{}));  // nothing written yet, and the pipe is still open
    // Seven bytes make six keystrokes: a lone LF and a lone CR each count, while the LF after a CR
    // is dropped.
    std::string bytes = "y\n\r\nz\r\x81";
    ASSERT_EQ(write(pipe_fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the write end closed, read() returns 0 once the bytes are used up; left open, the last
    // wait() would block forever.
    close(pipe_fds[1]);
    std::vector<std::uint16_t> words;
    while (true) {
        // Even counts use wait() and odd ones poll(), so both paths share one stream: the CR comes
        // from wait(), and the next poll() must still drop its LF. Dereferencing poll() relies on
        // all bytes being written and the writer closed, so it has a key or End to return.
        UserEvent event = words.size() % 2 ? *input.poll(Time{}) : input.wait(Time{});
        if (event.kind == Kind::End) break;
        words.push_back(event.word);
    }
    // LF is Enter; CR LF is one Enter.
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0x1579, 0x1C0D, 0x1C0D, 0x2C7A, 0x1C0D, 0x0081}));
    EXPECT_EQ(input.wait(Time{}).kind, Kind::End);
    EXPECT_EQ(input.poll(Time{})->kind, Kind::End);
    close(pipe_fds[0]);
}

TEST(StreamOutput, WritesEveryByteAndSurvivesAClosedPipe) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    {
        StreamOutput output(pipe_fds[1]);
        // The explicit length carries the NUL through; built from the bare literal, the view would
        // stop after "a".
        output.write(std::string_view("a\0b\n", 4));
        output.flush();
        char got[8] = {};
        ASSERT_EQ(read(pipe_fds[0], got, sizeof got), 4);
        EXPECT_EQ(std::string(got, 4), std::string("a\0b\n", 4));
        close(pipe_fds[0]);
        // By default, writing to a pipe without a reader raises SIGPIPE and kills the process.
        // Ignored, it lets write() fail instead, and StreamOutput drops the text.
        signal(SIGPIPE, SIG_IGN);
        output.write("nobody reads this");
    }
    close(pipe_fds[1]);
    CapturedOutput captured;
    captured.write("x");
    captured.write("y");
    EXPECT_EQ(captured.text(), "xy");
}

}  // namespace
}  // namespace glyph::pc
