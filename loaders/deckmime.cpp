// DECKMIME: the loader for board type 4. Like DECKLOAD it identifies the keyboard, sets its layout and
// loads a string file and a pictogram file; it asks the keyboard for its version, can skip the reset
// (the word NO), and on the variant that holds four numbered sets loads a file set per number.
#include "loaders/board.h"
#include "loaders/load_names.h"
#include "loaders/picto_file.h"
#include "loaders/programs.h"
#include "loaders/startup.h"
#include "loaders/string_file.h"

namespace glyph::loaders {

namespace {

constexpr std::size_t kMaxArguments = 4;
constexpr int kLastSet = 4;

bool is_no(std::string const& word) { return word == "no" || word == "NO"; }

[[noreturn]] void usage(pc::Pc& pc) {
    pc.print("\n\nAufruf: 'DECKMIME [<Land> [<String> [<Pictogramm>]");
    pc.print(" ] ] [NO]'\n");
    pc.exit_program(1);
}

// The set number a pass starts with, and whether further numbered sets follow it.
struct SetPlan {
    int first = 1;
    bool multi_set = false;
};
SetPlan plan_sets(int set_number, bool variant) {
    if (variant && set_number >= 1 && set_number <= kLastSet) return {set_number, true};
    return {};
}

void load_strings_only(LoaderRun& run, std::string argument, bool variant) {
    SetPlan const plan = plan_sets(set_number_of(argument), variant);
    auto const missing = plan.multi_set ? MissingFile::Reported : MissingFile::EndsProgram;
    int set = plan.first;
    do {
        load_string_file(run, make_load_name(argument), set, missing);
        ++set;
        argument = with_set_number(argument, set);
    } while (plan.multi_set && set <= kLastSet);
}

void load_strings_and_pictograms(LoaderRun& run, std::string strings, std::string pictograms, bool variant) {
    int string_set = set_number_of(strings);
    // Names whose numbers differ are one set, whatever their numbers.
    if (string_set != set_number_of(pictograms)) string_set = kLastSet + 1;
    SetPlan const plan = plan_sets(string_set, variant);
    auto const missing = plan.multi_set ? MissingFile::Reported : MissingFile::EndsProgram;
    int set = plan.first;
    do {
        load_string_file(run, make_load_name(strings), set, missing);
        load_picto_file(run, make_load_name(pictograms), set, missing);
        ++set;
        strings = with_set_number(strings, set);
        pictograms = with_set_number(pictograms, set);
    } while (plan.multi_set && set <= kLastSet);
}

}  // namespace

int deckmime(pc::Pc& pc, std::vector<std::string> const& args) {
    LoaderRun run(pc, Loader::Deckmime);
    pc.print("\n Glyph-Deck - Hilfsprogramm  DECKMIME (Version 1.31) ");
    pc.print("\n Strings und Pictogramme fuer Tastaturen RW2 \n");
    if (args.size() > kMaxArguments || (args.size() == kMaxArguments && !is_no(args[3]))) usage(pc);

    link::read_machine_config(run.link);
    link::detect_machine_class(run.link);

    bool no_flag = false;
    if (args.empty()) {
        run.layout = kDefaultLayout;
    } else if (args.size() == 1 && is_no(args[0])) {
        run.layout = kDefaultLayout;
        no_flag = true;
    } else if (auto layout = layout_number(args[0])) {
        run.layout = *layout;
        if (args.size() >= 2 && is_no(args.back())) no_flag = true;
    } else {
        usage(pc);
    }

    int const group = layout_group(run.layout);
    std::int16_t const code = identify_keyboard(run, group);
    ModelInfo const model = model_info(Loader::Deckmime, code);
    run.board_type = model.board_type;
    if (run.board_type != 4) {
        pc.print("\n\n\nDECKMIME nur fuer Tastaturen des Types:");
        pc.print("\nRV1.XXX MF, RV2.XXX MF, RW1.XXX MF oder RV2.XXX MF.");
        pc.print("\nBitte benutzen Sie das Programm DECKLOAD zur Uebertra-");
        pc.print("\ngung Ihrer Dateien!\n\n\n");
        return 1;
    }

    bool const variant = is_variant(query_version(run), group);
    initialise_keyboard(run, model, no_flag ? ResetPart::Skip : ResetPart::Send);
    pc.print("\n %s \n", std::string(layout_name(run.layout)).c_str());
    if (pc.dos_input_status()) pc.dos_read_char();

    std::size_t const n = args.size();
    if (n < 2 || (n == 2 && is_no(args[1]))) return 0;
    if (n == 2 || (n == 3 && is_no(args[2]))) {
        load_strings_only(run, args[1], variant);
    } else {
        load_strings_and_pictograms(run, args[1], args[2], variant);
    }
    link::send_closing_command(run.link);
    return 0;
}

}  // namespace glyph::loaders
