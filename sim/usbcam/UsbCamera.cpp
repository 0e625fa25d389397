/*
 * Simulates a USB camera transaction by transaction: control requests change registers, memories
 * and interface state, and the packet calls move frames, events and memory bytes as that state
 * says. Writing a control register starts or stops a stream; BuildFrame renders its next frame,
 * PacketInLocked or the bulk path of PacketsIn cuts it into packets, and FrameSent closes it. The
 * host must select configuration 1 and alternate setting 1 before the endpoints carry data. One
 * mutex guards this state: the entry points take it, and the helpers they call expect it held.
 * Tests inject faults that later transactions meet.
 */
#include "UsbCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "beam.h"

namespace sim {
using usb::Handshake;
using usb::SetupPacket;

namespace {

// Moves a run of a transfer's bytes into the host's buffer the way the
// controller's DMA does: past the processor's caches, so that a frame
// written is not read back from memory first and pushes nothing else out.
// Short runs, and processors without streaming stores, take a plain copy.
void CopyToHost(uint8_t* to, const uint8_t* from, size_t n) {
#if defined(__x86_64__)
    constexpr size_t kStreamFrom = 64 * 1024;
    if (n >= kStreamFrom) {
        // Streaming stores need a 16-byte aligned destination, so the bytes up to the next
        // boundary are copied plainly first: an address ending in 5 takes 11 bytes, an aligned one
        // (16 - 0) % 16 = 0. The source may stay unaligned, hence the loadu reads.
        const size_t head = (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16;
        std::memcpy(to, from, head);
        size_t i = head;
        for (; i + 64 <= n; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
        }
        // The loop moves 64 bytes a turn, so up to 63 are left over here.
        std::memcpy(to + i, from + i, n - i);
        _mm_sfence();  // the stores land before the transfer is seen complete
        return;
    }
#endif
    std::memcpy(to, from, n);
}
constexpr uint32_t kRegLogic = 8;
constexpr uint32_t kRegVideoControl = 532;
constexpr uint32_t kRegStillControl = 536;
constexpr uint32_t kRegPage = 764;
constexpr uint32_t kPageBytes = 260;
constexpr uint32_t kRegRateCount = 0x104C;
constexpr uint32_t kRegRates = 0x1050;
// The two blocks share one layout, so code picks a base and adds an offset: 0x0C holds the window,
// 0x10 the format word and 0x18 the binning.
constexpr uint32_t kVideoBlock = 0x1000;
constexpr uint32_t kStillBlock = 0x4000;
// The exposure records of the pins (flags, then microseconds) and the gain
// record (control word, then the gain in 4096ths).
constexpr uint32_t kVideoExposure = 1184, kStillExposure = 1344, kGainRecord = 0x4F0;
// The camera API's trigger: 1 sends one video frame per pulse.
constexpr uint32_t kRegVideoTrigger = 0x4E48;

void PutLe16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// BuildFrame asks this only for 16-bit samples, so codes 16 to 19, which CameraBitsPerPixel counts
// as 8 bits, fall in the range without effect.
bool BigEndianCode(uint32_t c) { return c == 5 || (c >= 12 && c <= 23); }

constexpr uint32_t kRegMemoryCommand = 20, kRegMemoryAddress = 24, kRegMemoryLength = 28, kRegMemoryLayout = 32;
constexpr uint32_t kFlashPage = 4096;

// The flash of each layout kind: regions of (blocks, block, sub-block,
// erase times in ms of a block, the region and a sub-block).
struct FlashRegion {
    // Sizes are in bytes. A sub of 0 marks a region without sub-block erase. The sizes must be
    // multiples of kFlashPage, since erasing drops whole pages.
    uint32_t blocks, block, sub, blockMs, regionMs, subMs;
};
// The regions lie one after another from address 0. In kind 3 the first covers 32 * 65536 bytes,
// so the second begins at 0x200000.
std::vector<FlashRegion> FlashLayout(uint32_t kind) {
    switch (kind) {
        case 0: return {{64, 131072, 0, 5000, 0, 0}};
        case 1: return {{32, 65536, 0, 5000, 120000, 0}};
        case 2: return {{32, 65536, 4096, 3000, 80000, 150}};
        case 3: return {{32, 65536, 4096, 3000, 80000, 150}, {512, 65536, 4096, 700, 160000, 300}};
        default: return {};
    }
}
}  // namespace

// Only the low byte of a format word selects the format; the flags above it are ignored. A result
// of 0 means an unknown code, for which FrameBytes reports 0 and BuildFrame leaves the frame
// empty.
int CameraBitsPerPixel(uint32_t code) {
    uint32_t c = code & 0xFF;
    if (c == 0 || (c >= 8 && c <= 11) || (c >= 16 && c <= 19) || c == 128 || c == 129) return 8;
    if (c == 5 || c == 6 || (c >= 12 && c <= 15) || (c >= 20 && c <= 31)) return 16;
    if (c == 130) return 24;
    if (c == 131) return 48;
    return 0;
}

UsbCamera::UsbCamera(UsbCamDescription description) : d_(std::move(description)) {
    // The width sits in the low half and the height in the high half: 640 by 480 gives 0x01E00280.
    // FrameBytes and BuildFrame take the window apart the same way.
    uint32_t size = d_.sensorWidth | d_.sensorHeight << 16;
    registers_ = {
        {4, d_.highSpeed ? 1u : 0u},
        {kRegLogic, d_.logicPresent ? 0x20u : 0u},
        {12, 1},
        {16, 1},
        {412, static_cast<uint32_t>(d_.pins)},
        {416, d_.bitDepth},
        {544, 0xF},
        {760, 0x100},
        {kVideoBlock + 0x00, size},
        {kVideoBlock + 0x04, 16 | 16 << 16},
        {kVideoBlock + 0x0C, size},
        {kVideoBlock + 0x10, d_.formatWord},
        {kVideoBlock + 0x14, d_.codes.empty() ? d_.formatWord : d_.codes.front()},
        {kVideoBlock + 0x18, 1 | 1 << 16},
        {kVideoBlock + 0x1C, 4},
        {kVideoBlock + 0x48, d_.rates.empty() ? 0 : d_.rates.front()},
        {kRegRateCount, static_cast<uint32_t>(d_.rates.size())},
        {kStillBlock + 0x0C, size},
        {kStillBlock + 0x10, d_.formatWord},
        {kStillBlock + 0x18, 1 | 1 << 16},
        {0x4FF8, 1},
        {kRegMemoryLayout, 2},
    };
    // The description's registers come after the defaults and so replace them. They go straight
    // into the map, without the effects of WriteRegisterLocked: a nonzero video control given here
    // does not start the stream.
    for (auto& [reg, value] : d_.registers) registers_[reg] = value;
    // The description gives 8-bit bus addresses, while requests carry 7-bit ones, so chips are
    // keyed by the shifted value: 0xA0 becomes 0x50.
    for (uint8_t a : d_.eeproms) eeproms_[a >> 1] = std::vector<uint8_t>(kEepromBytes, 0xFF);
    for (auto& [a, bytes] : d_.eepromContents) {
        auto& chip = eeproms_[a >> 1];
        // A chip named only by its contents is created here, erased to 0xFF. Contents longer than
        // the chip are cut by the copy below, and shorter ones leave the rest as it was.
        if (chip.empty()) chip.assign(kEepromBytes, 0xFF);
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), kEepromBytes), chip.begin());
    }
}

// Once gone_ is set the check returns at once, so a presence file that comes back does not bring
// this camera back.
void UsbCamera::CheckPresence() {
    if (d_.presencePath.empty() || gone_) return;
    std::error_code error;
    if (!std::filesystem::exists(d_.presencePath, error)) gone_ = true;
}

// Pulses add up until PacketInLocked spends one for each video frame it starts in trigger mode.
// Stopping or restarting the stream does not discard them.
void UsbCamera::TriggerPulse() {
    std::lock_guard<std::mutex> lk(lock_);
    ++pulses_;
}

void UsbCamera::SetClock(std::function<int64_t()> now) {
    std::lock_guard<std::mutex> lk(lock_);
    clock_ = std::move(now);
}

// Charges one transaction and tells whether the camera is still there to answer it. With unplugIn_
// at 3, three transactions pass and the fourth finds the camera gone. PacketsIn does the same sums
// for a whole batch, so a change here has to be made there too.
bool UsbCamera::CountTransaction() {
    // The presence file is looked at now and then, not at every packet.
    if (!d_.presencePath.empty() && ++presenceCount_ % 256 == 0) CheckPresence();
    if (gone_) return false;
    if (unplugIn_) {
        if (*unplugIn_ == 0) {
            gone_ = true;
            return false;
        }
        --*unplugIn_;
    }
    return true;
}

// --- descriptors ---

std::vector<uint8_t> UsbCamera::DeviceDescriptor() const {
    std::vector<uint8_t> v{18, 1};
    PutLe16(v, 0x0200);
    v.insert(v.end(), {0xFF, 0x00, 0xFF, 64});
    PutLe16(v, d_.vendorId);
    PutLe16(v, d_.productId);
    PutLe16(v, d_.bcdDevice);
    // The 1, 2 and 3 are the string indexes that StringDescriptor answers with manufacturer, model
    // and serial. The last 1 is the number of configurations, which is why StandardRequest serves
    // only configuration index 0.
    v.insert(v.end(), {1, 2, 3, 1});
    return v;
}

std::vector<uint8_t> UsbCamera::ConfigurationDescriptor() const {
    // USB 2.0 fixes bulk packets at 512 bytes for high speed, and 64 is the largest size at full
    // speed.
    uint16_t bulk = d_.highSpeed ? 512 : 64;
    std::vector<uint8_t> body;
    // Alternate setting 0: no streaming endpoints.
    body.insert(body.end(), {9, 4, 0, 0, 0, 0xFF, 0x00, 0x00, 0});
    // The endpoints are collected before they are written out, because the interface descriptor in
    // front of them has to state their number: three, or four with a second pin.
    std::vector<std::vector<uint8_t>> endpoints;
    auto endpoint = [&](uint8_t address, uint8_t attributes, uint16_t size, uint8_t interval) {
        endpoints.push_back({7, 5, address, attributes, uint8_t(size), uint8_t(size >> 8), interval});
    };
    endpoint(kVideoEndpoint, 2, bulk, 0);
    if (d_.pins == 2) endpoint(kStillEndpoint, 2, bulk, 0);
    endpoint(kOutEndpoint, 2, bulk, 0);
    endpoint(kEventEndpoint, 3, 4, 8);
    body.insert(body.end(), {9, 4, 0, 1, uint8_t(endpoints.size()), 0xFF, 0x00, 0x00, 0});
    for (auto& e : endpoints) body.insert(body.end(), e.begin(), e.end());
    std::vector<uint8_t> v{9, 2};
    // The total length covers this 9-byte header and all that follows. With one pin that is 9 + 9
    // + 9 + 3 * 7 = 48 bytes, with two pins 55.
    PutLe16(v, static_cast<uint16_t>(9 + body.size()));
    v.insert(v.end(), {1, 1, 0, 0x80, 250});
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

std::vector<uint8_t> UsbCamera::StringDescriptor(uint8_t index) const {
    // Index 0 is the list of languages, here the single entry 0x0409, US English. For an index
    // without a string the empty result makes StandardRequest stall.
    if (index == 0) return {4, 3, 0x09, 0x04};
    const std::string* text = index == 1 ? &d_.manufacturer : index == 2 ? &d_.model : index == 3 ? &d_.serial : nullptr;
    if (!text) return {};
    std::vector<uint8_t> v{0, 3};
    for (unsigned char c : *text) {
        // The descriptor's length has to fit in one byte, so the text ends at 254 bytes: 2 of
        // header and 126 characters of 2 bytes each. Longer text is cut.
        if (v.size() + 2 > 254) break;
        PutLe16(v, c);
    }
    v[0] = static_cast<uint8_t>(v.size());
    return v;
}

// --- control transfers ---

Handshake UsbCamera::Control(const SetupPacket& s, const uint8_t* out, uint8_t* in, size_t& n) {
    std::lock_guard<std::mutex> lk(lock_);
    n = 0;
    CheckPresence();
    // The silent and late answers come before CountTransaction, so the refused tries do not use up
    // the count set by UnplugAfter.
    if (silent_) return Handshake::Nak;
    // The delay becomes a deadline when the first control request arrives, not when the test asked
    // for it. Tries before the deadline get Nak; the first one at or after it clears the deadline
    // and is answered normally in the same call.
    if (lateDelay_) {
        lateUntil_ = Now() + *lateDelay_;
        lateDelay_.reset();
    }
    if (lateUntil_) {
        if (Now() < *lateUntil_) return Handshake::Nak;
        lateUntil_.reset();
    }
    if (!CountTransaction()) return Handshake::Gone;
    if (stallNextControl_) {
        stallNextControl_ = false;
        return Handshake::Stall;
    }
    Handshake hs;
    // Bits 5 and 6 of the request type tell standard (0x00) from vendor (0x40) requests. Direction
    // and recipient are left to the handlers.
    uint8_t type = s.bmRequestType & 0x60;
    if (type == 0x00)
        hs = StandardRequest(s, out, in, n);
    else if (type == 0x40 && s.bRequest == kRequestRegister)
        hs = RegisterRequest(s, out, in, n);
    else if (type == 0x40 && s.bRequest == kRequestBus)
        hs = BusRequest(s, out, in, n);
    else
        hs = Handshake::Stall;
    // The shortening waits for a read that succeeds: a write or a stalled request leaves it armed.
    // The minimum means it can cut a reply but not lengthen it.
    if (hs == Handshake::Ack && s.In() && shortReply_) {
        n = std::min(n, *shortReply_);
        shortReply_.reset();
    }
    return hs;
}

Handshake UsbCamera::StandardRequest(const SetupPacket& s, const uint8_t*, uint8_t* in, size_t& n) {
    // An empty descriptor stalls. Others are cut to wLength, so a host can read the first 9 bytes
    // of the configuration to learn its total length and then ask for all of it.
    auto reply = [&](const std::vector<uint8_t>& v) {
        if (v.empty()) return Handshake::Stall;
        n = std::min<size_t>(v.size(), s.wLength);
        if (n) std::memcpy(in, v.data(), n);
        return Handshake::Ack;
    };
    uint8_t recipient = s.bmRequestType & 0x1F;
    switch (s.bRequest) {
        case usb::USB_REQUEST_GET_DESCRIPTOR: {
            uint8_t kind = s.wValue >> 8, index = s.wValue & 0xFF;
            if (kind == usb::USB_DEVICE_DESCRIPTOR_TYPE) return reply(DeviceDescriptor());
            if (kind == usb::USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0) return reply(ConfigurationDescriptor());
            if (kind == usb::USB_STRING_DESCRIPTOR_TYPE) return reply(StringDescriptor(index));
            return Handshake::Stall;
        }
        case usb::USB_REQUEST_SET_CONFIGURATION:
            if (s.wValue > 1) return Handshake::Stall;
            configuration_ = static_cast<uint8_t>(s.wValue);
            alternate_ = 0;
            // Restart drops the frames under way but leaves running as it is. A stream switched on
            // earlier therefore sends again, from a new frame, once alternate setting 1 is
            // selected.
            Restart(video_);
            Restart(still_);
            return Handshake::Ack;
        case usb::USB_REQUEST_SET_INTERFACE:
            if (configuration_ == 0 || s.wIndex != 0 || s.wValue > 1) return Handshake::Stall;
            alternate_ = static_cast<uint8_t>(s.wValue);
            return Handshake::Ack;
        case usb::USB_REQUEST_GET_STATUS: {
            uint16_t status = 0;
            // Bit 0 of an endpoint's status is its halt flag. It also shows a Stall fault set on
            // an endpoint that has no stream, such as the event or out endpoint.
            if (recipient == 2) {
                uint8_t ep = s.wIndex & 0xFF;
                status = (ep == kVideoEndpoint && video_.halted) || (ep == kStillEndpoint && still_.halted) ||
                                 (packetFaults_.count(ep) && packetFaults_[ep] == Handshake::Stall)
                             ? 1
                             : 0;
            }
            return reply({uint8_t(status), uint8_t(status >> 8)});
        }
        case usb::USB_REQUEST_CLEAR_FEATURE:
            if (recipient == 2 && s.wValue == usb::USB_FEATURE_ENDPOINT_STALL) {
                uint8_t ep = s.wIndex & 0xFF;
                // A Stall fault is lifted only by this request, whereas PacketInLocked and
                // PacketOut remove other faults after one packet. Other faults still waiting on
                // the endpoint are kept.
                auto f = packetFaults_.find(ep);
                if (f != packetFaults_.end() && f->second == Handshake::Stall) packetFaults_.erase(f);
                // The stream starts again at a frame boundary.
                if (ep == kVideoEndpoint) Restart(video_);
                if (ep == kStillEndpoint) Restart(still_);
                return Handshake::Ack;
            }
            return Handshake::Stall;
        default:
            return Handshake::Stall;
    }
}

// Reading can change state: the rate registers move an index, and the command and logic registers
// report progress instead of a stored value. Callers that want the bare value look in registers_
// themselves.
uint32_t UsbCamera::ReadRegisterLocked(uint32_t number) {
    if (number == kRegMemoryCommand) {
        bool done = false;
        // Programming is done when as many bytes have come in as the length register says, an
        // erase when its time has passed. Bit 0x10 is then added to the command, so a block erase
        // reads 2 while it runs and 0x12 afterwards.
        if (memoryCommand_ == 1) done = memoryDone_ >= registers_[kRegMemoryLength];
        else if (memoryCommand_ == 2 || memoryCommand_ == 4 || memoryCommand_ == 32) done = Now() >= eraseUntil_;
        return memoryCommand_ | (done ? 0x10u : 0u);
    }
    // During an upload the register reads 0x40 until logicBytes bytes have arrived, then 0. With
    // logicStuck_ set it stays at 0x40 whatever arrives.
    if (number == kRegLogic && uploading_) {
        bool loaded = bulkOut_.size() - uploadStart_ >= d_.logicBytes && !logicStuck_;
        return loaded ? 0 : 0x40;
    }
    // The rate register works as a port: each read gives the next rate, and reading the count goes
    // back to the first. A host therefore reads the count and then the port that many times; with
    // three rates a fourth read wraps to the first.
    if (number == kRegRateCount) rateIndex_ = 0;
    if (number == kRegRates) {
        if (d_.rates.empty()) return 0;
        uint32_t v = d_.rates[rateIndex_ % d_.rates.size()];
        ++rateIndex_;
        return v;
    }
    auto it = registers_.find(number);
    return it == registers_.end() ? 0 : it->second;
}

void UsbCamera::WriteRegisterLocked(uint32_t number, uint32_t value) {
    if (number == kRegLogic) {
        // A selector begins an upload; 0 ends it, and the image is present
        // when exactly its bytes came in between.
        if (value != 0) {
            uploading_ = true;
            // bulkOut_ keeps growing over the camera's life, so an upload is measured from the
            // size it had at the start.
            uploadStart_ = bulkOut_.size();
            registers_[kRegLogic] = 0x40;
        } else {
            // The length must match exactly: for a logicBytes of 1000, neither 999 nor 1001 bytes
            // give 0x20. A 0 written with no upload under way leaves the register as it was.
            bool whole = uploading_ && bulkOut_.size() - uploadStart_ == d_.logicBytes && !logicStuck_;
            if (uploading_) registers_[kRegLogic] = whole ? 0x20 : 0;
            uploading_ = false;
        }
        return;
    }
    if (number == kRegMemoryCommand) {
        StartMemoryCommand(value);
        return;
    }
    registers_[number] = value;
    if (number == kRegVideoControl) {
        // The same stop path serves both pins: a zero discards the frame under way, so the next
        // start begins at a frame boundary. Writing a nonzero value to a running stream does not
        // disturb its frame.
        video_.running = value != 0;
        if (!video_.running) Restart(video_);
    }
    if (number == kRegStillControl) {
        still_.running = value != 0;
        if (!still_.running) Restart(still_);
    }
}

Handshake UsbCamera::RegisterRequest(const SetupPacket& s, const uint8_t* out, uint8_t* in, size_t& n) {
    uint32_t reg = s.wIndex;
    if (s.In()) {
        if (reg == kRegPage) {
            // The paged block: 260 bytes per page number.
            for (uint32_t i = 0; i < s.wLength && i < kPageBytes; ++i) in[i] = uint8_t(s.wValue * 31 + i);
            n = std::min<size_t>(s.wLength, kPageBytes);
            return Handshake::Ack;
        }
        // The port gives one rate per request. A longer request still gets 4 bytes, where the loop
        // below would run on into the registers that follow.
        if (reg == kRegRates) {
            uint32_t v = ReadRegisterLocked(reg);
            n = std::min<size_t>(4, s.wLength);
            for (size_t i = 0; i < n; ++i) in[i] = uint8_t(v >> (8 * i));
            return Handshake::Ack;
        }
        // Register numbers count bytes, so successive words are 4 apart: 8 bytes read from 532
        // return the video control and then the still control at 536. A length that is no multiple
        // of 4 ends inside a word, low bytes first.
        for (uint32_t i = 0; i < s.wLength; i += 4) {
            uint32_t v = ReadRegisterLocked(reg + i);
            for (uint32_t b = 0; b < 4 && i + b < s.wLength; ++b) in[i + b] = uint8_t(v >> (8 * b));
        }
        n = s.wLength;
        return Handshake::Ack;
    }
    // Writes: whole words in little-endian order; a partial last word keeps
    // the register's other bytes.
    for (uint32_t i = 0; i < s.wLength; i += 4) {
        // The old value comes from the map and not from ReadRegisterLocked, so that a write does
        // not move the rate index. Writing the two bytes AA BB over 0x11223344 gives 0x1122BBAA.
        uint32_t v = registers_.count(reg + i) ? registers_[reg + i] : 0;
        for (uint32_t b = 0; b < 4 && i + b < s.wLength; ++b) v = (v & ~(0xFFu << (8 * b))) | uint32_t(out[i + b]) << (8 * b);
        WriteRegisterLocked(reg + i, v);
    }
    return Handshake::Ack;
}

Handshake UsbCamera::BusRequest(const SetupPacket& s, const uint8_t* out, uint8_t* in, size_t& n) {
    switch (s.wIndex) {
        case 0: {  // I2C: byte count * 256 + 7-bit address
            // A wValue of 0x2050 means 32 bytes at address 0x50. The count has to agree with
            // wLength, or the request stalls, as it does for an address without a chip.
            uint8_t address = s.wValue & 0x7F;
            size_t count = s.wValue >> 8;
            auto chip = eeproms_.find(address);
            if (chip == eeproms_.end() || count != s.wLength) return Handshake::Stall;
            std::vector<uint8_t>& mem = chip->second;
            // The pointer outlives the request: a host writes the two address bytes alone and then
            // reads from there. It starts at 0 for a chip not yet addressed, and reads wrap at the
            // chip's end.
            uint32_t& pointer = eepromPointer_[address];
            if (s.In()) {
                // Sequential read from the chip's address pointer.
                for (size_t i = 0; i < count; ++i) {
                    in[i] = mem[pointer];
                    pointer = (pointer + 1) % kEepromBytes;
                }
                n = count;
                return Handshake::Ack;
            }
            if (count < 2) return Handshake::Stall;
            uint32_t start = (uint32_t(out[0]) << 8 | out[1]) % kEepromBytes;
            pointer = start;
            // A write stays within its 64-byte page: past the page's end it
            // wraps to the page's start, as the chips do.
            uint32_t page = start & ~(kEepromPage - 1);
            for (size_t i = 2; i < count; ++i) {
                // Four data bytes written from address 62 land at 62, 63, 0 and 1, and the pointer
                // is left at 2.
                mem[page | ((start + (i - 2)) & (kEepromPage - 1))] = out[i];
            }
            if (count > 2) pointer = page | ((start + uint32_t(count - 2)) & (kEepromPage - 1));
            return Handshake::Ack;
        }
        case 6: {  // sensor registers, 6-bit values
            if (s.wLength != 4) return Handshake::Stall;
            if (s.In()) {
                uint8_t v = sensorRegisters_.count(s.wValue) ? sensorRegisters_[s.wValue] : 0;
                in[0] = v & 0x3F;
                in[1] = in[2] = in[3] = 0;
                n = 4;
            } else {
                sensorRegisters_[s.wValue] = out[0] & 0x3F;
            }
            return Handshake::Ack;
        }
        case 12: {  // memory-map kind of the camera-record area
            if (!s.In() || s.wLength != 4 || s.wValue != 0) return Handshake::Stall;
            uint32_t kind = registers_.count(0x7FFF0000) ? registers_[0x7FFF0000] : 1;
            for (int i = 0; i < 4; ++i) in[i] = uint8_t(kind >> (8 * i));
            n = 4;
            return Handshake::Ack;
        }
        default: {  // other buses: raw bytes kept per (bus, address)
            uint32_t key = uint32_t(s.wIndex) << 16 | s.wValue;
            // Looking up the key creates an empty entry, so reading an address never written
            // succeeds with no bytes. A write replaces all that was kept there.
            std::vector<uint8_t>& data = rawBus_[key];
            if (s.In()) {
                n = std::min<size_t>(data.size(), s.wLength);
                if (n) std::memcpy(in, data.data(), n);
            } else {
                data.assign(out, out + s.wLength);
            }
            return Handshake::Ack;
        }
    }
}

// --- streaming ---

void UsbCamera::Restart(PinStream& stream) {
    // Forgets the frame and the halt but keeps running, nextStart and frameNumber. A stream
    // stopped and started again therefore still waits out the frame interval, and its count goes
    // on. With the frame cleared, the next start has to build one even under madeAhead.
    stream.frame.clear();
    stream.sending = false;
    stream.startOwed = false;
    stream.offset = 0;
    stream.half = 0;
    stream.halted = false;
}

// Works out the size BuildFrame would produce without rendering anything; the two must agree on
// binning, bit depth and the limits for codes 128 and 129. It takes the lock itself, so code that
// already holds it must not call this.
size_t UsbCamera::FrameBytes(bool still) const {
    std::lock_guard<std::mutex> lk(lock_);
    uint32_t block = still ? kStillBlock : kVideoBlock;
    auto reg = [&](uint32_t r) {
        auto it = registers_.find(r);
        return it == registers_.end() ? 0u : it->second;
    };
    uint32_t window = reg(block + 0x0C), binning = reg(block + 0x18), word = reg(block + 0x10);
    // Horizontal binning is the low byte, vertical the byte at bit 16, and a 0 counts as 1 to
    // avoid dividing by zero. A window of 1280 by 1024 binned 2 by 2 at 16 bits gives 640 * 512 *
    // 2 = 655360 bytes.
    uint32_t bx = std::max(1u, binning & 0xFF), by = std::max(1u, (binning >> 16) & 0xFF);
    uint64_t w = (window & 0xFFFF) / bx, h = (window >> 16) / by;
    uint32_t code = word & 0xFF;
    if (w == 0 || h == 0) return 0;
    if (code == 128) return 4;
    uint64_t bytes = w * h * uint64_t(CameraBitsPerPixel(code)) / 8;
    if (code == 129) bytes = std::min<uint64_t>(bytes, 262144);
    return static_cast<size_t>(bytes);
}

// The factor by which exposure and gain scale the beam, 1.0 at the description's reference values.
// With a reference of 10000 us and a gain of 1, an exposure of 20000 gives 2.0. A reference of 0
// or less switches the effect off.
double UsbCamera::Response(bool still) {
    if (d_.responseExposureUs <= 0) return 1.0;
    const double exposure = registers_[(still ? kStillExposure : kVideoExposure) + 4];
    double gain = 1.0;
    // The gain record counts only where the camera has one (bit 31 of the
    // control word it starts with), its value in 4096ths.
    auto control = d_.registers.find(kGainRecord);
    if (control != d_.registers.end() && (control->second & 0x80000000u))
        gain = double(int32_t(registers_[kGainRecord + 4])) / 4096.0;
    return std::max(0.0, exposure / d_.responseExposureUs * gain / d_.responseGain);
}

void UsbCamera::BuildFrame(bool still, PinStream& stream) {
    uint32_t block = still ? kStillBlock : kVideoBlock;
    uint32_t window = registers_[block + 0x0C], binning = registers_[block + 0x18], word = registers_[block + 0x10];
    uint32_t bx = std::max(1u, binning & 0xFF), by = std::max(1u, (binning >> 16) & 0xFF);
    uint32_t w = (window & 0xFFFF) / bx, h = (window >> 16) / by;
    uint32_t code = word & 0xFF;
    int bits = CameraBitsPerPixel(code);
    int depth = static_cast<int>(std::clamp<uint32_t>(d_.bitDepth, 1, 16));
    // Keeps the top depth bits of a 16-bit sample: a depth of 12 gives the mask 0xFFF0.
    uint16_t mask = static_cast<uint16_t>(0xFFFF << (16 - depth));
    bool split = (word & 0x01000000) != 0;
    std::vector<uint8_t>& f = stream.frame;
    f.clear();
    // With no pixels or an unknown code the frame stays empty, and PacketInLocked takes that as a
    // reason to answer Nak.
    if (w == 0 || h == 0 || bits == 0) {
        stream.half = 0;
        return;
    }
    BeamSpec beam;
    beam.Width = static_cast<int>(w);
    beam.Height = static_cast<int>(h);
    // Beam position and width are given in sensor pixels, so they shrink with the binning and the
    // beam keeps its place in the picture.
    beam.CenterX = d_.beamX / bx;
    beam.CenterY = d_.beamY / by;
    beam.SigmaX = d_.beamSigma / bx;
    beam.SigmaY = (d_.beamSigmaY > 0 ? d_.beamSigmaY : d_.beamSigma) / by;
    beam.Angle = d_.beamAngle;
    beam.Peak = d_.beamPeak * 65535.0 * Response(still);
    const double dark = d_.dark * 65535.0;
    auto sample = [&](uint32_t x, uint32_t y) -> uint16_t {
        uint32_t v;
        // The pattern rises by one per pixel and starts 0x1000 higher with each frame number:
        // number 3 starts at 0x3000, and number 16 wraps to 0 again. The mask below also clears
        // the low bits of the pattern.
        if (d_.pattern)
            v = (uint32_t(stream.frameNumber) * 0x1000u + y * w + x) & 0xFFFF;
        else
            v = static_cast<uint32_t>(std::clamp(dark + BeamValue(beam, x + 0.5, y + 0.5), 0.0, 65535.0));
        return static_cast<uint16_t>(v) & mask;  // the sensor's bits sit at the top
    };
    std::vector<uint32_t> rows;
    // In split mode the even rows come first and the odd rows after them: four rows go out as 0,
    // 2, 1, 3.
    for (uint32_t y = 0; y < h; y += split ? 2 : 1) rows.push_back(y);
    if (split)
        for (uint32_t y = 1; y < h; y += 2) rows.push_back(y);
    size_t bytesPerPixel = static_cast<size_t>(bits / 8);
    f.resize(rows.size() * size_t(w) * bytesPerPixel);
    uint8_t* at = f.data();
    for (uint32_t y : rows) {
        for (uint32_t x = 0; x < w; ++x) {
            uint16_t v = sample(x, y);
            if (bits == 8) {
                *at++ = uint8_t(v >> 8);
            } else if (bits == 16) {
                if (BigEndianCode(code)) {
                    *at++ = uint8_t(v >> 8);
                    *at++ = uint8_t(v);
                } else {
                    *at++ = uint8_t(v);
                    *at++ = uint8_t(v >> 8);
                }
            } else {
                // At 48 bits the same sample is written three times, low byte first, so the
                // colours are equal.
                for (size_t b = 0; b < bytesPerPixel; ++b) *at++ = uint8_t(v >> (8 * (b & 1)));
            }
        }
    }
    if (code == 128) f.resize(4);
    if (code == 129 && f.size() > 262144) f.resize(262144);
    // The packet calls end a packet at half, so in split mode each half goes out as its own run of
    // packets. Otherwise half is the full size and there is only one run.
    stream.half = split ? f.size() / 2 : f.size();
}

Handshake UsbCamera::PacketIn(uint8_t endpoint, uint8_t* packet, size_t maxPacket, size_t& length) {
    std::lock_guard<std::mutex> lk(lock_);
    return PacketInLocked(endpoint, packet, maxPacket, length);
}

// Fills the buffer with packets until it is full, a short packet ends the transfer, or the camera
// refuses. On a refusal length still counts the bytes already copied, so the caller has to look at
// it for every handshake.
Handshake UsbCamera::PacketsIn(uint8_t endpoint, uint8_t* buffer, size_t room, size_t maxPacket, size_t& length) {
    std::lock_guard<std::mutex> lk(lock_);
    length = 0;
    if (maxPacket == 0) return Handshake::Stall;
    PinStream* stream = endpoint == kVideoEndpoint ? &video_ : endpoint == kStillEndpoint ? &still_ : nullptr;
    while (length < room) {
        // The bytes of a frame under way go in one copy, as many packets as
        // the room, the half's end and the transactions the camera still
        // makes (its leaving, the next look at the presence file) allow;
        // anything else, a frame's first packet included, one packet at a
        // time.
        size_t packets = (room - length) / maxPacket;
        // CountTransaction looks at the file when the count reaches a multiple of 256, so a batch
        // must stop just before one: at a count of 250 it may take 5 packets. At 255 the limit is
        // 0, and the single-packet path makes the transaction that checks.
        if (!d_.presencePath.empty()) packets = std::min<size_t>(packets, 255 - presenceCount_ % 256);
        if (unplugIn_) packets = std::min<size_t>(packets, *unplugIn_);
        const bool fast = stream && stream->running && stream->sending && packets != 0 && !gone_ &&
                          configuration_ != 0 && alternate_ == 1 && !packetFaults_.count(endpoint) &&
                          !(memoryCommand_ == 8 && endpoint == kVideoEndpoint);
        if (!fast) {
            size_t n = 0;
            const Handshake hs = PacketInLocked(endpoint, buffer + length, maxPacket, n);
            if (hs != Handshake::Ack) return hs;
            length += n;
            if (n < maxPacket) break;
            continue;
        }
        const size_t end = stream->offset < stream->half ? stream->half : stream->frame.size();
        const size_t bytes = std::min(packets * maxPacket, end - stream->offset);
        // A short packet costs a full transaction, so the division rounds up: 1300 bytes in
        // packets of 512 count as 3, the last holding 276 bytes.
        const size_t sent = (bytes + maxPacket - 1) / maxPacket;
        if (!d_.presencePath.empty()) presenceCount_ += sent;
        if (unplugIn_) *unplugIn_ -= sent;
        CopyToHost(buffer + length, stream->frame.data() + stream->offset, bytes);
        length += bytes;
        stream->offset += bytes;
        // After this sending is false, so the loop's next turn takes the single-packet path, which
        // decides whether another frame may start.
        if (stream->offset == stream->frame.size()) FrameSent(*stream);
        if (bytes % maxPacket != 0 || bytes == 0) break;  // the half's short packet
    }
    return Handshake::Ack;
}

void UsbCamera::FrameSent(PinStream& stream) {
    ++stream.frameNumber;
    stream.sending = false;
    // With madeAhead the bytes stay for PacketInLocked to send again while the settings are
    // unchanged. A pattern then keeps showing the frame number it was built with, although
    // frameNumber moves on.
    if (!d_.madeAhead) stream.frame.clear();
    stream.offset = 0;
}

Handshake UsbCamera::PacketInLocked(uint8_t endpoint, uint8_t* packet, size_t maxPacket, size_t& length) {
    length = 0;
    // The count comes first and the faults second, so an injected fault uses up a transaction and
    // strikes even when the camera is not configured.
    if (!CountTransaction()) return Handshake::Gone;
    auto fault = packetFaults_.find(endpoint);
    if (fault != packetFaults_.end()) {
        Handshake hs = fault->second;
        if (hs != Handshake::Stall) packetFaults_.erase(fault);
        return hs;
    }
    if (configuration_ == 0 || alternate_ != 1) return Handshake::Nak;
    if (endpoint == kEventEndpoint) {
        if (events_.empty()) return Handshake::Nak;
        // One packet carries one event. It leaves the queue before it is cut to maxPacket.
        auto [word, bytes] = events_.front();
        events_.pop_front();
        length = std::min<size_t>(bytes, maxPacket);
        for (size_t i = 0; i < length; ++i) packet[i] = uint8_t(word >> (8 * i));
        return Handshake::Ack;
    }
    bool still = endpoint == kStillEndpoint;
    if (!still && endpoint != kVideoEndpoint) return Handshake::Stall;
    // While memory is read back, command 8 takes over the video endpoint and no frames are sent on
    // it. After the last byte the endpoint answers Nak until another command is written.
    if (memoryCommand_ == 8 && endpoint == kVideoEndpoint) {
        uint32_t base = registers_[kRegMemoryAddress], total = registers_[kRegMemoryLength];
        length = std::min<size_t>(maxPacket, total - memoryDone_);
        for (size_t i = 0; i < length; ++i) packet[i] = FlashByte(base + memoryDone_++);
        return length ? Handshake::Ack : Handshake::Nak;
    }
    PinStream& stream = still ? still_ : video_;
    if (!stream.running) return Handshake::Nak;
    if (!stream.sending) {
        if (Now() < stream.nextStart) {
            // Notes that the host asked too early, so that NextChange can report this start once
            // more after it has fallen due.
            stream.startOwed = true;
            return Handshake::Nak;
        }
        const bool triggered = !still && registers_.count(kRegVideoTrigger) && registers_[kRegVideoTrigger] == 1;
        if (triggered && pulses_ == 0) return Handshake::Nak;
        if (triggered) --pulses_;
        uint32_t block = still ? kStillBlock : kVideoBlock;
        // The mode sums up what the registers contribute to a picture: window, binning, format,
        // and exposure and gain through Response. A change in it makes a frame kept by madeAhead
        // be built again.
        uint64_t mode = uint64_t(registers_[block + 0x0C]) << 32 ^ uint64_t(registers_[block + 0x18]) << 8 ^
                        registers_[block + 0x10] ^ uint64_t(std::hash<double>{}(Response(still))) << 1;
        if (!d_.madeAhead || stream.frame.empty() || stream.madeFor != mode) BuildFrame(still, stream);
        stream.madeFor = mode;
        if (stream.frame.empty()) return Handshake::Nak;
        stream.sending = true;
        stream.startOwed = false;
        stream.offset = 0;
        // The interval runs from the start of this frame, not its end. The clock counts 10,000
        // units per millisecond, so 40 ms adds 400,000; a frame that takes longer to fetch lets
        // the next start at once.
        stream.nextStart = Now() + int64_t(d_.frameIntervalMs) * 10'000;
    }
    // Each half (or the whole frame) ends with its own, possibly short, packet.
    size_t end = stream.offset < stream.half ? stream.half : stream.frame.size();
    length = std::min(maxPacket, end - stream.offset);
    if (length) std::memcpy(packet, stream.frame.data() + stream.offset, length);
    stream.offset += length;
    if (stream.offset == stream.frame.size()) FrameSent(stream);
    return Handshake::Ack;
}

Handshake UsbCamera::PacketOut(uint8_t endpoint, const uint8_t* packet, size_t length) {
    std::lock_guard<std::mutex> lk(lock_);
    if (!CountTransaction()) return Handshake::Gone;
    auto fault = packetFaults_.find(endpoint);
    if (fault != packetFaults_.end()) {
        Handshake hs = fault->second;
        if (hs != Handshake::Stall) packetFaults_.erase(fault);
        return hs;
    }
    if (endpoint != kOutEndpoint || configuration_ == 0 || alternate_ != 1) return Handshake::Stall;
    if (memoryCommand_ == 1) {
        uint32_t base = registers_[kRegMemoryAddress], total = registers_[kRegMemoryLength];
        // Programming starts at the address register and goes on across packets through
        // memoryDone_. Bytes beyond the length register are acknowledged but dropped.
        for (size_t i = 0; i < length && memoryDone_ < total; ++i) SetFlashByte(base + memoryDone_++, packet[i]);
        return Handshake::Ack;
    }
    // All other bulk data is kept in order of arrival. WriteRegisterLocked judges an upload by how
    // much this has grown.
    bulkOut_.insert(bulkOut_.end(), packet, packet + length);
    return Handshake::Ack;
}

// Gives the earliest clock time at which a wait of the camera ends, or nothing when no wait is
// pending. The call is not a pure query: it uses up startOwed. A delay set for a control request
// counts only after Control has turned it into a deadline.
std::optional<int64_t> UsbCamera::NextChange() {
    std::lock_guard<std::mutex> lk(lock_);
    std::optional<int64_t> next;
    auto consider = [&](int64_t t) {
        if (!next || t < *next) next = t;
    };
    if (lateUntil_) consider(*lateUntil_);
    if (eraseUntil_ > 0) consider(eraseUntil_);
    int64_t now = Now();
    for (PinStream* s : {&video_, &still_}) {
        if (!s->running || s->sending) continue;
        if (s->nextStart > now) {
            consider(s->nextStart);
        } else if (s->startOwed) {
            // Refused as early, and due since: the bus looks again at once
            // (only once, so that a bus with no transfer for the camera
            // does not spin).
            consider(s->nextStart);
            s->startOwed = false;
        }
    }
    return next;
}

// --- camera memory ---

uint8_t UsbCamera::FlashByte(uint32_t at) const {
    // Flash is stored sparsely: a page not in the map reads as erased, 0xFF. Erasing can thus
    // simply remove pages, and SetFlashByte has to fill a new page with 0xFF before it sets its
    // byte.
    auto it = flash_.find(at / kFlashPage);
    return it == flash_.end() ? 0xFF : it->second[at % kFlashPage];
}

void UsbCamera::SetFlashByte(uint32_t at, uint8_t v) {
    auto& page = flash_[at / kFlashPage];
    if (page.empty()) page.assign(kFlashPage, 0xFF);
    page[at % kFlashPage] = v;
}

// Every command, erase or not, resets the byte count and any erase still timed. An erase reads the
// address and layout registers here, so the host must write them before the command.
void UsbCamera::StartMemoryCommand(uint32_t command) {
    memoryCommand_ = command;
    memoryDone_ = 0;
    eraseUntil_ = -1;
    if (command != 2 && command != 4 && command != 32) return;
    uint32_t at = registers_[kRegMemoryAddress];
    // The command is recorded before its address is checked, so Erases also lists one that hits no
    // region.
    erases_.push_back({command, at});
    uint32_t start = 0;
    for (const FlashRegion& r : FlashLayout(registers_[kRegMemoryLayout])) {
        uint32_t size = r.blocks * r.block;
        if (at >= start && at < start + size) {
            // Command 4 erases the whole region, 32 a sub-block and 2 a block.
            uint32_t unit = command == 4 ? size : command == 32 ? r.sub : r.block;
            uint32_t ms = command == 4 ? r.regionMs : command == 32 ? r.subMs : r.blockMs;
            if (unit == 0) return;  // nothing this region can do: never completes
            // The address is rounded down to its unit within the region. In layout 3, command 32
            // at 0x203456 erases 4096 bytes from 0x203000 and takes 300 ms, or 3,000,000 clock
            // units. The pages go at once; only the done bit waits.
            uint32_t first = command == 4 ? start : start + (at - start) / unit * unit;
            for (uint32_t p = first / kFlashPage; p < (first + unit) / kFlashPage; ++p) flash_.erase(p);
            eraseUntil_ = Now() + int64_t(ms) * 10'000;
            return;
        }
        start += size;
    }
}

std::vector<uint8_t> UsbCamera::Flash(uint32_t offset, uint32_t length) const {
    std::lock_guard<std::mutex> lk(lock_);
    std::vector<uint8_t> out(length);
    for (uint32_t i = 0; i < length; ++i) out[i] = FlashByte(offset + i);
    return out;
}

// Writes directly, without a memory command, so memoryDone_ and the list of erases do not change.
void UsbCamera::FillFlash(uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lk(lock_);
    for (size_t i = 0; i < bytes.size(); ++i) SetFlashByte(offset + uint32_t(i), bytes[i]);
}

std::vector<std::pair<uint32_t, uint32_t>> UsbCamera::Erases() const {
    std::lock_guard<std::mutex> lk(lock_);
    return erases_;
}

// Takes the 8-bit address. Unlike a bus write it runs on across page ends and wraps only at the
// end of the chip, and it leaves the chip's address pointer alone. An address without a chip is
// ignored.
void UsbCamera::WriteEeprom(uint8_t address8, uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lk(lock_);
    auto it = eeproms_.find(address8 >> 1);
    if (it == eeproms_.end()) return;
    for (size_t i = 0; i < bytes.size(); ++i) it->second[(offset + i) % kEepromBytes] = bytes[i];
}

// --- test side ---

uint32_t UsbCamera::Register(uint32_t number) const {
    // Reads the stored value with none of the effects of ReadRegisterLocked: it does not move the
    // rate index, and during an upload the logic register shows 0x40 however much has arrived.
    std::lock_guard<std::mutex> lk(lock_);
    auto it = registers_.find(number);
    return it == registers_.end() ? 0 : it->second;
}

// Stores the value only. Setting a stream control or the memory command this way starts nothing,
// as that happens in WriteRegisterLocked.
void UsbCamera::SetRegister(uint32_t number, uint32_t value) {
    std::lock_guard<std::mutex> lk(lock_);
    registers_[number] = value;
}

std::vector<uint8_t> UsbCamera::Eeprom(uint8_t address8) const {
    std::lock_guard<std::mutex> lk(lock_);
    auto it = eeproms_.find(address8 >> 1);
    return it == eeproms_.end() ? std::vector<uint8_t>{} : it->second;
}

void UsbCamera::RaiseEvents(uint32_t word, size_t bytes) {
    std::lock_guard<std::mutex> lk(lock_);
    // The event word has 4 bytes, so a longer request is cut to what PacketInLocked can take from
    // it.
    events_.push_back({word, std::min<size_t>(bytes, 4)});
}

uint64_t UsbCamera::FramesSent(uint8_t endpoint) const {
    std::lock_guard<std::mutex> lk(lock_);
    // Any endpoint other than the still one gives the video count. A frame counts once its last
    // byte has been sent.
    return endpoint == kStillEndpoint ? still_.frameNumber : video_.frameNumber;
}

std::vector<uint8_t> UsbCamera::BulkOutData() const {
    std::lock_guard<std::mutex> lk(lock_);
    return bulkOut_;
}

void UsbCamera::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lk(lock_);
    // Affects control requests only; the packet calls do not look at it.
    silent_ = silent;
}

void UsbCamera::AnswerNextControlLate(int64_t delay) {
    std::lock_guard<std::mutex> lk(lock_);
    lateDelay_ = delay;
}

void UsbCamera::ShortenNextReply(size_t bytes) {
    std::lock_guard<std::mutex> lk(lock_);
    shortReply_ = bytes;
}

void UsbCamera::StallNextControl() {
    std::lock_guard<std::mutex> lk(lock_);
    stallNextControl_ = true;
}

// A Stall lasts until the host clears the endpoint's halt, while other handshakes are given once.
// A second call for the same endpoint replaces a fault not yet met.
void UsbCamera::FailNextPacket(uint8_t endpoint, Handshake handshake) {
    std::lock_guard<std::mutex> lk(lock_);
    packetFaults_[endpoint] = handshake;
    if (handshake == Handshake::Stall) {
        if (endpoint == kVideoEndpoint) video_.halted = true;
        if (endpoint == kStillEndpoint) still_.halted = true;
    }
}

void UsbCamera::UnplugAfter(uint64_t transactions) {
    std::lock_guard<std::mutex> lk(lock_);
    // Control requests and packets draw on the same count. With 0 the very next transaction finds
    // the camera gone.
    unplugIn_ = transactions;
}

void UsbCamera::SetLogicBusyStuck(bool stuck) {
    std::lock_guard<std::mutex> lk(lock_);
    // While set, an upload reads as busy however much arrives, and ending it leaves the logic
    // absent.
    logicStuck_ = stuck;
}

void UsbCamera::Unplug() {
    std::lock_guard<std::mutex> lk(lock_);
    // Takes effect at the next transaction, even in the middle of a frame.
    gone_ = true;
}

}  // namespace sim
