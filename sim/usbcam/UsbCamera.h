// The camera's side of the USB wire: descriptors, the standard requests,
// the vendor requests for registers (0x12) and buses (0x13), I2C EEPROMs,
// the frame generator behind the bulk IN endpoints, the event word on the
// interrupt endpoint, and injectable faults. It knows the camera only as the
// wire shows it and shares no code with the driver.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "Description.h"
#include "Wire.h"

namespace sim {

class UsbCamera : public usb::WireDevice {
   public:
    static constexpr uint8_t kEventEndpoint = 0x84;
    static constexpr uint8_t kVideoEndpoint = 0x81;
    static constexpr uint8_t kStillEndpoint = 0x82;
    static constexpr uint8_t kOutEndpoint = 0x03;
    static constexpr uint8_t kRequestRegister = 0x12;
    static constexpr uint8_t kRequestBus = 0x13;
    static constexpr uint32_t kEepromBytes = 32768;
    static constexpr uint32_t kEepromPage = 64;

    explicit UsbCamera(UsbCamDescription description);

    // The device's clock in 100 ns ticks (frame intervals, late answers).
    void SetClock(std::function<int64_t()> now);

    usb::Handshake Control(const usb::SetupPacket& setup, const uint8_t* out, uint8_t* in,
                           size_t& inLength) override;
    usb::Handshake PacketIn(uint8_t endpoint, uint8_t* packet, size_t maxPacket, size_t& length) override;
    usb::Handshake PacketsIn(uint8_t endpoint, uint8_t* buffer, size_t room, size_t maxPacket,
                             size_t& length) override;
    usb::Handshake PacketOut(uint8_t endpoint, const uint8_t* packet, size_t length) override;
    std::optional<int64_t> NextChange() override;

    // --- what tests look at and set ---
    uint32_t Register(uint32_t number) const;
    void SetRegister(uint32_t number, uint32_t value);
    std::vector<uint8_t> Eeprom(uint8_t address8) const;
    // Queues an event word for the interrupt endpoint (sent as `bytes` bytes).
    void RaiseEvents(uint32_t word, size_t bytes = 4);
    uint64_t FramesSent(uint8_t endpoint) const;
    // Bytes one frame of the pin takes now (by the pin's registers).
    size_t FrameBytes(bool still) const;
    std::vector<uint8_t> BulkOutData() const;
    void WriteEeprom(uint8_t address8, uint32_t offset, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Flash(uint32_t offset, uint32_t length) const;
    void FillFlash(uint32_t offset, const std::vector<uint8_t>& bytes);
    // Erase commands in the order they came: (command, address).
    std::vector<std::pair<uint32_t, uint32_t>> Erases() const;

    // --- faults ---
    // Control requests get no answer while silent.
    void SetSilent(bool silent);
    // The next control request is answered only `delay` ticks after it came.
    void AnswerNextControlLate(int64_t delay);
    // The next control read answers only `bytes` bytes.
    void ShortenNextReply(size_t bytes);
    // The next control request stalls.
    void StallNextControl();
    // The next packet on the endpoint gets the handshake; Stall lasts until
    // CLEAR_FEATURE(ENDPOINT_HALT).
    void FailNextPacket(uint8_t endpoint, usb::Handshake handshake);
    // After `transactions` more transactions the camera leaves the bus.
    void UnplugAfter(uint64_t transactions);
    // The logic image never finishes loading (register 8 stays busy).
    void SetLogicBusyStuck(bool stuck);
    void Unplug();
    // One pulse on the trigger input: with the video trigger on, the next
    // video frame starts.
    void TriggerPulse();

   private:
    struct PinStream {
        bool running = false;
        std::vector<uint8_t> frame;
        bool sending = false;     // a frame is under way
        uint64_t madeFor = 0;     // the mode registers the kept frame was made for
        size_t offset = 0;
        size_t half = 0;  // end of the first half when split, else the frame size
        uint64_t frameNumber = 0;
        int64_t nextStart = 0;
        // A poll was refused because the next frame was not due yet: the
        // bus is owed a wake at nextStart, even when that moment has passed
        // by the time it asks.
        bool startOwed = false;
        bool halted = false;
    };

    usb::Handshake StandardRequest(const usb::SetupPacket& s, const uint8_t* out, uint8_t* in, size_t& n);
    usb::Handshake RegisterRequest(const usb::SetupPacket& s, const uint8_t* out, uint8_t* in, size_t& n);
    usb::Handshake BusRequest(const usb::SetupPacket& s, const uint8_t* out, uint8_t* in, size_t& n);
    void WriteRegisterLocked(uint32_t number, uint32_t value);
    uint32_t ReadRegisterLocked(uint32_t number);
    std::vector<uint8_t> DeviceDescriptor() const;
    std::vector<uint8_t> ConfigurationDescriptor() const;
    std::vector<uint8_t> StringDescriptor(uint8_t index) const;
    // How bright the beam is at the exposure and gain the camera was given,
    // against the description's response (1 without one).
    double Response(bool still);
    void BuildFrame(bool still, PinStream& stream);
    void Restart(PinStream& stream);
    usb::Handshake PacketInLocked(uint8_t endpoint, uint8_t* packet, size_t maxPacket, size_t& length);
    // The frame's last byte went out.
    void FrameSent(PinStream& stream);
    bool CountTransaction();
    // Leaves the bus when the description's presence file has gone.
    void CheckPresence();
    int64_t Now() const { return clock_ ? clock_() : 0; }

    UsbCamDescription d_;
    mutable std::mutex lock_;
    std::function<int64_t()> clock_;
    std::map<uint32_t, uint32_t> registers_;
    std::map<uint8_t, std::vector<uint8_t>> eeproms_;  // by 7-bit address
    std::map<uint8_t, uint32_t> eepromPointer_;
    std::map<uint32_t, uint8_t> sensorRegisters_;
    std::map<uint32_t, std::vector<uint8_t>> rawBus_;
    size_t rateIndex_ = 0;
    uint8_t configuration_ = 0;
    uint8_t alternate_ = 0;
    // camera memory
    uint32_t memoryCommand_ = 0;
    uint32_t memoryDone_ = 0;  // bytes programmed or read so far
    int64_t eraseUntil_ = -1;
    std::map<uint32_t, std::vector<uint8_t>> flash_;  // 4 KiB pages
    std::vector<std::pair<uint32_t, uint32_t>> erases_;
    uint8_t FlashByte(uint32_t at) const;
    void SetFlashByte(uint32_t at, uint8_t v);
    void StartMemoryCommand(uint32_t command);
    bool uploading_ = false;
    size_t uploadStart_ = 0;  // bulk OUT bytes before the upload began
    bool logicStuck_ = false;
    PinStream video_, still_;
    std::deque<std::pair<uint32_t, size_t>> events_;
    std::vector<uint8_t> bulkOut_;
    // faults
    bool silent_ = false;
    std::optional<int64_t> lateDelay_;
    std::optional<int64_t> lateUntil_;
    std::optional<size_t> shortReply_;
    bool stallNextControl_ = false;
    std::map<uint8_t, usb::Handshake> packetFaults_;
    std::optional<uint64_t> unplugIn_;
    bool gone_ = false;
    uint64_t presenceCount_ = 0;
    uint64_t pulses_ = 0;
};

// Bits per pixel of a pixel-format code as the camera sends it (low byte).
int CameraBitsPerPixel(uint32_t code);

}  // namespace sim
