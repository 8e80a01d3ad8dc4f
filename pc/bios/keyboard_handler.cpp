// The BIOS keyboard interrupt handler: shift states, Alt + keypad, Ctrl-Break, the national driver.
#include "pc/bios/keyboard_handler.h"

#include "pc/bios/data_area.h"

namespace glyph::pc::bios {

using namespace memory;
using namespace flags;

namespace {
// clang-format off
// Scan code set 1 make codes the handler itself acts on (Brouwer, scancodes-1).
constexpr std::uint8_t kCtrlKey = 0x1D, kLeftShiftKey = 0x2A, kRightShiftKey = 0x36, kAltKey = 0x38;
constexpr std::uint8_t kCapsLockKey = 0x3A, kNumLockKey = 0x45, kScrollLockKey = 0x46;
constexpr std::uint8_t kInsertKey = 0x52, kDeleteKey = 0x53;
constexpr std::uint8_t kAck = 0xFA, kResend = 0xFE, kPrefixE0 = 0xE0, kPrefixE1 = 0xE1;
constexpr std::uint8_t kOverrun = 0xFF, kOverrunSet1 = 0x00;
constexpr std::uint8_t kReleased = 0x80;
// The rest of Pause after E1: 1D 45 E1 9D C5.
constexpr int kPauseTail = 5;

// The digit each numeric keypad make code stands for under Alt, 0xFF for the keys that are not digits
// (- + and the decimal key). Make codes 47..53.
constexpr std::uint8_t kNotDigit = 0xFF;
constexpr std::uint8_t kKeypadDigits[13] = {
    7, 8, 9, kNotDigit, 4, 5, 6, kNotDigit, 1, 2, 3, 0, kNotDigit,
};
// clang-format on
constexpr std::uint8_t kKeypadFirst = 0x47, kKeypadLast = 0x53;
}  // namespace

KeyboardHandler::KeyboardHandler(hw::Memory& memory, Country layout, Hooks hooks)
    : memory_(memory), driver_(layout), hooks_(std::move(hooks)) {}

std::uint8_t KeyboardHandler::get(std::uint16_t offset) const { return memory_.read(kBiosDataSegment, offset); }
void KeyboardHandler::put(std::uint16_t offset, std::uint8_t value) {
    memory_.write(kBiosDataSegment, offset, value);
}
void KeyboardHandler::set_bits(std::uint16_t offset, std::uint8_t bits, bool on) {
    auto value = get(offset);
    put(offset, static_cast<std::uint8_t>(on ? value | bits : value & ~bits));
}

ShiftState KeyboardHandler::shift_state() const {
    auto flags1 = get(kShiftFlags), flags2 = get(kShiftFlags2), flags3 = get(kKeyboardFlags3);
    ShiftState state;
    state.shift = (flags1 & (kLeftShift | kRightShift)) != 0;
    state.ctrl = (flags1 & kCtrl) != 0;
    state.alt_gr = (flags3 & kRightAlt) != 0;
    // The Alt bit of 0040:0017 without a held right Alt is a left Alt (a program or the user's console
    // may set the bit alone).
    state.alt = (flags2 & kLeftAltHeld) != 0 || ((flags1 & kAlt) != 0 && !state.alt_gr);
    state.caps_lock = (flags1 & kCapsLock) != 0;
    state.num_lock = (flags1 & kNumLock) != 0;
    return state;
}

void KeyboardHandler::store(std::uint16_t word) {
    KeyboardBuffer buffer(memory_);
    if (!buffer.store(word) && hooks_.beep) hooks_.beep();
}

void KeyboardHandler::alt_released() {
    auto value = get(kAltKeypad);
    put(kAltKeypad, 0);
    if (value != 0) store(value);
}

bool KeyboardHandler::shift_key(std::uint8_t make, bool released, bool extended) {
    switch (make) {
        case kLeftShiftKey:
        case kRightShiftKey:
            // E0 2A / E0 36 are the enhanced keyboard's fake Shifts around grey keys: not a Shift.
            if (extended) return true;
            set_bits(kShiftFlags, make == kLeftShiftKey ? kLeftShift : kRightShift, !released);
            return true;
        case kCtrlKey: {
            if (extended) {
                set_bits(kKeyboardFlags3, kRightCtrl, !released);
            } else {
                set_bits(kShiftFlags2, kLeftCtrlHeld, !released);
            }
            bool held = (get(kShiftFlags2) & kLeftCtrlHeld) || (get(kKeyboardFlags3) & kRightCtrl);
            // Released: off only when the other Ctrl is not held; pressed: on.
            set_bits(kShiftFlags, kCtrl, released ? held : true);
            return true;
        }
        case kAltKey: {
            if (extended) {
                set_bits(kKeyboardFlags3, kRightAlt, !released);
            } else {
                set_bits(kShiftFlags2, kLeftAltHeld, !released);
            }
            bool held = (get(kShiftFlags2) & kLeftAltHeld) || (get(kKeyboardFlags3) & kRightAlt);
            bool was_down = (get(kShiftFlags) & kAlt) != 0;
            set_bits(kShiftFlags, kAlt, released ? held : true);
            if (released && was_down && !held) alt_released();
            return true;
        }
        case kCapsLockKey:
        case kNumLockKey:
        case kScrollLockKey: {
            if (extended) return false;
            std::uint8_t state = make == kCapsLockKey ? kCapsLock : make == kNumLockKey ? kNumLock : kScrollLock;
            std::uint8_t held = make == kCapsLockKey ? kCapsHeld : make == kNumLockKey ? kNumHeld : kScrollHeld;
            // Ctrl + Scroll Lock is Break, handled by the caller.
            if (make == kScrollLockKey && (get(kShiftFlags) & kCtrl)) return false;
            if (released) {
                set_bits(kShiftFlags2, held, false);
            } else if ((get(kShiftFlags2) & held) == 0) {
                // A held key repeats its make code; only the first press toggles.
                set_bits(kShiftFlags2, held, true);
                put(kShiftFlags, static_cast<std::uint8_t>(get(kShiftFlags) ^ state));
            }
            return true;
        }
        default: return false;
    }
}

void KeyboardHandler::on_byte(std::uint8_t code) {
    if (pause_bytes_left_ > 0) {
        --pause_bytes_left_;
        return;
    }
    switch (code) {
        case kAck:  // 0xFA
            set_bits(kControllerFlags, kAckReceived, true);
            return;
        case kResend:  // 0xFE
            set_bits(kControllerFlags, kResendReceived, true);
            return;
        case kPrefixE0: set_bits(kKeyboardFlags3, kE0Prefix, true); return;
        case kPrefixE1:
            // Pause: the BIOS would hold the machine until the next key; here it passes unnoticed.
            pause_bytes_left_ = kPauseTail;
            return;
        case kOverrun:
        case kOverrunSet1: return;
        default: break;
    }
    bool extended = (get(kKeyboardFlags3) & kE0Prefix) != 0;
    set_bits(kKeyboardFlags3, kE0Prefix, false);
    bool released = (code & kReleased) != 0;
    auto make = static_cast<std::uint8_t>(code & ~kReleased);

    if (shift_key(make, released, extended)) return;

    auto flags1 = get(kShiftFlags);
    if (!released && make == kScrollLockKey && (flags1 & kCtrl)) {
        // Ctrl-Break (Ctrl + Scroll Lock, or the Break key's E0 46).
        KeyboardBuffer(memory_).clear();
        set_bits(kBreakFlag, kBreakPressed, true);
        if (hooks_.ctrl_break) hooks_.ctrl_break();
        store(0x0000);
        return;
    }
    if (released) {
        // Insert's held bit goes with its release.
        if (make == kInsertKey) set_bits(kShiftFlags2, kInsertHeld, false);
        return;
    }

    // Alt + numeric keypad digits: not after E0, and only while Alt is down without Ctrl.
    bool alt_down = (flags1 & kAlt) != 0 && (flags1 & kCtrl) == 0;
    if (alt_down && !extended && make >= kKeypadFirst && make <= kKeypadLast &&
        kKeypadDigits[make - kKeypadFirst] != kNotDigit) {
        auto value = static_cast<std::uint8_t>(get(kAltKeypad) * 10 + kKeypadDigits[make - kKeypadFirst]);
        put(kAltKeypad, value);
        return;
    }
    if (alt_down) put(kAltKeypad, 0);  // any other key while Alt is down

    // Ctrl + Alt + Del would restart the machine; the virtual PC does not restart under a program.
    if (make == kDeleteKey && (flags1 & kCtrl) && (flags1 & kAlt)) return;

    auto state = shift_state();
    if (make == kInsertKey) {
        // Insert toggles its state when the key acts as Ins (grey, or keypad without digits).
        bool digits = !extended && !state.alt && !state.ctrl && (state.num_lock != state.shift);
        if (!digits && (get(kShiftFlags2) & kInsertHeld) == 0) {
            set_bits(kShiftFlags2, kInsertHeld, true);
            put(kShiftFlags, static_cast<std::uint8_t>(get(kShiftFlags) ^ kInsert));
        }
    }
    for (auto word : driver_.on_make(make, extended, state)) store(word);
}

}  // namespace glyph::pc::bios
