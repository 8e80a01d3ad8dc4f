// DECKFLIP12: the three extensions worked through, with the messages and the keystroke between them.
#include "flip/deckflip12.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "flip/flip_records.h"

namespace glyph::flip {
namespace {

constexpr std::array<char const*, 3> ENDUNG = {"STR", "LCD", "CHR"};
constexpr std::array<FileKind, 3> kKinds = {FileKind::Strings, FileKind::Pictograms, FileKind::CharacterSet};
constexpr char const* kDestination = "PKONV.XXX";

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void print_banner(pc::Pc& pc) {
    pc.dos_write("\nGlyphDek - Hilfsprogramm DECKFLIP12 (Version 1.0)                    \n");
    pc.dos_write("   fuer Tastenbelegungen, Piktogramme und Zeichensaetze \n");
    pc.dos_write("-----------------------------------------------------\n");
    pc.dos_write("              Dateinkonvertierung von:               \n");
    pc.dos_write("\n\n");
    pc.dos_write(" Funktionstasten unten  <=>  Funktionstasten oben    \n");
}

// The converted records go to the destination as each is done, and each record's key number to the
// screen.
class ToDestination final : public Output {
public:
    ToDestination(pc::Pc& pc, std::FILE* file) : pc_(pc), file_(file) {}
    void write(std::string_view bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    }
    void key(int key_number) override { pc_.print("Tastennummer= %d\n", key_number); }
    bool failed() const { return failed_; }

private:
    pc::Pc& pc_;
    std::FILE* file_;
    bool failed_ = false;
};

// One keystroke, read without echo; an extended key's two codes count as one keystroke. The end of
// input counts as a key, so a run without a keyboard goes on.
void wait_for_key(pc::Pc& pc) {
    auto key = pc.dos_read_char();
    if (key && *key == 0) pc.dos_read_char();
}

// The name "P" + argument + "." + extension names the destination itself when, with "." and ".."
// worked out, it is "PKONV" + extension in the current directory: converting it would destroy it.
bool names_destination(std::string const& source, std::string const& destination) {
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (part == "..") {
            if (parts.empty()) parts.push_back(part);
            else parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : source) {
        if (c == '\\' || c == '/') flush();
        else part += c;
    }
    flush();
    return parts.size() == 1 && parts.front() == destination;
}

}  // namespace

int deckflip12(pc::Pc& pc, std::vector<std::string> const& args) {
    if (args.empty()) {
        pc.dos_write("Korrekter Aufruf:\nDECKFLIP12 <Dateiname>\n");
        return 1;
    }
    print_banner(pc);
    std::string DSTFILE = kDestination;
    for (std::size_t k = 0; k < ENDUNG.size(); ++k) {
        std::string QUELLE = "P" + args[0] + "." + ENDUNG[k];
        for (char& c : QUELLE) c = upper(c);
        // The source is read record by record while the destination is written: the destination is a
        // new file put in its place only when closed (pc/file_write.h), so writing it cannot change
        // what is read, and a source of any size (or one that never ends) needs no more memory.
        pc::FilePtr fpr(pc.open_file(QUELLE, pc::FileMode::ReadBinary));
        if (!fpr) {
            pc.print("\n\n\nQuelldatei %s kann nicht eroeffnet werden !\n", QUELLE.c_str());
            continue;
        }
        DSTFILE.replace(DSTFILE.size() - 3, 3, ENDUNG[k]);
        pc.print("\n\n\n-----------------------------------------------------\n");
        pc.print("\nName der Zieldatei: %s\n\n\n", DSTFILE.c_str());
        pc.print("\n\n\n       weiter --> Taste betaetigen\n");
        wait_for_key(pc);

        pc::FilePtr fpw;
        if (!names_destination(QUELLE, DSTFILE)) fpw.reset(pc.open_file(DSTFILE, pc::FileMode::WriteBinary));
        if (!fpw) {
            pc.print("Zieldatei %s kann nicht eroeffnet werden !\n", DSTFILE.c_str());
            continue;
        }
        ToDestination destination(pc, fpw.get());
        Conversion conversion;
        conversion.outcome = convert_stream(kKinds[k], fpr.get(), destination, conversion.bad_byte);
        bool const read_failed = std::ferror(fpr.get()) != 0;
        bool written = !destination.failed();
        written = std::fclose(fpw.release()) == 0 && written;
        if (read_failed) {
            pc.print("\n\n\nQuelldatei %s kann nicht eroeffnet werden !\n", QUELLE.c_str());
            continue;
        }
        switch (conversion.outcome) {
            case Conversion::Outcome::BadFormat:
                pc.print("Datei %s hat falsches Format !\n", DSTFILE.c_str());
                return 1;
            case Conversion::Outcome::BadLcdType:
                pc.print("Datei %s hat falsches Format ! %d\n", DSTFILE.c_str(), conversion.bad_byte);
                return 1;
            case Conversion::Outcome::Converted: break;
        }
        if (!written) {
            // A destination that could not take its bytes is not reported as converted.
            pc.print("Zieldatei %s kann nicht eroeffnet werden !\n", DSTFILE.c_str());
            continue;
        }
        pc.print("Quelldatei %s nach Datei %s konvertiert !\n", QUELLE.c_str(), DSTFILE.c_str());
    }
    return 0;
}

}  // namespace glyph::flip
