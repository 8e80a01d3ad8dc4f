// The Model-30-class byte interface: ready bit, handshake, and the keyboard's bytes at port 0x60.
#include "pc/hw/model30_port.h"

#include "pc/hw/kbc_8042.h"

namespace glyph::pc::hw {

std::uint8_t Model30Port::status(Time now) const {
    std::uint8_t status = kHandshake;
    if (!sending_ || sending_->at <= now) return status | kReady;
    if (sending_->taken && now >= sending_->started + kRequestToSendHold) status &= ~kHandshake;
    return status;
}

std::optional<Time> Model30Port::next_status_change(Time now) const {
    if (!sending_ || sending_->at <= now) return std::nullopt;
    Time drop = sending_->started + kRequestToSendHold;
    if (sending_->taken && now < drop) return drop;
    return sending_->at;
}

void Model30Port::write_data(Time now, std::uint8_t byte, bool keyboard_attached) {
    last_written_ = byte;
    if (sending_ && sending_->at > now) return;  // not ready: the byte is lost
    sending_ = Sending{now, now + kAtFrame, byte, keyboard_attached};
}

std::optional<Time> Model30Port::next_delivery() const {
    if (!sending_) return std::nullopt;
    return sending_->at;
}

Model30Port::Delivery Model30Port::finish_delivery() {
    Delivery done{sending_->at, sending_->byte};
    sending_.reset();
    return done;
}

void Model30Port::receive(std::uint8_t byte) {
    received_ = byte;
    full_ = true;
}

std::uint8_t Model30Port::read_received() {
    full_ = false;
    return received_;
}

}  // namespace glyph::pc::hw
