// Packet assembly for the ESC-framed display protocols: ESC (1B) starts a
// packet, the bytes up to the packet's length belong to it, and bytes after
// a complete packet belong to none until the next ESC. The device says how
// long a packet is; the framework collects the bytes, so no device writes
// its own read loop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zel::driver {

constexpr uint8_t PACKET_ESC = 0x1B;

class PacketFormat {
public:
    virtual ~PacketFormat() = default;
    // The whole length of the packet (without its ESC) that begins with the
    // `have` bytes collected so far; 0 while that is not known yet. A packet
    // is complete once `have` reaches it.
    virtual size_t PacketLength(const uint8_t* packet, size_t have) const = 0;
};

enum class EscFraming {
    Doubled,     // a data byte 1B travels as 1B 1B; a single 1B starts a packet
    Counted,     // no doubling: a 1B inside a packet of known length is data
};

class PacketAssembler {
public:
    PacketAssembler(const PacketFormat& format, size_t maxPacket, EscFraming framing = EscFraming::Doubled);

    // Forgets any partial packet.
    void Reset();
    // One byte of the line. When it completes a packet, the packet (without
    // its ESC, doubled 1B bytes made single); empty otherwise. The span stays
    // valid until the next Feed or Reset.
    std::span<const uint8_t> Feed(uint8_t byte);

private:
    enum class Phase { Idle, Collecting, Done };
    std::span<const uint8_t> Append(uint8_t byte);

    const PacketFormat& format_;
    size_t maxPacket_;
    EscFraming framing_;
    std::vector<uint8_t> packet_;
    Phase phase_ = Phase::Idle;
    bool escapePending_ = false;
};

} // namespace zel::driver
