// The Glyph-Deck's firmware: the command parser and the commands.
#include "device/firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/command_set.h"
#include "device/hex.h"
#include "device/key_table.h"

namespace glyph::device {

using command::Control;
using command::Function;
using command::Letter;

namespace {

bool is_letter(std::uint8_t byte) {
    switch (static_cast<Letter>(byte)) {
        case Letter::Control:
        case Letter::String:
        case Letter::Bitmap:
        case Letter::KeyProgram:
        case Letter::KeyAssignment: return true;
    }
    return false;
}

// Bytes of a control command 1B 43 f ..., its function byte included; 0 for an unknown function.
std::size_t control_length(std::uint8_t function) {
    switch (static_cast<Control>(function)) {
        case Control::CommandModeOn:   // 01
        case Control::CommandModeOff:  // 02
        case Control::Reset:           // 03
        case Control::ResetOther:      // 0B
        case Control::DisplaysOn:      // 17
        case Control::DisplaysOff:     // 18
            return 3;
        case Control::PressKey:         // 41 k
        case Control::SelectKey:        // 43 k
        case Control::Acknowledgement:  // 44 p [p2]: the optional p2 is taken after the answer
        case Control::Function:         // 46 f
        case Control::LayoutSelection:  // 50 letter
        case Control::KeyDisplay:       // 53 key
            return 4;
        case Control::RegisterBank0:  // 88 r v
        case Control::RegisterBank1:  // 89 r v
        case Control::RegisterBank2:  // 8A r v
        case Control::RegisterBank3:  // 8B r v
        case Control::TypeString:     // 9C a b
            return 5;
    }
    return 0;
}

// A bitmap packet is 1B 49 key plane + 12 or 20 data bytes.
constexpr std::size_t kBitmapHeader = 4;
constexpr std::size_t kNarrowBitmap = 12;
constexpr std::size_t kWideBitmap = 20;

}  // namespace

namespace {

// Appends the bytes as hex_bytes writes them.
void append_hex_bytes(std::string& text, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::size_t const start = text.size();
    text.resize(start + bytes.size() * 3 - 1, ' ');
    char* at = text.data() + start;
    for (auto b : bytes) {
        std::memcpy(at, kHexPairs.data() + 2 * b, 2);
        at += 3;
    }
}

// Appends `n` in decimal, as std::to_string writes it.
void append_number(std::string& text, std::size_t n) {
    char digits[20];
    char* end = digits + sizeof digits;
    char* at = end;
    do {
        *--at = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    text.append(at, end);
}

}  // namespace

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    append_hex_bytes(text, bytes);
    return text;
}

Firmware::Firmware(Memory& memory, Faults const& faults, DeviceLog& log, Transmitter& out)
    : memory_(memory), faults_(faults), log_(log), out_(out) {}

void Firmware::log(LogKind kind, std::string_view text) { log_.add(now_, path_, kind, text); }

std::string& Firmware::new_text(std::string_view start) {
    text_.assign(start);
    return text_;
}

void Firmware::reset(Time t, Nanoseconds duration) {
    ++completed_;
    now_ = t;
    reset_until_ = t + duration;
    busy_until_ = reset_until_;
    state_ = State::Idle;
    command_.clear();
    end_skipping();
    layout_armed_ = false;
    after_acknowledge_ = false;
    memory_.command_mode = false;
    out_.clear_keys();
}

void Firmware::parse(Time t, std::uint8_t byte) {
    if (resetting(t)) {
        log(LogKind::Error, "byte " + hex(byte) + " lost: the keyboard is resetting");
        return;
    }
    start_processing(t);
    switch (state_) {
        case State::Idle:
            if (byte == command::kEsc) {
                end_skipping();
                command_.assign({byte});
                state_ = State::Letter;
            } else {
                skip(byte);
            }
            break;
        case State::Letter:
            if (byte == command::kEsc) {
                // A second ESC: the first was either the optional second parameter of an acknowledgement
                // request (1B 43 44 01 1B) or stray.
                if (!after_acknowledge_) log(LogKind::Error, "ESC without a command letter skipped");
                else log(LogKind::Command, "acknowledgement request: second parameter 1B");
                after_acknowledge_ = false;
            } else if (is_letter(byte)) {
                after_acknowledge_ = false;
                start_command(byte);
            } else {
                if (after_acknowledge_) log(LogKind::Command, "acknowledgement request: second parameter 1B");
                else log(LogKind::Error, "ESC followed by " + hex(byte) + ", no command letter");
                after_acknowledge_ = false;
                state_ = State::Idle;
            }
            break;
        case State::Body: take_body_byte(byte); break;
        case State::BitmapMaybe:
            if (byte == command::kEsc) {
                state_ = State::BitmapEscape;
            } else {
                state_ = State::Body;
                take_body_byte(byte);
            }
            break;
        case State::BitmapEscape:
            if (is_letter(byte)) {
                // ESC and a command letter after 12 data bytes: the bitmap was a narrow one.
                store_bitmap(kNarrowBitmap);
                command_.assign({command::kEsc});
                start_command(byte);
            } else {
                command_.push_back(command::kEsc);
                state_ = State::Body;
                take_body_byte(byte);
            }
            break;
        case State::AckTail:
            if (byte == command::kEsc) {
                command_.assign({byte});
                after_acknowledge_ = true;
                state_ = State::Letter;
            } else {
                log(LogKind::Command, "acknowledgement request: second parameter " + hex(byte));
                state_ = State::Idle;
            }
            break;
    }
}

void Firmware::start_command(std::uint8_t letter) {
    command_.assign({command::kEsc, letter});
    plain_until_ = 0;
    state_ = State::Body;
}

void Firmware::take_body_byte(std::uint8_t byte) {
    command_.push_back(byte);
    std::size_t have = command_.size();
    std::size_t need = 0;
    switch (static_cast<Letter>(command_[1])) {
        case Letter::Control:
            if (have < 3) return;
            need = control_length(command_[2]);
            if (need == 0) {
                log(LogKind::Error, "unknown control function " + hex_bytes(command_) + " skipped");
                command_.clear();
                state_ = State::Idle;
                return;
            }
            break;
        case Letter::String:  // 1B 53 level key n + n bytes
            if (have < 5) {
                append_plainly_until(5);
                return;
            }
            need = 5 + command_[4];
            break;
        case Letter::KeyProgram:  // 1B 4B key n + n bytes
            if (have < 4) {
                append_plainly_until(4);
                return;
            }
            need = 4 + command_[3];
            break;
        case Letter::KeyAssignment:  // 1B 42 + 4 bytes
            need = 6;
            break;
        case Letter::Bitmap:  // 1B 49 key plane + 12 or 20 bytes
            if (have == kBitmapHeader + kNarrowBitmap) {
                // 12 data bytes are in: whether 8 more follow shows in the next two bytes (below).
                state_ = State::BitmapMaybe;
                return;
            }
            if (have < kBitmapHeader + kNarrowBitmap) {
                append_plainly_until(kBitmapHeader + kNarrowBitmap);
                return;
            }
            need = kBitmapHeader + kWideBitmap;
            break;
    }
    if (have < need) {
        append_plainly_until(need);
        return;
    }
    execute();
}

void Firmware::execute() {
    ++completed_;
    auto letter = static_cast<Letter>(command_[1]);
    State next = State::Idle;
    switch (letter) {
        case Letter::Control:
            execute_control();
            if (static_cast<Control>(command_[2]) == Control::Acknowledgement && state_ != State::Idle)
                next = State::AckTail;
            break;
        case Letter::String:
            if (data_allowed("string packet")) {
                Slot slot{command_[2], command_[3]};
                std::span<const std::uint8_t> bytes(command_.begin() + 5, command_.end());
                busy_until_ = busy_until_ + timing::kStore;
                std::string& text = new_text("string level ");
                append_number(text, slot.level);
                text += " key ";
                append_number(text, slot.key);
                text += ": ";
                append_number(text, bytes.size());
                text += " key bytes ";
                append_hex_bytes(text, bytes);
                log(LogKind::Command, text);
                if (bytes.empty()) memory_.strings.erase(slot);
                else memory_.strings[slot].assign(bytes.begin(), bytes.end());
            }
            break;
        case Letter::KeyProgram:
            if (data_allowed("key program")) {
                std::span<const std::uint8_t> bytes(command_.begin() + 4, command_.end());
                busy_until_ = busy_until_ + timing::kStore;
                std::string& text = new_text("key program key ");
                append_number(text, command_[2]);
                text += ": ";
                append_hex_bytes(text, bytes);
                log(LogKind::Command, text);
                if (bytes.empty()) memory_.key_programs.erase(command_[2]);
                else memory_.key_programs[command_[2]].assign(bytes.begin(), bytes.end());
            }
            break;
        case Letter::KeyAssignment:
            if (data_allowed("key assignment")) {
                busy_until_ = busy_until_ + timing::kStore;
                std::string& text = new_text("key assignment key ");
                append_number(text, command_[2]);
                text += " level ";
                append_number(text, command_[3]);
                text += ": ";
                append_hex_bytes(text, std::span(command_.begin() + 4, 2));
                log(LogKind::Command, text);
                memory_.assignments[Slot{command_[3], command_[2]}] = {command_[4], command_[5]};
            }
            break;
        case Letter::Bitmap: store_bitmap(kWideBitmap); return;
    }
    if (letter != Letter::Control || static_cast<Control>(command_[2]) != Control::Function ||
        static_cast<Function>(command_[3]) != Function::LayoutPrefix) {
        layout_armed_ = false;
    }
    command_.clear();
    state_ = next;
}

void Firmware::store_bitmap(std::size_t data_bytes) {
    ++completed_;
    if (data_allowed("bitmap packet")) {
        Slot slot{command_[3], command_[2]};
        std::span<const std::uint8_t> bytes(command_.begin() + kBitmapHeader, data_bytes);
        busy_until_ = busy_until_ + timing::kStore;
        std::string& text = new_text(data_bytes == kWideBitmap ? "wide" : "narrow");
        text += " bitmap key/code ";
        append_number(text, slot.key);
        text += " level/plane ";
        append_number(text, slot.level);
        text += ": ";
        append_hex_bytes(text, bytes);
        log(LogKind::Command, text);
        memory_.bitmaps[slot].assign(bytes.begin(), bytes.end());
    }
    layout_armed_ = false;
    command_.clear();
    state_ = State::Idle;
}

bool Firmware::data_allowed(char const* what) {
    if (memory_.command_mode) return true;
    std::string& text = new_text(what);
    text += " outside command mode ignored: ";
    append_hex_bytes(text, command_);
    log(LogKind::Error, text);
    return false;
}

void Firmware::execute_control() {
    auto function = static_cast<Control>(command_[2]);
    std::uint8_t p = command_.size() > 3 ? command_[3] : 0;
    std::uint8_t v = command_.size() > 4 ? command_[4] : 0;
    switch (function) {
        case Control::CommandModeOn:  // 01
            memory_.command_mode = true;
            log(LogKind::Command, "command mode on");
            break;
        case Control::CommandModeOff:  // 02
            memory_.command_mode = false;
            log(LogKind::Command, "command mode off");
            break;
        case Control::Reset:         // 03
        case Control::ResetOther: {  // 0B
            Nanoseconds duration = faults_.slow_reset > 0 ? faults_.slow_reset : timing::kReset;
            log(LogKind::Command,
                "reset (" + hex(command_[2]) + "): busy for " + std::to_string(duration / kMillisecond) + " ms");
            Time at = busy_until_;
            reset(at, duration);
            now_ = at;
            return;
        }
        case Control::DisplaysOn:  // 17
            memory_.displays_on = true;
            log(LogKind::Command, "displays on");
            break;
        case Control::DisplaysOff:  // 18
            memory_.displays_on = false;
            log(LogKind::Command, "displays off");
            break;
        case Control::PressKey:  // 41 k
            memory_.pressed_key = p;
            log(LogKind::Command, "press key " + std::to_string(p));
            break;
        case Control::SelectKey:  // 43 k: the level keys 6C..6F select levels 0..3
            memory_.selected_key = p;
            if (p >= command::kFirstLevelKey && p <= command::kLastLevelKey) {
                memory_.level = static_cast<std::uint8_t>(p - command::kFirstLevelKey);
            }
            log(LogKind::Command, "select key " + std::to_string(p));
            break;
        case Control::Acknowledgement: {  // 44 p [p2]
            Time t = std::max(busy_until_, typing_until_) + timing::kAnswerDelay;
            std::string& text = new_text("acknowledgement request: press key ");
            append_number(text, p);
            log(LogKind::Command, text);
            if (!scan_code(memory_.model, p).present()) {
                log(LogKind::Error, "acknowledgement key " + std::to_string(p) + " sends nothing");
            } else {
                tap(t, p);
                typing_until_ = out_.keys_end(t);
            }
            state_ = State::AckTail;
            return;
        }
        case Control::Function:  // 46 f
            execute_function(p);
            return;
        case Control::LayoutSelection:  // 50 letter
            if (!layout_armed_) {
                log(LogKind::Error, "layout selection " + hex(p) + " without the layout prefix ignored");
            } else if (p < command::kFirstLayoutLetter || p > command::kLastLayoutLetter) {
                log(LogKind::Error, "layout selection " + hex(p) + " names no layout");
            } else {
                memory_.layout = static_cast<char>(p);
                log(LogKind::Command, std::string("layout ") + static_cast<char>(p));
            }
            break;
        case Control::KeyDisplay:  // 53 key
            log(LogKind::Command, "show the display of key " + std::to_string(p));
            break;
        case Control::RegisterBank0:    // 88 r v
        case Control::RegisterBank1:    // 89 r v
        case Control::RegisterBank2:    // 8A r v
        case Control::RegisterBank3: {  // 8B r v
            int bank = command_[2] - static_cast<std::uint8_t>(Control::RegisterBank0);
            register_of(memory_, bank, p) = v;
            std::string what = "register " + hex(command_[2]) + " " + hex(p) + " = " + hex(v);
            if (function == Control::RegisterBank1 && p == command::kRegisterLowPlane)
                what += " (plane of codes 0..127)";
            if (function == Control::RegisterBank1 && p == command::kRegisterHighPlane)
                what += " (plane of codes 128..255)";
            log(LogKind::Command, what);
            break;
        }
        case Control::TypeString: {  // 9C a b: key in register a, level in register b (bank 89)
            auto& bank = memory_.registers[1];
            Slot slot{bank[v], bank[p]};
            log(LogKind::Command,
                "type the string of key " + std::to_string(slot.key) + " level " + std::to_string(slot.level));
            Time t = std::max(busy_until_, typing_until_) + timing::kAnswerDelay;
            if (!type_string(t, slot, true)) log(LogKind::Answer, "nothing stored: nothing typed");
            break;
        }
    }
}

void Firmware::execute_function(std::uint8_t function) {
    Time t = std::max(busy_until_, typing_until_) + timing::kAnswerDelay;
    switch (static_cast<Function>(function)) {
        case Function::Version: {  // 05
            log(LogKind::Command, "version query: " + memory_.version);
            std::string pressed;
            for (char c : memory_.version.substr(0, kVersionLength)) {
                if (auto key = version_key(c)) {
                    tap(t, *key);
                    pressed += (pressed.empty() ? "" : " ") + std::to_string(*key);
                } else {
                    log(LogKind::Error, std::string("version character '") + c + "' has no key");
                }
            }
            typing_until_ = out_.keys_end(t);
            log(LogKind::Answer, "keys " + pressed);
            break;
        }
        case Function::Refresh:  // 09
            log(LogKind::Command, "refresh the displays");
            break;
        case Function::LayoutPrefix:  // 6D
            log(LogKind::Command, "layout prefix");
            layout_armed_ = true;
            command_.clear();
            state_ = State::Idle;
            return;
        case Function::Closing:  // 7C
            log(LogKind::Command, "closing command");
            break;
        case Function::ClosingCharset:  // AC
            log(LogKind::Command, "closing command after a character set");
            break;
        case Function::Identification: {  // 7D
            log(LogKind::Command, std::string("identification query: model ") + memory_.model);
            auto key = identification_key(memory_.model);
            if (faults_.identify == IdentifyFault::None) {
                log(LogKind::Answer, "no answer (fault)");
            } else if (!key) {
                log(LogKind::Answer, "no answer: the model letter has no key");
            } else {
                if (faults_.identify == IdentifyFault::Late) t = t + faults_.identify_delay;
                tap(t, *key);
                typing_until_ = out_.keys_end(t);
                log(LogKind::Answer, "key " + std::to_string(*key));
            }
            break;
        }
        default: log(LogKind::Error, "unknown function " + hex_bytes(command_) + " skipped"); break;
    }
    layout_armed_ = false;
    command_.clear();
    state_ = State::Idle;
}

void Firmware::skip(std::uint8_t byte) {
    if (skipped_.size() < 16) skipped_.push_back(byte);
    ++skipped_count_;
}

void Firmware::end_skipping() {
    if (skipped_count_ == 0) return;
    std::string text = "skipped " + std::to_string(skipped_count_) + " unparsable byte" +
                       (skipped_count_ == 1 ? "" : "s") + ": " + hex_bytes(skipped_);
    if (skipped_count_ > skipped_.size()) text += " ...";
    log(LogKind::Error, text);
    skipped_.clear();
    skipped_count_ = 0;
}

void Firmware::flush() {
    if (state_ == State::BitmapMaybe || state_ == State::BitmapEscape) {
        if (state_ == State::BitmapEscape) log(LogKind::Error, "ESC at the end of the input skipped");
        store_bitmap(kNarrowBitmap);
    }
    end_skipping();
}

void Firmware::key_edge(Time t, std::uint8_t key, bool make) {
    ScanCode code = scan_code(memory_.model, key);
    if (!code.present()) return;
    Nanoseconds gap = make ? timing::kKeyGap : timing::kKeyDown;
    std::uint8_t byte = make ? code.make : static_cast<std::uint8_t>(code.make | 0x80);
    if (code.extended) {
        out_.queue_key(t, gap, kExtendedPrefix);
        out_.queue_key(t, timing::kPrefixGap, byte);
    } else {
        out_.queue_key(t, gap, byte);
    }
}

void Firmware::tap(Time t, std::uint8_t key) {
    key_edge(t, key, true);
    key_edge(t, key, false);
}

void Firmware::type_key_bytes(Time t, std::span<const std::uint8_t> bytes) {
    for_each_key_edge(bytes, [&](std::uint8_t key, bool make) { key_edge(t, key, make); });
    typing_until_ = out_.keys_end(t);
}

bool Firmware::type_string(Time t, Slot slot, bool end_mark) {
    auto it = memory_.strings.find(slot);
    if (it == memory_.strings.end()) return false;
    Bytes bytes = it->second;
    if (end_mark) bytes.push_back(kEndOfStringKey);
    log(LogKind::Answer, "typing " + hex_bytes(bytes));
    type_key_bytes(t, bytes);
    return true;
}

}  // namespace glyph::device
