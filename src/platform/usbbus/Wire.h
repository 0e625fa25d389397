// What travels on the USB wire between the host and a device: 8-byte setup
// packets with their data stage on endpoint 0, and packets of at most the
// endpoint's size on the other endpoints. A device (the simulated camera)
// implements WireDevice; the host side (SimulatedBus) turns URBs into these
// calls and can log every one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace usb {

// Descriptor types and standard requests used on the wire.
constexpr uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr uint8_t USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr uint8_t USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

constexpr uint8_t USB_REQUEST_GET_STATUS = 0x00;
constexpr uint8_t USB_REQUEST_CLEAR_FEATURE = 0x01;
constexpr uint8_t USB_REQUEST_GET_DESCRIPTOR = 0x06;
constexpr uint8_t USB_REQUEST_SET_CONFIGURATION = 0x09;
constexpr uint8_t USB_REQUEST_SET_INTERFACE = 0x0B;
constexpr uint16_t USB_FEATURE_ENDPOINT_STALL = 0;


struct SetupPacket {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;

    bool In() const { return (bmRequestType & 0x80) != 0; }
    // The eight bytes as they go on the wire (little-endian fields).
    std::vector<uint8_t> Bytes() const {
        return {bmRequestType,        bRequest, uint8_t(wValue), uint8_t(wValue >> 8), uint8_t(wIndex),
                uint8_t(wIndex >> 8), uint8_t(wLength), uint8_t(wLength >> 8)};
    }
};
static_assert(sizeof(SetupPacket) == 8);

// The device's answer to a transaction.
enum class Handshake {
    Ack,        // done (data, if any, delivered)
    Nak,        // nothing yet: the host asks again later
    Stall,      // the endpoint (or request) is halted
    XactError,  // transaction error (CRC, time-out on the wire)
    Babble,     // the device sent more than the packet allowed
    Gone,       // the device has left the bus
};

class WireDevice {
   public:
    virtual ~WireDevice() = default;
    // A control transfer: setup, then wLength bytes out (out non-null) or up
    // to wLength bytes in (written to `in`, count in `inLength`).
    virtual Handshake Control(const SetupPacket& setup, const uint8_t* out, uint8_t* in, size_t& inLength) = 0;
    // One IN packet of at most maxPacket bytes on a bulk or interrupt endpoint.
    virtual Handshake PacketIn(uint8_t endpoint, uint8_t* packet, size_t maxPacket, size_t& length) = 0;
    // IN packets one after the other into `buffer`, `room` bytes (a whole
    // number of packets), each laid behind the last, until a short packet,
    // the room's end or a packet that is not acknowledged. `length` counts
    // the bytes of the acknowledged packets. The answer is Ack when a short
    // packet or the room's end ended the run, else the handshake of the
    // packet that ended it. A device with its data at hand overrides this
    // to move the whole run in one copy.
    virtual Handshake PacketsIn(uint8_t endpoint, uint8_t* buffer, size_t room, size_t maxPacket, size_t& length) {
        length = 0;
        while (length < room) {
            size_t n = 0;
            const Handshake hs = PacketIn(endpoint, buffer + length, maxPacket, n);
            if (hs != Handshake::Ack) return hs;
            if (n > maxPacket) return Handshake::Babble;
            length += n;
            if (n < maxPacket) break;
        }
        return Handshake::Ack;
    }
    // One OUT packet.
    virtual Handshake PacketOut(uint8_t endpoint, const uint8_t* packet, size_t length) = 0;
    // When an answer that was Nak may change without anything new from the
    // host (100 ns ticks of the device's clock); a moment already past: look
    // again at once; nullopt: only after the host sends something.
    virtual std::optional<int64_t> NextChange() { return std::nullopt; }
};

// One event on the wire, as a test reads it back.
struct WireRecord {
    enum class Kind { Setup, DataOut, DataIn, PacketOut, PacketIn, Handshake };
    Kind kind;
    uint8_t endpoint = 0;
    std::vector<uint8_t> bytes;
    usb::Handshake handshake = usb::Handshake::Ack;
};

class WireLog {
   public:
    void Add(WireRecord record) {
        std::lock_guard<std::mutex> lk(lock_);
        records_.push_back(std::move(record));
    }
    std::vector<WireRecord> Take() {
        std::lock_guard<std::mutex> lk(lock_);
        std::vector<WireRecord> out;
        out.swap(records_);
        return out;
    }

   private:
    std::mutex lock_;
    std::vector<WireRecord> records_;
};

}  // namespace usb
