// DECKASK: the question, the answer letters, and the wait for one of them.
#include "ask/deckask.h"

#include <cstddef>

namespace glyph::ask {
namespace {

// The question shows at most this many characters, the blanks that join the words counted.
constexpr std::size_t kQuestionLength = 80;
// Only the first two characters of the last argument are answer letters.
constexpr std::size_t kAnswerLetters = 2;

constexpr char const* kBanner = "GlyphDek - Hilfsprogramm DECKASK (Version 1.0)\n";
constexpr char const* kUsage = "        deckask \"<text>\" <yn>";

// Only a to z change; the rest of code page 437 stays as typed.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

Question question_from_arguments(std::vector<std::string> const& args) {
    Question question;
    if (args.size() < 2) {
        question.usage = true;
        return question;
    }
    std::string& text = question.text;
    for (std::size_t i = 0; i + 1 < args.size() && text.size() < kQuestionLength; ++i) {
        text += args[i];
        text += ' ';
    }
    if (text.size() > kQuestionLength) text.resize(kQuestionLength);
    // A quoted question that reaches the program with its quotes (as DOS passes them) loses them here.
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    if (text.size() >= 2 && text[text.size() - 2] == '"') text.erase(text.size() - 2, 1);

    for (char c : args.back().substr(0, kAnswerLetters)) question.letters += upper(c);
    // With no answer letter at all nothing could ever be accepted: the usage line says how to call.
    if (question.letters.empty()) question.usage = true;
    return question;
}

int deckask(pc::Pc& pc, std::vector<std::string> const& args) {
    pc.dos_write(kBanner);
    pc.dos_write("\n");
    Question question = question_from_arguments(args);
    if (question.usage) {
        pc.dos_write(kUsage);
        pc.dos_write("\n");
        return 0;
    }
    pc.dos_write(question.text);
    // Ctrl-Break (Ctrl-C on a terminal) answers no, as the end of input does: DOS's own ending would give
    // exit code 1, which a batch file would take for yes.
    pc.set_break_handler([&pc] {
        pc.dos_write("\n");
        pc.exit_program(0);
    });
    // DOS restores the break vector when a program ends; so does this, on every way out.
    struct RestoreBreak {
        pc::Pc& pc;
        ~RestoreBreak() { pc.set_break_handler(nullptr); }
    } restore_break{pc};

    char yes = question.letters.front();
    // A single letter is the only answer and counts as yes; the end of input still answers no.
    char no = question.letters.size() > 1 ? question.letters[1] : '\0';
    while (true) {
        auto key = pc.bios_read_key();
        if (!key) {
            // Input has ended before an answer: no, the answer a batch file treats most safely.
            pc.dos_write("\n");
            return 0;
        }
        // The BIOS stores 0000 for Ctrl-Break; a DOS call lets DOS see the break and run the handler.
        if (*key == 0x0000) {
            pc.dos_input_status();
            continue;
        }
        char typed = upper(static_cast<char>(*key & 0xFF));
        // Keys without a character (cursor, function keys) have character code 0 and never answer.
        if (typed == '\0') continue;
        if (typed == no) {
            pc.dos_write(std::string(1, typed) + "\n");
            return 0;
        }
        if (typed == yes) {
            pc.dos_write(std::string(1, typed) + "\n");
            return 1;
        }
    }
}

}  // namespace glyph::ask
