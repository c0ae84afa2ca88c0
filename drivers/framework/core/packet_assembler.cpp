/*
 * Builds packets from a byte stream, one Feed call per byte, and returns a packet on the byte that
 * completes it. ESC opens a packet and is not stored; bytes outside a packet are ignored. The
 * returned span points into packet_, so it must be used before the next Feed or Reset.
 */
#include "zel/driver/packet_assembler.h"

namespace zel::driver {

PacketAssembler::PacketAssembler(const PacketFormat& format, size_t maxPacket, EscFraming framing)
    : format_(format), maxPacket_(maxPacket), framing_(framing)
{
    packet_.reserve(maxPacket);
}

void PacketAssembler::Reset()
{
    packet_.clear();
    phase_ = Phase::Idle;
    escapePending_ = false;
}

std::span<const uint8_t> PacketAssembler::Feed(uint8_t byte)
{
    if (framing_ == EscFraming::Counted) {
        // An ESC counts as data only inside a packet whose length is known and not yet reached:
        // with length 4 and two bytes held it becomes the third. While the length is still 0, it
        // starts a new packet.
        if (byte == PACKET_ESC) {
            size_t length = packet_.empty() ? 0 : format_.PacketLength(packet_.data(), packet_.size());
            bool data = phase_ == Phase::Collecting && length != 0 && packet_.size() < length;
            if (!data) {
                packet_.clear();
                phase_ = Phase::Collecting;
                return {};
            }
        }
        return phase_ == Phase::Collecting ? Append(byte) : std::span<const uint8_t>();
    }
    if (escapePending_) {
        escapePending_ = false;
        if (byte != PACKET_ESC) {
            // ESC and a command: a new packet, whatever was being collected.
            packet_.clear();
            phase_ = Phase::Collecting;
        }
        return phase_ == Phase::Collecting ? Append(byte) : std::span<const uint8_t>();
    }
    if (byte == PACKET_ESC) {
        escapePending_ = true;
        return {};
    }
    return phase_ == Phase::Collecting ? Append(byte) : std::span<const uint8_t>();
}

std::span<const uint8_t> PacketAssembler::Append(uint8_t byte)
{
    if (packet_.size() >= maxPacket_) {
        // Longer than any packet: dropped, with what follows up to the next ESC.
        phase_ = Phase::Done;
        return {};
    }
    packet_.push_back(byte);
    size_t length = format_.PacketLength(packet_.data(), packet_.size());
    if (length == 0 || packet_.size() < length)
        return {};
    phase_ = Phase::Done;
    return {packet_.data(), packet_.size()};
}

} // namespace zel::driver
