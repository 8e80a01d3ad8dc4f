// Identification, version query and initialisation of the loaders.
#include "loaders/startup.h"

#include "link/command_builders.h"

namespace glyph::loaders {

namespace {

// The answer '1' is the lowest model code of a programmable keyboard.
constexpr std::int16_t kLowestModelCode = 0x31;

// Version query: polls and waits until the first character, then the pauses between characters.
constexpr int kVersionPolls = 141;
constexpr int kVersionPollWait = 40;
constexpr std::size_t kVersionLength = 8;
constexpr int kVersionCharacterWait = 20;
constexpr int kVersionSecondWait = 60;
constexpr int kVersionThirdWait = 80;
// The rows of the identification table whose characters the variant's version text starts with.
constexpr int kVariantFirstRow = 13;
constexpr int kVariantSecondRow = 21;

// After a model lookup DECKMIME pauses before its next command.
constexpr int kMimeAfterIdentifyWait = 20;

// Waits after the reset, as the keyboards of each loader need them to restart.
struct ResetWaits {
    int first;          // after the reset command
    int small_boards;   // more for board types 1 and 2 (DECKLOAD)
    int xt_extra;       // more on machine class 1
    int after_failure;  // after each unanswered acknowledgement request
};
constexpr ResetWaits kDeckloadReset{400, 500, 100, 100};
constexpr ResetWaits kDeckmimeReset{100, 0, 100, 50};
constexpr int kDeckloadBeforeLayoutWait = 100;
constexpr int kAfterLayoutWait = 200;

// BIOS keyboard flags after the initialisation: Num Lock on, everything else off.
constexpr std::uint8_t kNumLockOn = 0b0010'0000;

}  // namespace

int layout_group(int layout) {
    if (layout >= 1 && layout <= 4) return layout - 1;
    if (layout >= 5 && layout <= kLayoutCount) return 3;
    return 0;
}

std::int16_t identify_keyboard(LoaderRun& run, int group) {
    std::uint8_t const answer = link::identification_query(run.link);
    auto const code = link::model_code(answer, group, link::IdentificationTable::Loaders);
    if (!code || *code < kLowestModelCode) {
        run.pc.print("\n\n Tastatur nicht programmierbar !\n");
        run.pc.exit_program(1);
    }
    if (run.loader == Loader::Deckmime) link::busy_wait(run.link, kMimeAfterIdentifyWait);
    return *code;
}

std::string query_version(LoaderRun& run) {
    std::string version;
    link::drain_keyboard(run.link);
    link::send_sequence(run.link, link::command::version_query());
    auto waiting = [&] { return run.pc.dos_input_status(); };
    for (int poll = 0; poll < kVersionPolls && !waiting(); ++poll) link::busy_wait(run.link, kVersionPollWait);
    while (version.size() < kVersionLength && waiting()) {
        auto const c = run.pc.dos_read_char();
        if (!c) break;
        version.push_back(static_cast<char>(*c));
        link::busy_wait(run.link, kVersionCharacterWait);
        if (!waiting()) {
            link::busy_wait(run.link, kVersionSecondWait);
            if (!waiting()) link::busy_wait(run.link, kVersionThirdWait);
        }
    }
    return version;
}

bool is_variant(std::string const& version, int group) {
    if (version.size() < 2) return false;
    auto entry = [&](int row) { return link::identification_entry(row, group, link::IdentificationTable::Loaders); };
    return static_cast<unsigned char>(version[0]) == entry(kVariantFirstRow) &&
           static_cast<unsigned char>(version[1]) == entry(kVariantSecondRow);
}

void initialise_keyboard(LoaderRun& run, ModelInfo const& model, ResetPart reset) {
    using pc::memory::kBiosDataSegment;
    run.pc.poke(kBiosDataSegment, pc::memory::kShiftFlags, kNumLockOn);
    run.pc.poke(kBiosDataSegment, pc::memory::kShiftFlags2, 0);

    bool const deckload = run.loader == Loader::Deckload;
    if (reset == ResetPart::Send) {
        ResetWaits const& waits = deckload ? kDeckloadReset : kDeckmimeReset;
        link::send_sequence(run.link, deckload ? link::command::reset() : link::command::board_reset());
        link::busy_wait(run.link, waits.first);
        if (deckload && (run.board_type == 1 || run.board_type == 2)) link::busy_wait(run.link, waits.small_boards);
        if (run.link.machine_class == link::MachineClass::Xt) link::busy_wait(run.link, waits.xt_extra);
        int tries = 0;
        while (link::acknowledgement_wait(run.link) != 1) {
            if (++tries == kResetAcknowledgementTries) {
                run.pc.print("\n\n Tastatur antwortet nicht !\n");
                run.pc.exit_program(1);
            }
            link::busy_wait(run.link, waits.after_failure);
        }
    }
    if (model.layout_flag) {
        if (deckload) link::busy_wait(run.link, kDeckloadBeforeLayoutWait);
        link::send_sequence(run.link, link::command::layout_prefix());
        link::send_sequence(run.link, link::command::layout_selection(layout_letter(run.loader, run.layout)));
        link::busy_wait(run.link, kAfterLayoutWait);
        link::acknowledgement_wait(run.link);
    }
    link::leave_command_mode(run.link);
}

}  // namespace glyph::loaders
