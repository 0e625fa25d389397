/*
 * Keeps a camera's settings in the registry and brings them back into the device context. Under
 * the firm key lies a key per model, and under that either one per serial number or the shared
 * DefaultSettings. LoadUseRegistry sets the context's useRegistry flag, which must be settled
 * before ReadSavedProperties, ReadStreamSettings and SaveSettingsOnce, since they branch on it.
 * The key names are built from modelId and serialNumber, so both must be known first. Stream
 * settings pass through a StreamSettings record in both directions: read, checked and installed on
 * the pins, or gathered from the pins and written.
 */
#include "mqcam1/Settings.h"

#include <cstdio>
#include <cstring>

#include "mqcam1/PixelFormat.h"
#include "Pool.h"
#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;

uint8_t gDriverUseRegistry = 0;

namespace {
// Bit of videoFormatCaps that decides whether TapConfiguration values are read, written and
// honoured.
constexpr uint32_t kTapBit = 1u << 27;

// Owns a registry handle for one scope. A handle still null after a failed open is not closed, so
// early returns need no clean-up.
struct Key {
    HANDLE h = nullptr;
    ~Key() {
        if (h) ZwClose(h);
    }
};

// A failed query leaves the result at 0, which a stored 0 also gives; callers must look at status
// to tell them apart.
uint32_t ReadDword(HANDLE key, const std::string& name, NTSTATUS* status) {
    uint32_t value = 0, length = 0;
    *status = QueryValue(key, name, 4, &value, &length);
    return value;
}

// The stored window: Width, Height, BinX, BinY, StartX, StartY, PixelFormat.
NTSTATUS ReadPin(HANDLE key, uint16_t* fields) {
    // The order must match the seven 16-bit fields starting at videoWidth and stillWidth in
    // StreamSettings, because the array is copied there as one block. WritePin relies on the same
    // order.
    static const char* const names[] = {"Width", "Height", "BinX", "BinY", "StartX", "StartY", "PixelFormat"};
    for (int i = 0; i < 7; ++i) {
        NTSTATUS status;
        fields[i] = static_cast<uint16_t>(ReadDword(key, names[i], &status));
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

// A failed write does not stop the loop. The earliest failure is kept in *first, which may already
// hold one from an earlier call; the return value is only the status of the last write.
NTSTATUS WritePin(HANDLE key, const uint16_t* fields, NTSTATUS* first) {
    static const char* const names[] = {"Width", "Height", "BinX", "BinY", "StartX", "StartY", "PixelFormat"};
    NTSTATUS status = STATUS_SUCCESS;
    for (int i = 0; i < 7; ++i) {
        status = SetDwordValue(key, names[i], fields[i]);
        if (!NT_SUCCESS(status) && NT_SUCCESS(*first)) *first = status;
    }
    return status;
}

uint32_t Factor(uint32_t binning) { return binning & 0xFF; }

// The checks a stored video window passes; none fail for a still window
// whose size is repaired instead.
bool BinningFits(const DeviceContext* c, uint32_t bx, uint32_t by) {
    // The low byte of binningCaps is the largest factor and its top bit demands equal binning on
    // both axes. With 0x80000004, 2x2 passes, while 2x1 and 8x8 fail.
    uint32_t maximum = c->binningCaps & 0xFF;
    if (Factor(bx) == 0 || Factor(by) == 0 || Factor(bx) > maximum || Factor(by) > maximum) return false;
    if ((c->binningCaps & 0x80000000u) && bx != by) return false;
    return true;
}

// A tap whose bit is absent from tapConfigMask becomes 0: with mask 5 (bits 0 and 2), 2 stays 2
// and 1 turns into 0. The remainder keeps the shift below 32, as a wider one is undefined.
uint32_t TapFor(const DeviceContext* c, uint32_t stored) {
    return (c->videoFormatCaps & kTapBit) && (c->tapConfigMask & (1u << (stored % 32))) ? stored : 0;
}

}  // namespace

namespace {
// Every component of the path in turn (each key up to a backslash), then
// the whole path; the first failure ends it.
template <typename Step>
NTSTATUS WalkKeyPath(HANDLE parent, const std::string& path, HANDLE* key, Step step) {
    // A key can only be created under an existing one, so "Settings\Video" is taken as "Settings",
    // then "Settings\Video". Starting at 1 keeps a leading backslash from yielding an empty name.
    // The intermediate handles are closed at once, since each step starts again from parent.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '\\') continue;
        HANDLE part = nullptr;
        NTSTATUS status = step(&part, parent, path.substr(0, i));
        if (!NT_SUCCESS(status)) return status;
        ZwClose(part);
    }
    return step(key, parent, path);
}
}  // namespace

NTSTATUS CreateKeyPath(HANDLE parent, const std::string& path, HANDLE* key) {
    return WalkKeyPath(parent, path, key,
                       [](HANDLE* k, HANDLE p, const std::string& sub) { return ZwCreateKey(k, p, sub); });
}

NTSTATUS OpenKeyPath(HANDLE parent, const std::string& path, HANDLE* key) {
    return WalkKeyPath(parent, path, key, [](HANDLE* k, HANDLE p, const std::string& sub) { return ZwOpenKey(k, p, sub); });
}

// The caller owns the returned handle and closes it. The machine key's handle is closed on return,
// which does not affect the key opened beneath it.
NTSTATUS OpenFirmKey(HANDLE* key) {
    Key machine;
    NTSTATUS status = ZwOpenKey(&machine.h, nullptr, kMachineKey);
    if (!NT_SUCCESS(status)) status = ZwCreateKey(&machine.h, nullptr, kMachineKey);
    if (!NT_SUCCESS(status)) return status;
    return CreateKeyPath(machine.h, kFirmKeyPath, key);
}

std::string DeviceKeyName(const DeviceContext* context) {
    char name[32];
    // Model 0x1A2B with serial 123456789 gives "1A2B\23456789". The remainder holds the serial to
    // eight digits, so serials that differ by a multiple of 100000000 share a key.
    std::snprintf(name, sizeof name, "%04X\\%08u", context->modelId & 0xFFFF, context->serialNumber % 100000000u);
    return name;
}

NTSTATUS OpenDeviceKey(DeviceContext* context, HANDLE* key) {
    Key firm;
    NTSTATUS status = OpenFirmKey(&firm.h);
    if (!NT_SUCCESS(status)) return status;
    return CreateKeyPath(firm.h, DeviceKeyName(context), key);
}

// Opens the model's defaults without creating them, so a model that has none yields a failure
// status, unlike OpenDeviceKey, which creates its path.
NTSTATUS OpenDefaultKey(DeviceContext* context, HANDLE* key) {
    Key firm;
    NTSTATUS status = OpenFirmKey(&firm.h);
    if (!NT_SUCCESS(status)) return status;
    char model[8];
    std::snprintf(model, sizeof model, "%04X", context->modelId & 0xFFFF);
    return OpenKeyPath(firm.h, std::string(model) + "\\DefaultSettings", key);
}

// The registry returns a header and the data in one block, so the value goes through a temporary
// buffer. On success at most size bytes are copied, yet *length reports the full stored length, so
// a caller can detect a cut value. When the block is too small nothing is copied, but *length
// still tells the size needed.
NTSTATUS QueryValue(HANDLE key, const std::string& name, uint32_t size, void* buffer, uint32_t* length) {
    uint32_t bytes = static_cast<uint32_t>(name.size()) + size + 24;
    auto* block = static_cast<uint8_t*>(AllocatePool(PoolType::Paged, bytes, kPoolTag));
    if (!block) {
        if (length) *length = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    uint32_t needed = 0;
    NTSTATUS status = ZwQueryValueKey(key, name, block, bytes, &needed);
    auto* info = reinterpret_cast<KeyValuePartialInformation*>(block);
    if (NT_SUCCESS(status)) {
        uint32_t n = std::min(info->DataLength, size);
        if (n) std::memcpy(buffer, info->Data, n);
        if (length) *length = info->DataLength;
    } else if (status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) {
        // needed counts the header as well; the test keeps the subtraction from wrapping below
        // zero.
        if (length) *length = needed >= kPartialInformationHeader ? needed - kPartialInformationHeader : 0;
    } else if (length) {
        *length = 0;
    }
    FreePool(block);
    return status;
}

NTSTATUS SetDwordValue(HANDLE key, const std::string& name, uint32_t value) {
    return ZwSetValueKey(key, name, REG_DWORD, &value, 4);
}

uint8_t ReadDriverUseRegistry() {
    Key firm;
    uint8_t use = 0;
    if (NT_SUCCESS(OpenFirmKey(&firm.h))) {
        uint32_t value = 0, length = 0;
        // Only the low byte counts, so a stored 256 reads as 0.
        if (NT_SUCCESS(QueryValue(firm.h, "UseRegistry", 4, &value, &length))) use = static_cast<uint8_t>(value);
    }
    return use;
}

// The narrowest setting wins: the driver's value, then the model's, then the serial number's, each
// replacing the former only if it can be read. With driver 1, no model value and serial 0, the
// result is off. Model and serial keys that do not exist are created on the way.
void LoadUseRegistry(DeviceContext* context) {
    uint32_t use = gDriverUseRegistry;
    Key firm;
    if (NT_SUCCESS(OpenFirmKey(&firm.h))) {
        char model[8];
        std::snprintf(model, sizeof model, "%04X", context->modelId & 0xFFFF);
        Key m;
        if (NT_SUCCESS(ZwCreateKey(&m.h, firm.h, model))) {
            uint32_t value = 0, length = 0;
            if (NT_SUCCESS(QueryValue(m.h, "UseRegistry", 4, &value, &length))) use = value & 0xFF;
            char serial[16];
            std::snprintf(serial, sizeof serial, "%08u", context->serialNumber % 100000000u);
            Key s;
            if (NT_SUCCESS(ZwCreateKey(&s.h, m.h, serial)) &&
                NT_SUCCESS(QueryValue(s.h, "UseRegistry", 4, &value, &length)))
                use = value & 0xFF;
        }
    }
    context->useRegistry = use != 0;
}

bool ReadSavedProperties(DeviceContext* context, uint64_t* pairs) {
    Key key;
    NTSTATUS status;
    if (context->useRegistry) {
        Key device;
        status = OpenDeviceKey(context, &device.h);
        if (NT_SUCCESS(status)) status = CreateKeyPath(device.h, "Settings", &key.h);
    } else {
        status = OpenDefaultKey(context, &key.h);
    }
    if (!NT_SUCCESS(status)) return false;
    // Zero-filled first, so a stored value shorter than the buffer leaves the remaining pairs 0.
    // On failure the caller's pairs are untouched; they must have room for kDevicePropertiesBytes.
    uint8_t values[kDevicePropertiesBytes] = {};
    uint32_t length = 0;
    if (!NT_SUCCESS(QueryValue(key.h, "DeviceProperties", sizeof values, values, &length))) return false;
    std::memcpy(pairs, values, sizeof values);
    return true;
}

void LoadLut8(DeviceContext* context) {
    if (!(context->lutCaps & 1)) return;
    // The old table goes before the lookup, so every later failure leaves no table and a length of
    // 0.
    if (context->lut8) FreePool(context->lut8);
    context->lut8 = nullptr;
    context->lut8Length = 0;
    Key key;
    NTSTATUS status;
    if (gDriverUseRegistry) {
        Key device;
        status = OpenDeviceKey(context, &device.h);
        if (NT_SUCCESS(status)) status = CreateKeyPath(device.h, "Settings", &key.h);
    } else {
        status = OpenDefaultKey(context, &key.h);
    }
    if (!NT_SUCCESS(status)) return;
    uint32_t size = 0;
    // Asks with no buffer just to learn the length. The status is not needed: a missing value
    // leaves size at 0.
    QueryValue(key.h, "Lut8", 0, nullptr, &size);
    if (size == 0) return;
    auto* table = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, size, kPoolTag));
    if (!table) return;
    uint32_t length = 0;
    // The value may change between the two queries; a table whose length no longer matches is
    // dropped.
    if (!NT_SUCCESS(QueryValue(key.h, "Lut8", size, table, &length)) || length != size) {
        FreePool(table);
        return;
    }
    context->lut8 = table;
    context->lut8Length = size;
    // Only the first 256 bytes are written to the camera. A shorter table is kept in the context
    // but not sent.
    if (size >= 256) WriteLookupTable(context, 0, table, 256);
}

NTSTATUS ReadStreamSettings(DeviceContext* context, StreamSettings* record) {
    *record = StreamSettings{};
    Key video, still;
    NTSTATUS status;
    if (context->useRegistry) {
        Key device;
        status = OpenDeviceKey(context, &device.h);
        // Creating the keys lets the open succeed for a camera with nothing stored; the first
        // missing value in ReadPin then ends the read with a failure.
        if (NT_SUCCESS(status)) status = CreateKeyPath(device.h, "Settings\\Video", &video.h);
        if (NT_SUCCESS(status)) status = CreateKeyPath(device.h, "Settings\\Still", &still.h);
    } else {
        Key defaults;
        status = OpenDefaultKey(context, &defaults.h);
        if (NT_SUCCESS(status)) status = ZwOpenKey(&video.h, defaults.h, "Video");
        if (NT_SUCCESS(status)) status = ZwOpenKey(&still.h, defaults.h, "Still");
    }
    if (!NT_SUCCESS(status)) return status;
    uint16_t fields[7];
    status = ReadPin(video.h, fields);
    if (!NT_SUCCESS(status)) return status;
    std::memcpy(&record->videoWidth, fields, sizeof fields);
    record->kiloBytesPerSeconds = ReadDword(video.h, "KiloBytesPerSeconds", &status);
    if (!NT_SUCCESS(status)) return status;
    bool taps = (context->videoFormatCaps & kTapBit) != 0;
    if (taps) {
        NTSTATUS tap;
        record->videoTap = ReadDword(video.h, "TapConfiguration", &tap);
        if (!NT_SUCCESS(tap)) record->videoTap = 0;  // a missing video tap is 0
    }
    status = ReadPin(still.h, fields);
    if (!NT_SUCCESS(status)) return status;
    std::memcpy(&record->stillWidth, fields, sizeof fields);
    if (taps) {
        // Unlike the video tap, a still tap that cannot be read fails the whole record.
        record->stillTap = ReadDword(still.h, "TapConfiguration", &status);
        if (!NT_SUCCESS(status)) {
            record->stillTap = 0;
            return status;
        }
    }
    return STATUS_SUCCESS;
}

// All checks come before the first install, so a failure leaves pins, formats, taps and rates as
// they were.
NTSTATUS ApplyStreamSettings(DeviceContext* context, uint32_t maxWidth, uint32_t maxHeight, uint32_t widthStep,
                             uint32_t heightStep) {
    StreamSettings r;
    NTSTATUS status = ReadStreamSettings(context, &r);
    if (!NT_SUCCESS(status)) return status;
    auto sizeFits = [](uint32_t size, uint32_t maximum, uint32_t step, uint32_t factor) {
        // A size must be a multiple of the step times the binning: with step 4 and binning 2 the
        // unit is 8, so 640 passes and 644 fails. A zero unit is refused before the division.
        uint32_t unit = step * factor;
        return size != 0 && size <= maximum && unit != 0 && size % unit == 0;
    };
    if (!BinningFits(context, r.videoBinX, r.videoBinY) ||
        !sizeFits(r.videoWidth, maxWidth, widthStep, Factor(r.videoBinX)) ||
        !sizeFits(r.videoHeight, maxHeight, heightStep, Factor(r.videoBinY)) || r.kiloBytesPerSeconds == 0 ||
        BitsPerPixel(r.videoPixelFormat) == 0)
        return STATUS_UNSUCCESSFUL;
    uint32_t videoTap = TapFor(context, r.videoTap);
    bool twoPins = context->streamCount >= 2;
    uint32_t stillWidth = r.stillWidth, stillHeight = r.stillHeight, stillTap = 0;
    if (twoPins) {
        if (!BinningFits(context, r.stillBinX, r.stillBinY) || BitsPerPixel(r.stillPixelFormat) == 0)
            return STATUS_UNSUCCESSFUL;
        // A bad still size is replaced by the maximum and does not reject the record; bad still
        // binning or an unknown format does.
        if (!sizeFits(stillWidth, maxWidth, widthStep, Factor(r.stillBinX))) stillWidth = maxWidth;
        if (!sizeFits(stillHeight, maxHeight, heightStep, Factor(r.stillBinY))) stillHeight = maxHeight;
        stillTap = TapFor(context, r.stillTap);
    }
    auto install = [&](int pin, uint32_t w, uint32_t h, uint16_t bx, uint16_t by, uint16_t sx, uint16_t sy,
                       uint16_t format, uint32_t tap) {
        PinGeometry& g = context->pins[pin];
        g.width = w;
        g.height = h;
        // Current and remembered values are set together, so a later GeometryClamp starts from the
        // stored binning and start.
        g.binningX = g.savedBinningX = bx;
        g.binningY = g.savedBinningY = by;
        // Starts are stored as 16 unsigned bits but may be negative: -8 is saved as 65528 and the
        // cast brings back -8.
        g.startX = g.savedStartX = int16_t(sx);
        g.startY = g.savedStartY = int16_t(sy);
        context->pixelFormat[pin] = format;
        context->tapConfiguration[pin] = tap;
    };
    install(0, r.videoWidth, r.videoHeight, r.videoBinX, r.videoBinY, r.videoStartX, r.videoStartY,
            r.videoPixelFormat, videoTap);
    context->videoRates.current = r.kiloBytesPerSeconds;
    if (!twoPins) return STATUS_SUCCESS;
    install(1, stillWidth, stillHeight, r.stillBinX, r.stillBinY, r.stillStartX, r.stillStartY, r.stillPixelFormat,
            stillTap);
    return STATUS_SUCCESS;
}

// Writes under the serial number's key, creating it if needed, and never touches DefaultSettings.
// If a key cannot be opened, no value is written.
NTSTATUS WriteStreamSettings(DeviceContext* context, const StreamSettings& r) {
    Key device, video, still;
    NTSTATUS status = OpenDeviceKey(context, &device.h);
    if (NT_SUCCESS(status)) status = CreateKeyPath(device.h, "Settings\\Video", &video.h);
    if (NT_SUCCESS(status)) status = CreateKeyPath(device.h, "Settings\\Still", &still.h);
    if (!NT_SUCCESS(status)) return status;
    bool taps = (context->videoFormatCaps & kTapBit) != 0;
    // The first failed write is the answer; the later ones still run.
    NTSTATUS first = STATUS_SUCCESS;
    auto note = [&](NTSTATUS s) {
        if (!NT_SUCCESS(s) && NT_SUCCESS(first)) first = s;
    };
    WritePin(video.h, &r.videoWidth, &first);
    note(SetDwordValue(video.h, "KiloBytesPerSeconds", r.kiloBytesPerSeconds));
    if (taps) note(SetDwordValue(video.h, "TapConfiguration", r.videoTap));
    WritePin(still.h, &r.stillWidth, &first);
    if (taps) note(SetDwordValue(still.h, "TapConfiguration", r.stillTap));
    return first;
}

NTSTATUS SaveStreamSettings(DeviceContext* context) {
    // Takes the current binning and start, not the remembered ones, and cuts geometry and format
    // to the 16 bits of the record.
    StreamSettings r{};
    const PinGeometry& v = context->pins[0];
    const PinGeometry& s = context->pins[1];
    r.videoWidth = uint16_t(v.width);
    r.videoHeight = uint16_t(v.height);
    r.videoBinX = uint16_t(v.binningX);
    r.videoBinY = uint16_t(v.binningY);
    r.videoStartX = uint16_t(v.startX);
    r.videoStartY = uint16_t(v.startY);
    r.videoPixelFormat = uint16_t(context->pixelFormat[0]);
    r.kiloBytesPerSeconds = context->videoRates.current;
    r.videoTap = context->tapConfiguration[0];
    r.stillWidth = uint16_t(s.width);
    r.stillHeight = uint16_t(s.height);
    r.stillBinX = uint16_t(s.binningX);
    r.stillBinY = uint16_t(s.binningY);
    r.stillStartX = uint16_t(s.startX);
    r.stillStartY = uint16_t(s.startY);
    r.stillPixelFormat = uint16_t(context->pixelFormat[1]);
    r.stillTap = context->tapConfiguration[1];
    return WriteStreamSettings(context, r);
}

NTSTATUS SaveDeviceProperties(DeviceContext* context) {
    Key device, settings;
    NTSTATUS status = OpenDeviceKey(context, &device.h);
    if (NT_SUCCESS(status)) status = CreateKeyPath(device.h, "Settings", &settings.h);
    if (!NT_SUCCESS(status)) return status;
    return ZwSetValueKey(settings.h, "DeviceProperties", REG_BINARY, context->propertyValues, kDevicePropertiesBytes);
}

NTSTATUS SaveLut8(DeviceContext* context) {
    Key device, settings;
    NTSTATUS status = OpenDeviceKey(context, &device.h);
    if (NT_SUCCESS(status)) status = CreateKeyPath(device.h, "Settings", &settings.h);
    if (!NT_SUCCESS(status)) return status;
    // Without a table an empty value replaces the stored one, which LoadLut8 later takes as no
    // table.
    return ZwSetValueKey(settings.h, "Lut8", REG_BINARY, context->lut8, context->lut8 ? context->lut8Length : 0);
}

void SaveSettingsOnce(DeviceContext* context) {
    // settingsSaved is set below whatever the writes return, so further calls do nothing until it
    // is cleared.
    if (!context->useRegistry || context->settingsSaved) return;
    SaveDeviceProperties(context);
    if (context->lutCaps & 1) SaveLut8(context);
    if (context->streamCount >= 1) SaveStreamSettings(context);
    context->settingsSaved = true;
}

}  // namespace mqcam1
