/*
 * Serves two private property sets: the record set, which maps ids to camera registers, exposure,
 * binning, lookup tables and stream control, and the access set, which reaches the bus, vendor
 * requests, descriptors, statistics and client data. The public handlers go through Serve, which
 * turns the SRB into a Request with bounds-checked field reads, runs one of four dispatchers and
 * lets Finish store the status and the byte count. BuildRecordSetItems decides which record ids a
 * camera offers. Handlers run with the device mutex held; WaitForReads gives it up while it
 * sleeps, and EndReadWaits wakes it.
 */
#include "mqcam1/stream/PrivateProperties.h"

#include <algorithm>
#include <cstring>

#include "mqcam1/CameraMemory.h"
#include "mqcam1/Driver.h"
#include "mqcam1/Events.h"
#include "mqcam1/Firmware.h"
#include "mqcam1/Identity.h"
#include "mqcam1/stream/Modes.h"
#include "Pool.h"
#include "mqcam1/stream/Properties.h"
#include "mqcam1/stream/Streams.h"
#include "mqcam1/Timing.h"
#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;
using namespace streamclass;

namespace {

constexpr NTSTATUS STATUS_NO_MEMORY = Status(0xC0000017);
constexpr uint16_t kRegisterBinningCaps = 0x101C;
constexpr uint16_t kRegisterSensorBits = 416;
constexpr uint16_t kRegisterLutBank = 0x4F00;
constexpr uint16_t kRegisterTriggerBlock = 0x4ED8;
constexpr uint16_t kRegisterRateControl = 560;
constexpr uint32_t kCorrectionRecord = 42;
// Bit of videoFormatCaps; without it SetTap refuses and the tap ids are offered as read-only.
constexpr uint32_t kFormatHasTaps = 1u << 27;
// Bit of the binning capability word: horizontal and vertical binning must be equal.
constexpr uint32_t kBinningEqual = 0x80000000u;
// In microseconds, the unit of pinExposure, so 130 ms.
constexpr uint32_t kResetExposure = 130000;

// What one request carries: the property with its size, and the data.
struct Request {
    // Starts with the 24-byte KSPROPERTY header, which is why the fields of the ids begin at
    // offset 24.
    const uint8_t* property;
    uint32_t propertySize;
    uint8_t* data;
    uint32_t size;  // output size of a get, data size of a set
    HW_STREAM_REQUEST_BLOCK* srb;
    uint32_t id;

    // A little-endian field of the property or the data; 0 past its end.
    template <class T>
    static T Field(const uint8_t* bytes, uint32_t size, uint32_t offset) {
        T v = 0;
        // A field that is only partly inside counts as missing: a word at offset 4 of 6 bytes
        // reads as 0. Handlers check the size first where 0 would be a valid value. The copy also
        // allows unaligned offsets.
        if (bytes && offset + sizeof(T) <= size) std::memcpy(&v, bytes + offset, sizeof(T));
        return v;
    }
    uint32_t PropertyWord(uint32_t offset) const { return Field<uint32_t>(property, propertySize, offset); }
    uint16_t PropertyHalf(uint32_t offset) const { return Field<uint16_t>(property, propertySize, offset); }
    uint32_t DataWord(uint32_t offset) const { return Field<uint32_t>(data, size, offset); }
    uint16_t DataHalf(uint32_t offset) const { return Field<uint16_t>(data, size, offset); }
    void Answer(uint32_t bytes) const { srb->ActualBytesTransferred = bytes; }
};

// Clears the byte count, so a handler that never calls Answer reports 0. A null output buffer is
// given size 0 whatever length was stated, which makes it a size query or a too small buffer for
// the handlers.
Request RequestOf(HW_STREAM_REQUEST_BLOCK* srb) {
    STREAM_PROPERTY_DESCRIPTOR* p = srb->CommandData.PropertyInfo;
    srb->ActualBytesTransferred = 0;
    return Request{reinterpret_cast<const uint8_t*>(p->Property), p->PropertyInputSize,
                   static_cast<uint8_t*>(p->PropertyInfo), p->PropertyInfo ? p->PropertyOutputSize : 0, srb,
                   p->Property->Id};
}

// A get with a fixed answer of `needed` bytes: 0 tells the size, less is
// refused before anything is written.
bool FixedRoom(const Request& r, uint32_t needed, NTSTATUS* status) {
    // STATUS_BUFFER_OVERFLOW is the one failure for which Finish keeps the byte count, since the
    // count carries the needed size.
    if (r.size == 0) {
        r.Answer(needed);
        *status = STATUS_BUFFER_OVERFLOW;
        return false;
    }
    if (r.size < needed) {
        *status = STATUS_BUFFER_TOO_SMALL;
        return false;
    }
    return true;
}

// Writes up to `count` words, as many whole words as the output holds.
NTSTATUS AnswerWords(const Request& r, const uint32_t* words, uint32_t count) {
    // An output of 10 bytes gets two words and reports 8 bytes.
    const uint32_t n = std::min(count, r.size / 4);
    std::memcpy(r.data, words, 4 * n);
    r.Answer(4 * n);
    return STATUS_SUCCESS;
}

bool AnyStreamOpen(DeviceContext* d) { return d->streams[0] || d->streams[1]; }
bool TwoPins(DeviceContext* d) { return d->streamCount >= 2; }
// Both pins deliver through the same USB pipe.
bool SharedPipe(DeviceContext* d) { return d->streamCount == 2 && d->videoPipe == d->stillPipe; }

// --- the record layout ---

NTSTATUS GetRecord(DeviceContext* d, const Request& r, uint32_t record) {
    // Reads the four words of a record from the camera and adds the 64-bit default as two more,
    // low half first.
    if (r.size < 4) return STATUS_BUFFER_TOO_SMALL;
    uint32_t words[6];
    NTSTATUS status = ReadRegisterBlock(d, RecordRegister(record), words, 16);
    if (!NT_SUCCESS(status)) return status;
    // The first word carries the flags: a record that is absent, or present but not readable, is
    // reported as unsupported.
    if (!(words[0] & kRecordExists) || (words[0] & kRecordUnreadable)) return STATUS_NOT_SUPPORTED;
    words[4] = uint32_t(d->propertyDefaults[record]);
    words[5] = uint32_t(d->propertyDefaults[record] >> 32);
    // Only an output of exactly 24 bytes gets the defaults; any other size gets up to four words.
    return AnswerWords(r, words, r.size == 24 ? 6 : 4);
}

// Replaces the low 16 control bits and keeps the saved upper ones: 0x80010003 saved and 0x12340005
// given make 0x80010005. The saved pair holds the control word in its low half and the value in
// its high half.
void SaveLowControl(DeviceContext* d, uint32_t record, uint32_t control, uint32_t value) {
    const uint32_t saved = uint32_t(d->propertyValues[record]);
    SaveRecordPair(d, record, (saved & 0xFFFF0000u) | (control & 0xFFFF), value);
}

// Writes control word and value in one block. They are saved only after the camera took them, so a
// refused setting does not come back from the stored ones.
NTSTATUS SetRecord(DeviceContext* d, const Request& r, uint32_t record) {
    if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
    const uint32_t pair[2] = {r.DataWord(0), r.DataWord(4)};
    NTSTATUS status = WriteRegisterBlock(d, RecordRegister(record), pair, sizeof pair);
    if (!NT_SUCCESS(status)) return status;
    if (d->useRegistry) {
        SaveLowControl(d, record, pair[0], pair[1]);
        // The four records behind ids 3..6 share their mode bits.
        if (r.id >= 3 && r.id <= 6)
            for (uint32_t shared = 16; shared <= 19; ++shared) {
                // Only the control bits are shared; each of these records keeps its own saved
                // value. The record just written is saved the same way, with its new value already
                // in place.
                const uint64_t p = d->propertyValues[shared];
                SaveLowControl(d, shared, pair[0], uint32_t(p >> 32));
            }
    }
    return STATUS_SUCCESS;
}

// These ids go through the old model functions instead of the plain record layout, for gets and
// sets alike.
bool OldModelId(uint32_t id) { return (id >= 10 && id <= 15) || id == 27; }

NTSTATUS GetOldModelRecord(DeviceContext* d, const Request& r) {
    if (r.size < 4) return STATUS_BUFFER_TOO_SMALL;
    // Cleared so that a word the call leaves alone reads as 0; the order matches GetRecord, with
    // the defaults in the last two.
    uint32_t words[6] = {};
    NTSTATUS status = GetOldModelProperty(d, r.id, &words[0], &words[1], &words[2], &words[3]);
    if (!NT_SUCCESS(status)) return status;
    const int32_t record = PropertyRecordIndex(PropertySetKind::Private, r.id);
    words[4] = uint32_t(d->propertyDefaults[record]);
    words[5] = uint32_t(d->propertyDefaults[record] >> 32);
    return AnswerWords(r, words, r.size == 24 ? 6 : 4);
}

// --- exposure, start, binning, taps ---

NTSTATUS GetExposure(DeviceContext* d, const Request& r, bool still) {
    if (r.size < 4) return STATUS_BUFFER_TOO_SMALL;
    uint32_t value = 0, flags = 0, maximum = 0;
    NTSTATUS status = GetExposureRecord(d, still, &value, &flags);
    if (NT_SUCCESS(status)) status = GetExposureMaximum(d, still, &maximum);
    if (!NT_SUCCESS(status)) return status;
    // The recorded exposure can lie above the present maximum, so it is capped: 200000 with a
    // maximum of 130000 reads as 130000.
    const uint32_t words[4] = {flags, std::min(value, maximum), 0, maximum};
    return AnswerWords(r, words, 4);
}

NTSTATUS SetExposure(DeviceContext* d, const Request& r, bool still) {
    if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
    // Only the low half of the control word is used; the upper half of the client's word is
    // ignored.
    const uint32_t control = r.DataHalf(0), microseconds = r.DataWord(4);
    // Stored before the camera is programmed, so the request is kept even if SetExposureTiming
    // fails.
    d->pinExposure[still ? 1 : 0] = {microseconds, control};
    return SetExposureTiming(d, still, true, microseconds, control);
}

NTSTATUS GetStart(DeviceContext* d, const Request& r, uint32_t pin) {
    NTSTATUS status;
    if (!FixedRoom(r, 8, &status)) return status;
    const PinGeometry& g = d->pins[pin];
    // X goes to the low half and Y to the high half: 16 and 8 give 0x00080010. The start values
    // are signed, and without the mask a negative X would spill into the half of Y.
    const uint32_t words[2] = {0, (uint32_t(g.startX) & 0xFFFF) | (uint32_t(g.startY) & 0xFFFF) << 16};
    return AnswerWords(r, words, 2);
}

// Changes only the saved start. GetStart reports the one in use, so a get directly after a set can
// still show the old position.
NTSTATUS SetStart(DeviceContext* d, const Request& r, uint32_t pin) {
    if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
    d->pins[pin].savedStartX = int16_t(r.DataHalf(4));
    d->pins[pin].savedStartY = int16_t(r.DataHalf(6));
    return STATUS_SUCCESS;
}

// A failed read yields 0, which makes the largest factor 0, so SetBinning then refuses every
// request.
uint32_t BinningCaps(DeviceContext* d, bool* read) {
    uint32_t caps = 0;
    *read = NT_SUCCESS(ReadRegister(d, kRegisterBinningCaps, &caps));
    return *read ? caps : 0;
}

NTSTATUS GetBinning(DeviceContext* d, const Request& r, uint32_t pin) {
    NTSTATUS status;
    if (!FixedRoom(r, 8, &status)) return status;
    bool read = false;
    // Only the video pin reports the capability word; the still pin answers 0 there, although
    // SetBinning holds both pins to the same register.
    const uint32_t caps = pin == 0 ? BinningCaps(d, &read) : 0;
    const PinGeometry& g = d->pins[pin];
    const uint32_t words[4] = {caps, (g.binningX & 0xFFFF) | (g.binningY & 0xFFFF) << 16, d->register4128,
                               d->register4132};
    // An output of 8 to 15 bytes gets the first two words; the two register copies need the full
    // 16.
    return AnswerWords(r, words, r.size >= 16 ? 4 : 2);
}

NTSTATUS SetBinning(DeviceContext* d, const Request& r, uint32_t pin) {
    if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
    bool read = false;
    const uint32_t caps = BinningCaps(d, &read);
    const uint32_t x = r.DataHalf(4), y = r.DataHalf(6), largest = caps & 0xFF;
    // The low byte is the largest factor. With 0x80000004, 2 x 2 is accepted, 2 x 1 is refused by
    // the equality bit and 8 x 8 by the limit; 0 is refused in either direction.
    const bool sound = x && y && x <= largest && y <= largest && (!(caps & kBinningEqual) || x == y);
    if (!sound) return STATUS_INVALID_PARAMETER;
    // As with the start, only the saved factors change here and the geometry in use stays as it
    // is.
    d->pins[pin].savedBinningX = x;
    d->pins[pin].savedBinningY = y;
    return STATUS_SUCCESS;
}

NTSTATUS GetTap(DeviceContext* d, const Request& r, uint32_t pin) {
    NTSTATUS status;
    if (!FixedRoom(r, 8, &status)) return status;
    // A pin without a current range has no known pixel format yet, so it is read from the camera
    // before it is reported.
    if (!d->currentRanges[pin]) ReadPinFormat(d, pin);
    const uint32_t words[4] = {d->videoFormatCaps, d->pixelFormat[pin], d->tapConfiguration[pin], d->tapConfigMask};
    // Gives as many whole words as fit, four at most; 12 bytes get the first three.
    return AnswerWords(r, words, std::min<uint32_t>(r.size, 16) / 4);
}

NTSTATUS SetTap(DeviceContext* d, const Request& r, uint32_t pin) {
    // The tap setting cannot change under an open stream.
    if (d->streams[pin]) return STATUS_DEVICE_BUSY;
    if (r.size < 12) return STATUS_BUFFER_TOO_SMALL;
    const uint32_t tap = r.DataWord(8);
    // The mask has one bit for each allowed setting: 0x6 permits 1 and 2. The limit of 32 is
    // tested first, because shifting a 32-bit value that far is undefined.
    if (!(d->videoFormatCaps & kFormatHasTaps) || tap >= 32 || !(d->tapConfigMask >> tap & 1))
        return STATUS_NOT_SUPPORTED;
    const uint16_t reg = pin == 0 ? 0x1068 : 0x4068;
    NTSTATUS status = WriteRegister(d, reg, tap);
    // The setting is read back, so the context holds what the camera took and not what was asked
    // for. On failure the old value stays.
    uint32_t back = 0;
    if (NT_SUCCESS(status)) status = ReadRegister(d, reg, &back);
    if (NT_SUCCESS(status)) d->tapConfiguration[pin] = back;
    return status;
}

// --- streams ---

NTSTATUS Restart(DeviceContext* d, const Request& r) {
    if (r.size < 4) return STATUS_BUFFER_TOO_SMALL;
    // 1 restarts the stream of the pin named in the second word, 0 restarts the whole camera.
    const uint32_t what = r.DataWord(0);
    if (what == 1) {
        if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
        StreamContext* s = PinStream(d, r.DataWord(4));
        if (!s || !s->streaming) return STATUS_NOT_SUPPORTED;
        // Both calls act on a stream that stays open; the client does not have to open the pin
        // again.
        StopStreaming(d, s, true);
        return StartStreaming(d, s, true);
    }
    if (what != 0) return STATUS_NOT_SUPPORTED;
    // The steps below drop the current ranges and the binning of both pins, which an open stream
    // still depends on.
    if (AnyStreamOpen(d)) return STATUS_UNSUCCESSFUL;
    NTSTATUS status = WriteRegister(d, 0, 0xFFFFFFFF);
    // From here on the driver's copies of the camera state go back to their starting values. This
    // happens even if the register write failed, and its status is what the client gets.
    d->currentRanges[0] = d->currentRanges[1] = nullptr;
    d->tapConfiguration[0] = d->tapConfiguration[1] = 0;
    // A factor of 1 means no binning; the saved factors are reset too, so an earlier request does
    // not return with the next mode.
    for (PinGeometry& g : d->pins) g.binningX = g.binningY = g.savedBinningX = g.savedBinningY = 1;
    ForgetRateTable(d);
    LoadSensorTable(d);
    for (auto& exposure : d->pinExposure) exposure = {kResetExposure, kRecordExists};
    ResetOldModelProperties(d);
    return status;
}

// Waits (without the device mutex) until the stream holds the reads it
// needs; stop, close and removal end the wait.
NTSTATUS WaitForReads(DeviceContext* d, const Request& r, uint32_t pin) {
    if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
    StreamContext* s = PinStream(d, pin);
    // The still pin needs a read if it is streaming and none is queued; the video pin if it is
    // paused or running with fewer reads than it needs to start. The lambda dereferences the
    // stream, so the null test has to come first below.
    auto needed = [&] {
        if (pin == 1) return s->streaming.load() && s->queuedReads.load() == 0;
        const int32_t state = s->state;
        return (state == KSSTATE_PAUSE || state == KSSTATE_RUN) &&
               s->queuedReads.load() < int32_t(ReadsNeededToStart(s));
    };
    if (!s || !needed()) return STATUS_SUCCESS;
    const int32_t microseconds = int32_t(r.DataWord(4));
    // A negative time waits without limit. Others are turned from microseconds into 100 ns units:
    // 2000 becomes 20000.
    const Timeout timeout = microseconds < 0 ? kInfinite : Timeout(Ticks(microseconds) * 10);
    // Only the first waiter resets the event and the ended flag. A later one doing so could wipe
    // out a signal that the earlier waiters have not seen yet.
    if (s->readWaiters.fetch_add(1) == 0) {
        s->readWaitEnded = false;
        s->readsQueuedEvent.Reset();
    }
    // The flag goes up before the condition is tested again. In the other order, a read arriving
    // between test and flag would signal nobody and the wait could run its full time.
    s->waitingForReads = true;
    if (!needed()) s->readsQueuedEvent.Set();  // a read came meanwhile
    // The waiter count is already raised, and EndReadWaits relies on it to see that there is
    // somebody to wake.
    d->deviceMutex.Release();
    NTSTATUS status = Wait(s->readsQueuedEvent, timeout);
    // Copied while this waiter still counts; once the count is given back the stream may be gone.
    const bool ended = s->readWaitEnded.load();
    if (s->readWaiters.load() == 1) s->waitingForReads = false;
    // The last touch of the stream: a close may free it from here on.
    if (s->readWaiters.fetch_sub(1) == 1) d->readWaitersGone.Set();
    // The caller holds the mutex and expects to hold it again on return, however the wait ended.
    Wait(d->deviceMutex, kInfinite);
    // Being woken by EndReadWaits looks like success to the wait itself, so the flag turns it into
    // a cancellation. A timeout keeps its own status.
    if (status == STATUS_SUCCESS && ended) status = STATUS_CANCELLED;
    return status;
}

// --- lookup tables ---

NTSTATUS KeepLut(DeviceContext* d, const uint8_t* data, uint32_t length) {
    uint8_t* copy = nullptr;
    // The copy is made before the old table is released, so a failed allocation leaves the old one
    // in place. A length of 0 just clears it.
    if (length) {
        copy = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, length, kPoolTag));
        if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
        std::memcpy(copy, data, length);
    }
    if (d->lut8) FreePool(d->lut8);
    d->lut8 = copy;
    d->lut8Length = length;
    return STATUS_SUCCESS;
}

NTSTATUS GetLut(DeviceContext* d, const Request& r) {
    NTSTATUS status;
    // Serves both table ids. With nothing kept, it succeeds with 0 bytes and does not report a
    // needed size.
    if (!d->lut8Length) return STATUS_SUCCESS;
    if (!FixedRoom(r, d->lut8Length, &status)) return status;
    std::memcpy(r.data, d->lut8, d->lut8Length);
    r.Answer(d->lut8Length);
    return STATUS_SUCCESS;
}

NTSTATUS SetLut8(DeviceContext* d, const Request& r) {
    if (r.size == 0) return STATUS_BUFFER_TOO_SMALL;
    // The camera gets at most 256 bytes, but all of the client's data is kept, so a get returns
    // exactly what was set.
    NTSTATUS status = WriteLookupTable(d, 0, r.data, std::min<uint32_t>(r.size, 256));
    if (NT_SUCCESS(status)) status = KeepLut(d, r.data, r.size);
    return status;
}

NTSTATUS SetLut16(DeviceContext* d, const Request& r) {
    if (r.size == 0) return STATUS_BUFFER_TOO_SMALL;
    // A first byte of 0xFC marks a table with a header: byte 1 is the header length, the header
    // starts at offset 4 and the table follows. With 1000 bytes and a length of 16, bytes 4 to 19
    // are the header and the 980 bytes from 20 on the table. The last test demands at least one
    // table byte; other data is written as a plain table.
    if (r.data[0] == 0xFC && r.size > 4 && r.data[1] + 4u < r.size) {
        const uint32_t header = r.data[1];
        NTSTATUS status = WriteLookupTable(d, 2, r.data + 4 + header, r.size - 4 - header);
        // Only the header is kept for GetLut, and only after the camera took the table.
        if (NT_SUCCESS(status)) status = KeepLut(d, r.data + 4, header);
        return status;
    }
    return WriteLookupTable(d, 2, r.data, r.size);
}

NTSTATUS LutBankRegister(const Request& r, uint16_t* reg) {
    uint32_t bank = 0;
    // Only a property of exactly this size names a bank; any other size means bank 0. Banks lie 16
    // bytes apart, so bank 3 is at 0x4F30.
    if (r.propertySize == sizeof(LutBankProperty)) {
        bank = r.PropertyWord(24);
        if (bank > 7) return STATUS_INVALID_PARAMETER;
    }
    *reg = uint16_t(kRegisterLutBank + 16 * bank);
    return STATUS_SUCCESS;
}

// --- identity and bus ---

NTSTATUS GetIdentity(DeviceContext* d, const Request& r) {
    NTSTATUS status;
    if (!FixedRoom(r, 16, &status)) return status;
    // An id of 0 means that it is not known yet, so it is looked up on first use.
    if (d->modelId == 0) ReadModelOverride(d);
    // Stays 0 if the register cannot be read; the identity is still answered.
    uint32_t revision = 0;
    ReadRegister(d, 12, &revision);
    const uint32_t words[4] = {d->modelId, ReadSerialNumber(d), revision, kDriverVersionWord};
    return AnswerWords(r, words, 4);
}

NTSTATUS GetBusInfo(DeviceContext* d, const Request& r) {
    NTSTATUS status;
    if (!FixedRoom(r, 8, &status)) return status;
    uint32_t kind = 1;
    const uint8_t* device = d->deviceDescriptor;
    uint32_t reg4 = 0;
    // Byte 7 of the device descriptor is the packet size of the control endpoint. SuperSpeed
    // devices give it as a power of two, so 9 stands for 512 bytes. Failing that, a register value
    // other than 0 gives kind 2, and everything else remains kind 1.
    if (device && device[7] == 9) kind = 3;
    else if (NT_SUCCESS(ReadRegister(d, 4, &reg4)) && reg4 != 0) kind = 2;
    // The USB version is stored low byte first: 0x10, 0x02 gives 0x0210, the value from which the
    // third word becomes 3 instead of 2.
    const uint32_t bcdUsb = device ? uint32_t(device[2] | device[3] << 8) : 0;
    // The last word is a bit mask: 1 for use of the registry, 2 for a pipe shared by both pins, so
    // 3 means both.
    const uint32_t words[4] = {d->triggerCaps, kind, 2u + (bcdUsb >= 0x0210 ? 1u : 0u),
                               (d->useRegistry ? 1u : 0u) + (SharedPipe(d) ? 2u : 0u)};
    return AnswerWords(r, words, r.size >= 16 ? 4 : 2);
}

NTSTATUS GetDeviceStatus(DeviceContext* d, uint16_t* value) {
    // The request block belongs to this function and is released after SubmitUrb on success and
    // failure alike.
    usb::Urb* urb = NewUrb(sizeof(usb::URB_CONTROL_GET_STATUS_REQUEST), usb::URB_FUNCTION_GET_STATUS_FROM_DEVICE);
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    *value = 0;
    urb->UrbControlGetStatusRequest.TransferBuffer = value;
    // The standard device status is always two bytes long.
    urb->UrbControlGetStatusRequest.TransferBufferLength = 2;
    NTSTATUS status = SubmitUrb(d, urb);
    FreePool(urb);
    return status;
}

NTSTATUS GetChipSerial(DeviceContext* d, const Request& r) {
    NTSTATUS status;
    if (!FixedRoom(r, 16, &status)) return status;
    if (GetRecordMapKind(d) < 0) return STATUS_NOT_SUPPORTED;
    uint8_t bytes[2] = {};
    status = BusReadMemory(d, 162, bytes, 2, 5);
    if (!NT_SUCCESS(status)) return status;
    // The two bytes form a little-endian number: 0x34, 0x12 gives 0x1234. It is answered in the
    // second word, the others are 0.
    const uint32_t words[4] = {0, uint32_t(bytes[0] | bytes[1] << 8), 0, 0};
    return AnswerWords(r, words, 4);
}

// --- correction and camera memory ---

uint32_t AvailableCorrection(DeviceContext* d) {
    // Tells which corrections the loaded camera records allow. Record 9 sets two bits, so on its
    // own it gives 0x8040.
    uint32_t bits = 0;
    if (d->record7.data) bits |= 0x1000;
    if (d->record5.data) bits |= 0x4000;
    if (d->record1.data || d->record9.data) bits |= 0x8000;
    if (d->record9.data) bits |= 0x40;
    return bits;
}

NTSTATUS GetCorrection(DeviceContext* d, const Request& r) {
    if (r.size < 4) return STATUS_BUFFER_TOO_SMALL;
    uint32_t words[6];
    NTSTATUS status = ReadRegisterBlock(d, RecordRegister(kCorrectionRecord), words, 16);
    if (!NT_SUCCESS(status)) return status;
    // Corrections done by the driver are not in the camera's register, so their flags are merged
    // into its control word.
    words[0] |= d->correctionFlags & AvailableCorrection(d);
    words[4] = uint32_t(d->propertyDefaults[kCorrectionRecord]);
    words[5] = uint32_t(d->propertyDefaults[kCorrectionRecord] >> 32);
    return AnswerWords(r, words, r.size == 24 ? 6 : 4);
}

NTSTATUS SetCorrection(DeviceContext* d, const Request& r) {
    if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
    // Keeps only flags whose data is loaded: 0x5000 with nothing but record 7 present becomes
    // 0x1000. This holds whether or not the camera has a correction record itself.
    d->correctionFlags = r.DataWord(0) & AvailableCorrection(d);
    uint32_t control = 0;
    NTSTATUS status = ReadRegister(d, RecordRegister(kCorrectionRecord), &control);
    // A camera without the record is no error; the driver's flags are then all that changes.
    if (NT_SUCCESS(status) && (control & kRecordExists)) {
        const uint32_t pair[2] = {r.DataWord(0), r.DataWord(4)};
        status = WriteRegisterBlock(d, RecordRegister(kCorrectionRecord), pair, sizeof pair);
    }
    return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

NTSTATUS GetMemory(DeviceContext* d, const Request& r) {
    if (r.propertySize < sizeof(CameraMemoryProperty)) return STATUS_INVALID_PARAMETER;
    if (r.PropertyWord(24) != 1) return STATUS_NOT_SUPPORTED;
    // Camera memory is left alone while a stream is open, for reading as well as for writing and
    // erasing.
    if (AnyStreamOpen(d)) return STATUS_DEVICE_BUSY;
    const uint32_t address = r.PropertyWord(28), length = r.PropertyWord(32);
    // There is no size query here: the output must be exactly as long as the property says.
    if (r.size != length) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = ReadCameraMemory(d, address, r.data, length);
    if (NT_SUCCESS(status)) r.Answer(length);
    return status;
}

NTSTATUS SetMemory(DeviceContext* d, const Request& r) {
    if (r.size < 32) return STATUS_BUFFER_TOO_SMALL;
    // The data starts with a 32-byte header holding operation, address and length. Operation 1
    // writes the bytes that follow it, operation 2 erases.
    const uint32_t operation = r.DataWord(0), address = r.DataWord(4), length = r.DataWord(8);
    if (operation != 1 && operation != 2) return STATUS_NOT_SUPPORTED;
    // Summed in 64 bits, since a length of 0xFFFFFFF0 plus 32 would wrap to 16 and pass for a
    // short request.
    if (operation == 1 && uint64_t(r.size) != 32 + uint64_t(length)) return STATUS_INVALID_PARAMETER;
    if (AnyStreamOpen(d)) return STATUS_DEVICE_BUSY;
    if (operation == 1) return WriteCameraMemory(d, address, r.data + 32, length);
    return EraseCameraMemory(d, address, length);
}

// --- the record set ---

NTSTATUS GetRecordProperty(DeviceContext* d, const Request& r) {
    using namespace recordid;
    NTSTATUS status;
    // Ids with their own handling come first, then the old model ids, and what remains is read as
    // a plain camera record.
    switch (r.id) {
        case kVideoStart: return GetStart(d, r, 0);
        // The still ids need a second pin; with one pin they are refused before any per-pin state
        // is used.
        case kStillStart: return TwoPins(d) ? GetStart(d, r, 1) : STATUS_NOT_SUPPORTED;
        case kStillExposure: return GetExposure(d, r, true);
        case kVideoExposure: return GetExposure(d, r, false);
        case kIdentity: return GetIdentity(d, r);
        case kVideoBinning: return GetBinning(d, r, 0);
        case kStillBinning: return TwoPins(d) ? GetBinning(d, r, 1) : STATUS_NOT_SUPPORTED;
        case kBusInfo: return GetBusInfo(d, r);
        case kLut8:
        case kLut16: return GetLut(d, r);
        case kCameraEvents: {
            if (!FixedRoom(r, 8, &status)) return status;
            const uint32_t words[2] = {0, d->enabledCameraEvents};
            return AnswerWords(r, words, 2);
        }
        case kCorrection: return GetCorrection(d, r);
        case kCameraMemory: return GetMemory(d, r);
        case kSensorBits: {
            if (!FixedRoom(r, 16, &status)) return status;
            uint32_t bits = 0;
            status = ReadRegister(d, kRegisterSensorBits, &bits);
            if (!NT_SUCCESS(status)) return status;
            std::memcpy(r.data + 8, &bits, 4);
            r.Answer(16);
            return STATUS_SUCCESS;
        }
        case kLutBank: {
            if (!FixedRoom(r, 16, &status)) return status;
            uint16_t reg = 0;
            status = LutBankRegister(r, &reg);
            // Read straight into the client's buffer, which FixedRoom has found large enough; the
            // byte count is set only on success.
            if (NT_SUCCESS(status)) status = ReadRegisterBlock(d, reg, r.data, 16);
            if (NT_SUCCESS(status)) r.Answer(16);
            return status;
        }
        case kTriggerBlock:
            if (!FixedRoom(r, 20, &status)) return status;
            status = ReadRegisterBlock(d, kRegisterTriggerBlock, r.data, 20);
            if (NT_SUCCESS(status)) r.Answer(20);
            return status;
        case kChipSerial: return GetChipSerial(d, r);
        case kVideoTap: return GetTap(d, r, 0);
        case kStillTap: return TwoPins(d) ? GetTap(d, r, 1) : STATUS_NOT_SUPPORTED;
        case kUsbStatus: {
            if (!FixedRoom(r, 16, &status)) return status;
            uint16_t usbStatus = 0;
            status = GetDeviceStatus(d, &usbStatus);
            if (!NT_SUCCESS(status)) return status;
            const uint32_t words[4] = {usbStatus, 0, 0, 0};
            return AnswerWords(r, words, 4);
        }
        case kRateControl: {
            if (!FixedRoom(r, 4, &status)) return status;
            status = ReadRegisterBlock(d, kRegisterRateControl, r.data, 4);
            if (NT_SUCCESS(status)) r.Answer(4);
            return status;
        }
        case kRestart:
        case kStillWaitRead:
        case kVideoWaitReads:
        // These ids can only be set. They are refused by name so that they do not reach the record
        // lookup below.
        case kClearPin: return STATUS_NOT_SUPPORTED;
        default: break;
    }
    if (OldModelId(r.id)) return GetOldModelRecord(d, r);
    const int32_t record = PropertyRecordIndex(PropertySetKind::Private, r.id);
    if (record < 0) return STATUS_NOT_SUPPORTED;
    return GetRecord(d, r, uint32_t(record));
}

NTSTATUS SetRecordProperty(DeviceContext* d, const Request& r) {
    using namespace recordid;
    // Mirrors GetRecordProperty: special ids, then old model ids, then plain records. Each branch
    // checks its own data size before it uses the data.
    switch (r.id) {
        case kVideoStart: return SetStart(d, r, 0);
        case kStillStart: return TwoPins(d) ? SetStart(d, r, 1) : STATUS_NOT_SUPPORTED;
        case kStillExposure: return SetExposure(d, r, true);
        case kVideoExposure: return SetExposure(d, r, false);
        case kRestart: return Restart(d, r);
        case kVideoBinning: return SetBinning(d, r, 0);
        case kStillBinning: return TwoPins(d) ? SetBinning(d, r, 1) : STATUS_NOT_SUPPORTED;
        case kLut8: return SetLut8(d, r);
        case kLut16: return SetLut16(d, r);
        case kStillWaitRead: return WaitForReads(d, r, 1);
        case kVideoWaitReads: return WaitForReads(d, r, 0);
        case kCameraEvents:
            if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
            return SetCameraEvents(d, r.DataWord(0), r.DataWord(4));
        case kCorrection: return SetCorrection(d, r);
        case kCameraMemory: return SetMemory(d, r);
        case kLutBank: {
            // A bank is written whole, so exactly 16 bytes are accepted.
            if (r.size > 16) return STATUS_INVALID_PARAMETER;
            if (r.size < 16) return STATUS_BUFFER_TOO_SMALL;
            uint16_t reg = 0;
            NTSTATUS status = LutBankRegister(r, &reg);
            return NT_SUCCESS(status) ? WriteRegisterBlock(d, reg, r.data, 16) : status;
        }
        case kTriggerBlock:
            if (r.size < 20) return STATUS_BUFFER_TOO_SMALL;
            return WriteRegisterBlock(d, kRegisterTriggerBlock, r.data, 20);
        case kClearPin:
            if (r.size < 4) return STATUS_BUFFER_TOO_SMALL;
            // The pin must exist on this camera, and only 0 and 1 have a register here.
            if (r.DataWord(0) >= d->streamCount || r.DataWord(0) > 1) return STATUS_INVALID_PARAMETER;
            return WriteRegister(d, r.DataWord(0) == 0 ? 0x1064 : 0x4064, 0);
        case kVideoTap: return SetTap(d, r, 0);
        case kStillTap: return TwoPins(d) ? SetTap(d, r, 1) : STATUS_NOT_SUPPORTED;
        case kRateControl: {
            if (r.size < 4) return STATUS_BUFFER_TOO_SMALL;
            NTSTATUS status = WriteRegister(d, kRegisterRateControl, r.DataWord(0));
            // The rate table depends on this register, so it is dropped once the new value is in
            // the camera.
            if (NT_SUCCESS(status)) ForgetRateTable(d);
            return status;
        }
        case kIdentity:
        case kBusInfo:
        case kChipSerial:
        // These ids can only be read, and are refused here before the record lookup.
        case kUsbStatus: return STATUS_NOT_SUPPORTED;
        default: break;
    }
    if (OldModelId(r.id)) {
        if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
        return SetOldModelProperty(d, r.id, r.DataWord(0), r.DataWord(4));
    }
    const int32_t record = PropertyRecordIndex(PropertySetKind::Private, r.id);
    if (record < 0) return STATUS_NOT_SUPPORTED;
    // These settings make the rate table stale. It is dropped before the write, so it is gone even
    // if the write fails.
    if (r.id == 29 || (r.id >= 60 && r.id <= 62)) ForgetRateTable(d);
    return SetRecord(d, r, uint32_t(record));
}

// --- the access set ---

// The built-in data blocks of camera models: one record of kind 1 for
// product 0x57 (its 60 bytes are the model's own, kept zero here).
constexpr uint16_t kBlockProduct = 0x57;
constexpr uint8_t kModelDataBlock[72] = {1, 0, 0, 0, 60, 0, 0, 0};

NTSTATUS GetModelBlock(DeviceContext* d, const Request& r) {
    const uint8_t* device = d->deviceDescriptor;
    // Bytes 10 and 11 of the device descriptor are the product id, low byte first. Without a
    // descriptor the product is unknown and nothing is found.
    if (!device || uint16_t(device[10] | device[11] << 8) != kBlockProduct) return STATUS_NOT_FOUND;
    // Holds the room in the output on the way in and the resulting length on the way out; Finish
    // clears the count again for failures other than a size query.
    uint32_t length = r.size;
    NTSTATUS status = FindTaggedBlock(r.data, &length, r.PropertyWord(24), sizeof kModelDataBlock, kModelDataBlock);
    r.Answer(length);
    return status;
}

NTSTATUS GetBlob(DeviceContext* d, const Request& r) {
    for (ClientBlob* b = d->blobList; b; b = b->next) {
        // Blobs are found by the 16-byte key that follows the property header; the first equal key
        // wins.
        if (std::memcmp(b->key, r.property + 24, 16) != 0) continue;
        NTSTATUS status;
        if (!FixedRoom(r, b->length, &status)) return status;
        std::memcpy(r.data, b->data, b->length);
        r.Answer(b->length);
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_FOUND;
}

NTSTATUS GetStatistics(DeviceContext* d, const Request& r) {
    const uint32_t index = r.PropertyWord(24);
    const int32_t pipe = index == 0 ? d->videoPipe : d->stillPipe;
    // A pipe below 0 means that the pin has none. The pipe picked above for an index over 1 is
    // never used, because the index is refused here.
    if (r.propertySize < sizeof(AccessStatisticsProperty) || index > 1 || index >= d->streamCount || pipe < 0)
        return STATUS_INVALID_PARAMETER;
    if (r.size == 0) {
        r.Answer(sizeof(StreamStatistics));
        return STATUS_BUFFER_OVERFLOW;
    }
    // Two layouts are served: a short one of 32 bytes and the whole StreamStatistics. A size in
    // between gets the short one.
    if (r.size < 32) return STATUS_BUFFER_TOO_SMALL;
    std::memset(r.data, 0, r.size);
    StreamStatistics st{};
    st.streamIndex = index;
    StreamContext* s = PinStream(d, index);
    // A closed pin has no counters, so only the stream index is filled in and the rest stays zero.
    if (!s) {
        std::memcpy(r.data, &st, 4);
        return STATUS_SUCCESS;
    }
    const bool wide = r.size >= sizeof(StreamStatistics);
    st.framesDelivered = uint32_t(s->framesDelivered.load());
    st.dropSnapshot = uint32_t(s->dropSnapshot.load());
    st.framesDropped = s->framesDropped.load();
    // This field depends on the layout: the long form reports transfers out of order, the short
    // form short transfers.
    st.shortTransfers = wide ? s->outOfOrder.load() : s->shortTransfers.load();
    st.transactionErrors = s->transactionErrors.load();
    st.babbleErrors = s->babbleErrors.load();
    st.otherErrors = s->otherErrors.load();
    if (wide) {
        st.queuedReads = uint32_t(s->queuedReads.load());
        // The pending count is guarded by this lock and not atomic like the others; the guard lets
        // go at the end of the block.
        SpinLockGuard pending(s->pendingLock);
        st.transfersInFlight = s->pendingCount;
    }
    const uint32_t bytes = wide ? sizeof st : 32;
    std::memcpy(r.data, &st, bytes);
    r.Answer(bytes);
    return STATUS_SUCCESS;
}

NTSTATUS GetDescriptorProperty(DeviceContext* d, const Request& r) {
    if (r.PropertyWord(24) != 2) return STATUS_NOT_SUPPORTED;
    // Read whole first: an output too small for the descriptor gets nothing.
    constexpr uint32_t kRoom = 0xFFFF;
    auto* buffer = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, kRoom, kPoolTag));
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    uint32_t length = kRoom;
    NTSTATUS status = GetDescriptor(d, r.property[29], r.property[28], r.PropertyHalf(30), &length, buffer);
    // The descriptor's length is only known now, so the size query and the room check come after
    // the read. FixedRoom replaces the status if it refuses.
    if (NT_SUCCESS(status) && FixedRoom(r, length, &status)) {
        std::memcpy(r.data, buffer, length);
        r.Answer(length);
    }
    // Reached on success and on failure, so the buffer is released in both cases.
    FreePool(buffer);
    return status;
}

NTSTATUS Reinitialise(DeviceContext* d, const Request& r) {
    if (r.PropertyWord(24) != 0) return STATUS_NOT_SUPPORTED;
    NTSTATUS status = UploadFirmware(d);
    if (!NT_SUCCESS(status)) return status;
    // The revision is read only if it is still unknown; a failure here does not stop the rest.
    if (d->cameraRevision == 0) ReadRegister(d, 12, &d->cameraRevision);
    // The old model properties are reset even if the sensor table fails to load, and the status of
    // that load is returned.
    status = LoadSensorTable(d);
    ResetOldModelProperties(d);
    return status;
}

NTSTATUS ReloadRecords(DeviceContext* d, const Request& r) {
    if ((r.PropertyWord(24) & 0xFF) != 0) return STATUS_INVALID_PARAMETER;
    // The defect correction reads the records while a stream runs.
    if (AnyStreamOpen(d)) return STATUS_DEVICE_BUSY;
    // The old records are released before loading, so a failed load does not bring them back.
    FreeCameraRecords(d);
    return LoadCameraRecords(d);
}

NTSTATUS GetAccessProperty(DeviceContext* d, const Request& r) {
    using namespace accessid;
    NTSTATUS status;
    switch (r.id) {
        case kBus:
        case kVendor: {
            const bool bus = r.id == kBus;
            // The vendor request has one more 16-bit field ahead of the length than the bus
            // request, which moves the length from 28 to 30.
            const uint16_t length = r.PropertyHalf(bus ? 28 : 30);
            if (!FixedRoom(r, length, &status)) return status;
            status = bus ? BusRead(d, r.PropertyHalf(24), r.PropertyHalf(26), length, r.data)
                         : VendorRead(d, r.property[24], r.PropertyHalf(26), r.PropertyHalf(28), length, r.data);
            if (NT_SUCCESS(status)) r.Answer(length);
            return status;
        }
        case kCameraRecord: {
            if (!d->recordArea) return STATUS_NOT_FOUND;
            uint32_t length = r.size;
            status = CopyCameraRecord(d, r.data, &length, uint8_t(r.PropertyWord(24)));
            r.Answer(length);
            return status;
        }
        case kStatistics: return GetStatistics(d, r);
        case kClients: {
            if (r.size < 8) return STATUS_BUFFER_TOO_SMALL;
            // The second word counts opens, the first counts registered clients by walking their
            // list.
            uint32_t words[2] = {0, uint32_t(d->openCount.load())};
            for (ClientNode* n = d->clients; n; n = n->next) ++words[0];
            return AnswerWords(r, words, 2);
        }
        case kModelBlock: return GetModelBlock(d, r);
        case kClientBlob: return GetBlob(d, r);
        case kDescriptor: return GetDescriptorProperty(d, r);
        case kMemoryLayout: {
            if (!(d->featureFlags & 4)) return STATUS_NOT_SUPPORTED;
            uint32_t length = 0;
            status = GetCameraMemoryLayout(d, r.data, r.size, &length);
            // The length is also passed on for an overflow, so that the client learns the size it
            // needs.
            if (status == STATUS_BUFFER_OVERFLOW || NT_SUCCESS(status)) r.Answer(length);
            return status;
        }
        case kPage:
            if (!FixedRoom(r, kRegisterPageBytes, &status)) return status;
            status = ReadRegisterPage(d, uint16_t(r.PropertyWord(24)), r.data);
            if (NT_SUCCESS(status)) r.Answer(kRegisterPageBytes);
            return status;
        default: return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS SetAccessProperty(DeviceContext* d, const Request& r) {
    using namespace accessid;
    switch (r.id) {
        case kBus:
        case kVendor: {
            const bool bus = r.id == kBus;
            const uint16_t length = r.PropertyHalf(bus ? 28 : 30);
            // 32 bytes are the property header and the 8 bytes of fields after it. Data longer
            // than the stated length is accepted, and only that length is passed on.
            if (r.propertySize < 32 || r.size < length) return STATUS_BUFFER_TOO_SMALL;
            return bus ? BusWrite(d, r.PropertyHalf(24), r.PropertyHalf(26), length, r.data)
                       : VendorWrite(d, r.property[24], r.PropertyHalf(26), r.PropertyHalf(28), length, r.data);
        }
        case kCameraRecord: return ReloadRecords(d, r);
        // Every failure to add a client is reported as lack of memory, whatever the cause was.
        case kClients: return NT_SUCCESS(AddClient(d, r.srb->FileObject)) ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        case kClientBlob:
            if (r.propertySize < sizeof(AccessBlobProperty)) return STATUS_INVALID_PARAMETER;
            return StoreClientBlob(d, r.data, r.size, r.property + 24);
        case kDescriptor: return Reinitialise(d, r);
        default: return STATUS_NOT_SUPPORTED;
    }
}

// A successful set reports its data size; a failed one nothing.
NTSTATUS Finish(const Request& r, NTSTATUS status, bool set) {
    // For a get the count is left as the handler set it, except on failure, where it becomes 0
    // unless it carries the size for STATUS_BUFFER_OVERFLOW.
    if (set) r.Answer(NT_SUCCESS(status) ? r.size : 0);
    else if (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW) r.Answer(0);
    r.srb->Status = status;
    return status;
}

// The record set's items, in table order: (first id, last id, presence).
enum class Presence { Always, Record, TwoPins, Record21, Lut0, Lut1, Lut2, EventPipe, Feature };
// One row stands for every id from first to last, both included, under the same presence rule.
struct ItemRow {
    uint32_t first, last;
    Presence presence;
    bool get, set;
    uint32_t bit = 0;  // of lutCaps or featureFlags
};
// The items are reported in this order, which is not numeric. An id with a handler but no row here
// is not offered, so a new id needs an entry as well.
const ItemRow kRecordItems[] = {
    {31, 31, Presence::Always, true, true},    {0, 6, Presence::Record, true, true},
    {7, 7, Presence::Always, true, true},      {8, 8, Presence::TwoPins, true, true},
    {9, 9, Presence::Always, true, true},      {10, 10, Presence::Record21, true, true},
    {11, 15, Presence::Record, true, true},    {21, 30, Presence::Record, true, true},
    {16, 16, Presence::Always, false, true},   {17, 17, Presence::Always, true, false},
    {89, 89, Presence::Always, true, false},   {100, 100, Presence::Always, true, false},
    {20, 20, Presence::Always, true, false},   {57, 57, Presence::Always, true, false},
    {18, 18, Presence::Always, true, true},    {19, 19, Presence::TwoPins, true, true},
    {91, 91, Presence::Always, true, true},    {92, 92, Presence::TwoPins, true, true},
    {33, 36, Presence::Record, true, true},    {39, 39, Presence::Record, true, true},
    {72, 74, Presence::Record, true, true},    {40, 40, Presence::Always, true, true},
    {41, 50, Presence::Record, true, true},    {52, 53, Presence::Record, true, true},
    {90, 90, Presence::Record, true, true},    {54, 56, Presence::Record, true, true},
    {58, 62, Presence::Record, true, true},    {64, 67, Presence::Record, true, true},
    {75, 75, Presence::Record, true, true},    {77, 79, Presence::Record, true, true},
    {81, 81, Presence::Record, true, true},    {88, 88, Presence::Record, true, true},
    {96, 97, Presence::Record, true, true},    {108, 110, Presence::Record, true, true},
    {32, 32, Presence::Lut0, true, true},      {63, 63, Presence::Lut1, true, true},
    {68, 68, Presence::Lut2, true, true},      {38, 38, Presence::EventPipe, true, true},
    {69, 69, Presence::Always, false, true},   {37, 37, Presence::TwoPins, false, true},
    {51, 51, Presence::Feature, true, true, 2}, {70, 70, Presence::Feature, true, true, 3},
    {71, 71, Presence::Feature, false, true, 4}, {111, 111, Presence::Feature, true, true, 10},
};

bool Present(DeviceContext* d, const ItemRow& row, uint32_t id) {
    switch (row.presence) {
        case Presence::Always: return true;
        case Presence::Record:
            return RecordExists(d, uint32_t(std::max(0, PropertyRecordIndex(PropertySetKind::Private, id))));
        case Presence::TwoPins: return TwoPins(d);
        // Id 10 depends on record 21 directly, not on a lookup of its own id.
        case Presence::Record21: return RecordExists(d, 21);
        case Presence::Lut0: return d->lutCaps & 1;
        case Presence::Lut1: return d->lutCaps & 2;
        case Presence::Lut2: return d->lutCaps & 4;
        case Presence::EventPipe: return d->eventPipe >= 0;
        // Only Feature rows use the bit number: id 51 with bit 2 is offered when featureFlags has
        // 4 set.
        case Presence::Feature: return d->featureFlags >> row.bit & 1;
    }
    return false;
}

// Fixed for all cameras. The third field is the smallest property size, the 24-byte header plus
// the id's own fields: 40 for the blob with its 16-byte key.
const KSPROPERTY_ITEM kAccessItems[] = {
    {accessid::kBus, true, 32, 0, true, nullptr, 0},
    {accessid::kCameraRecord, true, 32, 0, true, nullptr, 0},
    {accessid::kStatistics, true, 56, 0, false, nullptr, 0},
    {accessid::kClients, true, 32, 0, true, nullptr, 0},
    {accessid::kModelBlock, true, 32, 0, false, nullptr, 0},
    {accessid::kVendor, true, 32, 0, true, nullptr, 0},
    {accessid::kClientBlob, true, 40, 0, true, nullptr, 0},
    {accessid::kDescriptor, true, 32, 0, true, nullptr, 0},
    {accessid::kMemoryLayout, true, 24, 0, false, nullptr, 0},
    {accessid::kPage, true, 32, 0, false, nullptr, 0},
};

}  // namespace

// Called without an array it only counts, so the caller can size the array and call again. Both
// calls must see the same capabilities, or the counts differ and the second one may write past the
// array.
uint32_t BuildRecordSetItems(DeviceContext* context, KSPROPERTY_ITEM* items) {
    uint32_t count = 0;
    for (const ItemRow& row : kRecordItems)
        for (uint32_t id = row.first; id <= row.last; ++id) {
            if (!Present(context, row, id)) continue;
            bool set = row.set;
            // Whether a tap can be set depends on the camera, so the row's own flag is overridden
            // for these two ids.
            if (id == recordid::kVideoTap || id == recordid::kStillTap)
                set = (context->videoFormatCaps & kFormatHasTaps) != 0;
            if (items) items[count] = KSPROPERTY_ITEM{id, row.get, sizeof(KSPROPERTY), 0, set, nullptr, 4};
            ++count;
        }
    return count;
}

const KSPROPERTY_ITEM* AccessSetItems(uint32_t* count) {
    *count = uint32_t(std::size(kAccessItems));
    return kAccessItems;
}

// One request through one of the four handlers.
static NTSTATUS Serve(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb,
               NTSTATUS (*handler)(DeviceContext*, const Request&), bool set) {
    // RequestOf clears the byte count before the handler runs, and Finish has the last word on
    // count and status.
    const Request r = RequestOf(srb);
    return Finish(r, handler(context, r), set);
}

NTSTATUS GetPrivateProperty(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    return Serve(context, srb, &GetRecordProperty, false);
}
NTSTATUS SetPrivateProperty(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    return Serve(context, srb, &SetRecordProperty, true);
}
// The access set, served by its own pair of dispatchers.
NTSTATUS GetPrivateProperty2(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    return Serve(context, srb, &GetAccessProperty, false);
}
NTSTATUS SetPrivateProperty2(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    return Serve(context, srb, &SetAccessProperty, true);
}

// Ends the waits in WaitForReads for one pin. The stream must stay alive until those waiters have
// left; the last of them signals readWaitersGone.
void EndReadWaits(DeviceContext* context, uint32_t pin) {
    StreamContext* s = PinStream(context, pin);
    if (!s) return;
    // With nobody waiting the flag and the event stay untouched; the next first waiter resets them
    // anyway.
    if (s->readWaiters.load() == 0) return;
    // Set before the event, because a woken waiter reads the flag right away to tell a
    // cancellation from an arrived read.
    s->readWaitEnded = true;
    s->readsQueuedEvent.Set();
}

}  // namespace mqcam1
