// DECKASK's command line from random bytes: the arguments are the bytes split at NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ask/deckask.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    if (size == 0) args.clear();
    auto question = glyph::ask::question_from_arguments(args);
    if (question.usage) return 0;
    if (question.text.size() > 80 || question.letters.empty() || question.letters.size() > 2) std::abort();
    return 0;
}
