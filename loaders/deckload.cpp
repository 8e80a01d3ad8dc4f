// DECKLOAD: identifies the keyboard, sets its national layout, loads a string file and a pictogram file,
// and gives the keyboard its three fixed key programs.
#include <array>

#include "link/command_builders.h"
#include "loaders/board.h"
#include "loaders/load_names.h"
#include "loaders/picto_file.h"
#include "loaders/programs.h"
#include "loaders/startup.h"
#include "loaders/string_file.h"

namespace glyph::loaders {

namespace {

constexpr std::size_t kMaxArguments = 4;

// The key programs every run that loaded files ends with: key 1, then the keys 0x72 and 0x73.
constexpr std::uint8_t kProgram1[] = {0xC7, 0x25, 0x37, 0x7C, 0x8A, 0x26, 0x25, 0x46, 0x03, 0x8D, 0x00, 0x26};
constexpr std::uint8_t kProgram72[] = {0x8D, 0x05, 0x0C, 0x8D, 0x06, 0x02, 0x8D, 0x07, 0x02};
constexpr std::uint8_t kProgram73[] = {0x4D, 0x15, 0x49, 0x71, 0x8D, 0x01, 0x02, 0x8D,
                                       0x02, 0x02, 0x8D, 0x04, 0x02, 0x46, 0x72};
// 1B 4B 01 0C ... (16 bytes), 1B 4B 72 09 ... (13), 1B 4B 73 0F ... (19).
constexpr link::Command kKeyProgram1 = link::command::key_program(0x01, kProgram1);
constexpr link::Command kKeyProgram72 = link::command::key_program(0x72, kProgram72);
constexpr link::Command kKeyProgram73 = link::command::key_program(0x73, kProgram73);

[[noreturn]] void usage(pc::Pc& pc) {
    pc.print("\n\nAufruf: 'DECKLOAD [<Land> [<String> [<Pictogramm> [AUTO bzw. SHOW_F] ]");
    pc.print(" ] ]'\n");
    pc.exit_program(1);
}

}  // namespace

int deckload(pc::Pc& pc, std::vector<std::string> const& args) {
    LoaderRun run(pc, Loader::Deckload);
    pc.print("\n Glyph-Deck - Hilfsprogramm  DECKLOAD (Version 1.31) ");
    pc.print("\n Strings und Pictogramme fuer Tastaturen RX1, RX2 und RW1 \n");
    if (args.size() > kMaxArguments) usage(pc);

    link::read_machine_config(run.link);
    link::detect_machine_class(run.link);

    bool no_layout = false;
    if (args.empty()) {
        run.layout = kDefaultLayout;
    } else if (args[0] == "no" || args[0] == "NO") {
        no_layout = true;
    } else if (auto layout = layout_number(args[0])) {
        run.layout = *layout;
    } else {
        usage(pc);
    }

    std::int16_t const code = identify_keyboard(run, no_layout ? 0 : layout_group(run.layout));
    ModelInfo const model = model_info(Loader::Deckload, code);
    run.board_type = model.board_type;
    if (run.board_type == 4) {
        pc.print("\n DECKLOAD nur fuer Tastaturen des Types               ");
        pc.print("\n RW1.XXX MF oder RW1.XXX AT/XT oder RW2.XXX AT/XT. ");
        pc.print("\n Bitte benutzen Sie das Programm DECKMIME zur       ");
        pc.print("\n Uebertragung Ihrer Dateien !!!              \n\n\n");
        return 1;
    }

    if (args.size() == kMaxArguments) {
        std::string const& option = args[3];
        if (option == "AUTO" || option == "auto") {
            run.auto_flag = 1;
        } else if (option == "SHOW_F" || option == "show_f") {
            run.show_f_flag = 1;
            run.auto_flag = model.mark ? -1 : 0;
        } else {
            usage(pc);
        }
    }

    if (no_layout) {
        run.layout = 1;
    } else {
        initialise_keyboard(run, model, ResetPart::Send);
        pc.print("\n %s \n", std::string(layout_name(run.layout)).c_str());
    }
    if (pc.dos_input_status()) pc.dos_read_char();

    if (args.size() < 2) return 0;
    load_string_file(run, make_load_name(args[1]));
    if (args.size() >= 3) load_picto_file(run, make_load_name(args[2]));

    link::enter_command_mode(run.link);
    link::send_sequence(run.link, kKeyProgram1);
    link::acknowledgement_wait(run.link);
    link::send_sequence(run.link, kKeyProgram72);
    link::send_sequence(run.link, kKeyProgram73);
    link::leave_command_mode(run.link);
    link::send_closing_command(run.link);
    return 0;
}

}  // namespace glyph::loaders
