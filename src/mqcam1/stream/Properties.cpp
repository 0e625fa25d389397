/*
 * Answers the property requests of the device: it publishes the property sets the camera supports
 * and moves values between clients and camera registers. BuildPropertyTables reads the capability
 * table, keeps each record's defaults in the context and lays out sets, items and value ranges in
 * one block. Requests then enter through GetDeviceProperty or SetDeviceProperty and are routed by
 * set GUID to the video control code, the two standard sets or the private sets. Standard values
 * are mapped to a record number and converted between client and camera units. The range pointers
 * and cached pairs in the context are shared state, so the tables must be built before ranges are
 * updated or saved settings are loaded.
 */
#include "mqcam1/stream/Properties.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "mqcam1/Identity.h"
#include "mqcam1/stream/Modes.h"
#include "mqcam1/PixelFormat.h"
#include "mqcam1/stream/PrivateProperties.h"
#include "mqcam1/Settings.h"
#include "mqcam1/stream/Streams.h"
#include "mqcam1/Timing.h"
#include "mqcam1/UsbTransport.h"
#include "VideoFormats.h"

namespace mqcam1 {
using namespace kernel;
using namespace streamclass;

namespace {

// Bit 0 of this register enables the external trigger and bit 1 is the software trigger;
// SetVideoControl adds bit 2 when the camera has trigger capabilities and the still stream is
// open.
constexpr uint16_t kRegisterStillControl = 536;
constexpr uint32_t kFeatureRereadRates = 0x40;
// Microseconds, used when the exposure or its maximum cannot be read; as a client value this is
// -4, the step of 1/16 second.
constexpr uint32_t kDefaultExposure = 65000;
constexpr uint32_t kIrisRecord = 11;
// The video exposure record. RestoreProperty treats record 20 as its still pin counterpart.
constexpr uint32_t kTimingRecord = 10;

// Saturates instead of wrapping: a client contrast of 100,000,000 scales to 4,096,000,000 and is
// stored as 2,147,483,647.
int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool IsIrisOrFocus(PropertySetKind kind, uint32_t id) {
    return kind == PropertySetKind::CameraControl &&
           (id == KSPROPERTY_CAMERACONTROL_IRIS || id == KSPROPERTY_CAMERACONTROL_FOCUS);
}
bool IsExposure(PropertySetKind kind, uint32_t id) {
    return kind == PropertySetKind::CameraControl && id == KSPROPERTY_CAMERACONTROL_EXPOSURE;
}

// One item of the standard sets with its value description.
struct RangedValues {
    // values points at lists, and lists point at range and defaultValue in the same object, so a
    // filled object must stay where it is; a copy would still refer to the old one.
    KSPROPERTY_VALUES values;
    KSPROPERTY_MEMBERSLIST lists[2];
    KSPROPERTY_STEPPING_LONG range;
    int32_t defaultValue;
};

// Brightness to gamma, then gain. BuildPropertyTables collects the supported ones in an array of
// seven, so a longer list here needs a larger array there.
constexpr uint32_t kProcAmpIds[] = {0, 1, 2, 3, 4, 5, 9};

// Fields are id, get support, smallest property size, smallest data size and set support. The list
// of frame rates varies in length, so its data size is 0 and GetVideoControl checks the real one.
const KSPROPERTY_ITEM kVideoControlItems[] = {
    {KSPROPERTY_VIDEOCONTROL_CAPS, true, 32, 32, false, nullptr, 0},
    {KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, true, 56, 56, false, nullptr, 0},
    {KSPROPERTY_VIDEOCONTROL_FRAME_RATES, true, 40, 0, false, nullptr, 0},
    {KSPROPERTY_VIDEOCONTROL_MODE, true, 32, 32, true, nullptr, 0},
};

// Describes a 32-bit integer with step 1 through two member lists, one for the range and one for
// the default. The pointers lead back into r, which must already be at its final address.
void FillRanged(RangedValues* r, int32_t minimum, int32_t maximum, int32_t defaultValue) {
    r->range = KSPROPERTY_STEPPING_LONG{1, 0, minimum, maximum};
    r->defaultValue = defaultValue;
    r->lists[0] = {{KSPROPERTY_MEMBER_RANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0}, &r->range};
    r->lists[1] = {{KSPROPERTY_MEMBER_VALUES, sizeof(int32_t), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &r->defaultValue};
    r->values = {{KSPROPTYPESETID_General, VT_I4, 0}, 2, r->lists};
}

// Minimum, maximum and default of a standard item from the table.
void RecordRange(DeviceContext* context, PropertySetKind kind, uint32_t id, const uint32_t* table,
                 RangedValues* r) {
    // The exposure range does not come from the table: the maximum and default are read in
    // microseconds and turned into powers of two, and a failed read falls back to the default
    // exposure.
    if (IsExposure(kind, id)) {
        uint32_t value = 0, flags = 0, maximum = 0;
        if (!NT_SUCCESS(GetExposureRecord(context, false, &value, &flags))) value = kDefaultExposure;
        if (!NT_SUCCESS(GetExposureMaximum(context, false, &maximum))) maximum = kDefaultExposure;
        FillRanged(r, -21, ExposureToLog2(maximum), ExposureToLog2(value));
        return;
    }
    // Four words per record: control, default, minimum, maximum. The index is not checked here, so
    // id must have a record; gain, for example, starts at word 60.
    const uint32_t* rec = table + 4 * PropertyRecordIndex(kind, id);
    FillRanged(r, CameraToClient(kind, id, int32_t(rec[2])), CameraToClient(kind, id, int32_t(rec[3])),
               CameraToClient(kind, id, int32_t(rec[1])));
}

// Points into the published block, so a change made through it is what clients see in the property
// set. Callers test for null because the entry is set while the tables are built.
KSPROPERTY_STEPPING_LONG* ExposureRange(DeviceContext* context) {
    return static_cast<KSPROPERTY_STEPPING_LONG*>(context->propertyTables[0]);
}
KSPROPERTY_STEPPING_LONG* IrisRange(DeviceContext* context) {
    return static_cast<KSPROPERTY_STEPPING_LONG*>(context->propertyTables[1]);
}

// Makes sure the video mode and its rates are known; N of the frame
// interval formula, 0 when it cannot be stated.
uint64_t FrameRateNumerator(DeviceContext* context, bool* haveBits) {
    *haveBits = false;
    // Dropping the table here makes the check below read the rates again on each call for cameras
    // with this feature.
    if (context->featureFlags & kFeatureRereadRates) ForgetRateTable(context);
    if (!context->currentRanges[0]) ReadVideoMode(context);
    if (!context->videoRates.allowed) {
        auto* range = static_cast<FormatRange*>(context->currentRanges[0]);
        ReadRateTable(context, range ? range->mode : 0);
    }
    // Set before the geometry is checked, so a caller can tell an unknown pixel format from a size
    // or binning that gives no result.
    const uint32_t bits = BitsPerPixel(context->pixelFormat[0]);
    *haveBits = bits != 0;
    const PinGeometry& g = context->pins[0];
    const uint32_t bx = g.binningX & 0xFF, by = g.binningY & 0xFF;
    if (!context->currentRanges[0] || !g.width || !g.height || !bx || !by || !bits) return 0;
    // Binning divides each side separately and drops remainders: 1280 x 960 with 2 x 2 binning
    // counts 640 x 480 = 307,200 pixels.
    const uint64_t pixels = uint64_t(g.width / bx) * (g.height / by);
    // Scaled so that dividing by a rate gives 100 ns units. At 8 bits, 307,200 pixels give
    // 3,000,000,000 by either formula; a rate of 9000 then yields 333,333, about 30 frames per
    // second. With pixel rates the bit depth drops out.
    if (context->featureFlags & kFeaturePixelRates) return pixels * 10'000'000 / 1024;
    return pixels * bits * 10'000'000 / 8192;
}

// A rate of zero has no interval and must not reach the division; longer results are capped at
// kNoInterval.
int64_t IntervalAt(uint64_t numerator, uint32_t rate) {
    return rate ? int64_t(std::min<uint64_t>(numerator / rate, uint64_t(kNoInterval))) : kNoInterval;
}

// The stream index is the word right after the 24-byte KSPROPERTY. A shorter request yields
// UINT32_MAX, which matches neither stream 0 nor stream 1.
uint32_t StreamIndexOf(const STREAM_PROPERTY_DESCRIPTOR* p) {
    return p->PropertyInputSize >= 28 ? reinterpret_cast<const uint32_t*>(p->Property)[6] : UINT32_MAX;
}

NTSTATUS GetVideoControl(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    STREAM_PROPERTY_DESCRIPTOR* p = srb->CommandData.PropertyInfo;
    const uint32_t stream = StreamIndexOf(p);
    const uint32_t out = p->PropertyOutputSize;
    // Capabilities and mode belong to the still pin, stream 1, and the two frame rate queries to
    // the video pin, stream 0. For all but the capabilities, an output size of 0 asks for the
    // needed size, answered in ActualBytesTransferred with STATUS_BUFFER_OVERFLOW.
    switch (p->Property->Id) {
        case KSPROPERTY_VIDEOCONTROL_CAPS: {
            if (stream != 1) return STATUS_NOT_SUPPORTED;
            if (out < sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S)) return STATUS_BUFFER_TOO_SMALL;
            auto* caps = static_cast<KSPROPERTY_VIDEOCONTROL_CAPS_S*>(p->PropertyInfo);
            caps->StreamIndex = stream;
            caps->VideoControlCaps = KS_VideoControlFlag_ExternalTriggerEnable | KS_VideoControlFlag_Trigger;
            srb->ActualBytesTransferred = sizeof *caps;
            return STATUS_SUCCESS;
        }
        case KSPROPERTY_VIDEOCONTROL_MODE: {
            if (stream != 1) return STATUS_NOT_SUPPORTED;
            if (out == 0) {
                srb->ActualBytesTransferred = sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S);
                return STATUS_BUFFER_OVERFLOW;
            }
            if (out < sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S)) return STATUS_BUFFER_TOO_SMALL;
            int32_t mode = KS_VideoControlFlag_ExternalTriggerEnable | KS_VideoControlFlag_Trigger;
            // Without trigger capabilities the register is not read and both flags are reported as
            // set.
            if (context->triggerCaps != 0) {
                uint32_t control = 0;
                NTSTATUS status = ReadRegister(context, kRegisterStillControl, &control);
                if (!NT_SUCCESS(status)) return status;
                mode = (control & 2 ? KS_VideoControlFlag_Trigger : 0) |
                       (control & 1 ? KS_VideoControlFlag_ExternalTriggerEnable : 0);
            }
            auto* m = static_cast<KSPROPERTY_VIDEOCONTROL_MODE_S*>(p->PropertyInfo);
            m->StreamIndex = stream;
            m->Mode = mode;
            srb->ActualBytesTransferred = sizeof *m;
            return STATUS_SUCCESS;
        }
        case KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE: {
            if (stream != 0) return STATUS_NOT_SUPPORTED;
            if (out == 0) {
                srb->ActualBytesTransferred = sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S);
                return STATUS_BUFFER_OVERFLOW;
            }
            if (out < sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S)) return STATUS_BUFFER_TOO_SMALL;
            bool haveBits = false;
            const uint64_t n = FrameRateNumerator(context, &haveBits);
            const VideoRates& rates = context->videoRates;
            // All three must be nonzero; otherwise the request is refused rather than answered
            // with an interval that means nothing.
            if (!n || !rates.current || !rates.maximum) return STATUS_NOT_SUPPORTED;
            auto* a = static_cast<KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S*>(p->PropertyInfo);
            a->StreamIndex = stream;
            a->CurrentActualFrameRate = IntervalAt(n, rates.current);
            a->CurrentMaxAvailableFrameRate = IntervalAt(n, rates.maximum);
            srb->ActualBytesTransferred = sizeof *a;
            return STATUS_SUCCESS;
        }
        case KSPROPERTY_VIDEOCONTROL_FRAME_RATES: {
            if (stream != 0) return STATUS_NOT_SUPPORTED;
            bool haveBits = false;
            const uint64_t n = FrameRateNumerator(context, &haveBits);
            if (!haveBits) return STATUS_NOT_SUPPORTED;
            const VideoRates& rates = context->videoRates;
            const uint32_t count = rates.allowed ? rates.count : 0;
            // An 8-byte header and one 64-bit interval per allowed rate: three rates need 8 + 24 =
            // 32 bytes. With no rate table the answer is the header alone with count 0.
            const uint32_t needed = sizeof(KSMULTIPLE_ITEM) + 8 * count;
            if (out == 0) {
                srb->ActualBytesTransferred = needed;
                return STATUS_BUFFER_OVERFLOW;
            }
            if (out < needed) return STATUS_BUFFER_TOO_SMALL;
            auto* bytes = static_cast<uint8_t*>(p->PropertyInfo);
            const KSMULTIPLE_ITEM head{8 * count, count};
            std::memcpy(bytes, &head, sizeof head);
            for (uint32_t i = 0; i < count; ++i) {
                const int64_t interval = IntervalAt(n, rates.allowed[i]);
                std::memcpy(bytes + sizeof head + 8 * i, &interval, 8);
            }
            srb->ActualBytesTransferred = needed;
            return STATUS_SUCCESS;
        }
        default: return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS SetVideoControl(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    STREAM_PROPERTY_DESCRIPTOR* p = srb->CommandData.PropertyInfo;
    if (p->Property->Id != KSPROPERTY_VIDEOCONTROL_MODE) return STATUS_NOT_SUPPORTED;
    if (p->PropertyOutputSize < sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S)) return STATUS_BUFFER_TOO_SMALL;
    const auto* m = static_cast<const KSPROPERTY_VIDEOCONTROL_MODE_S*>(p->PropertyInfo);
    // A mode for another stream is accepted without effect, so the caller sees success and no
    // register changes.
    if (StreamIndexOf(p) != 1) return STATUS_SUCCESS;
    StreamContext* still = PinStream(context, 1);
    uint32_t control = (m->Mode & KS_VideoControlFlag_Trigger ? 2u : 0u) |
                       (m->Mode & KS_VideoControlFlag_ExternalTriggerEnable ? 1u : 0u);
    // With both trigger flags set and the still stream open, a trigger-capable camera gets 1 + 2 +
    // 4 = 7.
    if (context->triggerCaps != 0 && still) control |= 4;
    NTSTATUS status = WriteRegister(context, kRegisterStillControl, control);
    context->lastStillControl = control;
    // A mode change also revives a still stream whose resynchronisation had failed, provided it is
    // still streaming and the device is present.
    if (NT_SUCCESS(status) && still && still->resync == kResyncFailed && still->streaming && !context->removed)
        RestartStream(context, still);
    return status;
}

NTSTATUS StandardProperty(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb, PropertySetKind kind, bool set) {
    STREAM_PROPERTY_DESCRIPTOR* p = srb->CommandData.PropertyInfo;
    srb->ActualBytesTransferred = 0;
    // Both standard sets use this one layout, since the camera control structure has its value,
    // flags and capabilities at the same offsets. A set also takes its input from this data
    // buffer.
    if (p->PropertyOutputSize < sizeof(KSPROPERTY_VIDEOPROCAMP_S) || !p->PropertyInfo)
        return STATUS_BUFFER_TOO_SMALL;
    auto* data = static_cast<KSPROPERTY_VIDEOPROCAMP_S*>(p->PropertyInfo);
    const uint32_t id = p->Property->Id;
    NTSTATUS status;
    if (set) {
        status = SetCameraProperty(context, kind, id, data->Value, data->Flags);
    } else {
        int32_t value = 0;
        uint32_t flags = 0, caps = 0;
        status = GetCameraProperty(context, kind, id, &value, &flags, &caps);
        // The client's buffer is changed after a successful read, so a failed get leaves its
        // contents as they were.
        if (NT_SUCCESS(status)) {
            data->Value = value;
            data->Flags = flags;
            data->Capabilities = caps;
        }
    }
    srb->ActualBytesTransferred = NT_SUCCESS(status) ? uint32_t(sizeof(KSPROPERTY_VIDEOPROCAMP_S)) : 0;
    return status;
}

NTSTATUS DeviceProperty(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb, bool set) {
    STREAM_PROPERTY_DESCRIPTOR* p = srb->CommandData.PropertyInfo;
    // Cleared before any check so that a refused request reports no bytes; the handlers fill it in
    // when they have something to return.
    srb->ActualBytesTransferred = 0;
    if (!p || !p->Property) return STATUS_NOT_SUPPORTED;
    const GUID& guid = p->Property->Set;
    if (guid == PROPSETID_VIDCAP_VIDEOCONTROL)
        return set ? SetVideoControl(context, srb) : GetVideoControl(context, srb);
    if (guid == PROPSETID_VIDCAP_VIDEOPROCAMP)
        return StandardProperty(context, srb, PropertySetKind::VideoProcAmp, set);
    if (guid == PROPSETID_VIDCAP_CAMERACONTROL)
        return StandardProperty(context, srb, PropertySetKind::CameraControl, set);
    if (guid == kRecordPropertySet)
        return set ? SetPrivateProperty(context, srb) : GetPrivateProperty(context, srb);
    if (guid == kAccessPropertySet)
        return set ? SetPrivateProperty2(context, srb) : GetPrivateProperty2(context, srb);
    return STATUS_NOT_SUPPORTED;
}

}  // namespace

int32_t PropertyRecordIndex(PropertySetKind kind, uint32_t id) {
    switch (kind) {
        case PropertySetKind::VideoProcAmp:
            // Standard ids 0 to 5 are their own record numbers and gain is record 15. Camera
            // control ids follow from record 6, which puts exposure at 10, iris at 11 and focus at
            // 12.
            if (id <= 5) return int32_t(id);
            return id == KSPROPERTY_VIDEOPROCAMP_GAIN ? 15 : -1;
        case PropertySetKind::CameraControl: return id <= 6 ? int32_t(id + 6) : -1;
        case PropertySetKind::Private: break;
    }
    struct Span {
        uint32_t first, last;
        int32_t record;
    };
    // Each span maps a run of private ids to consecutive records: id 23 lies in 21 to 30 and gives
    // 27 + 2 = 29. Some records are also reached through the standard sets, such as 10 by exposure
    // and by private id 31. The id ranges must not overlap, because the first match wins.
    static const Span spans[] = {
        {31, 31, 10}, {90, 90, 11},  {53, 53, 12},  {0, 6, 13},    {9, 15, 20},   {21, 30, 27},  {33, 36, 37},
        {39, 50, 41}, {52, 52, 53},  {54, 56, 54},  {58, 62, 57},  {64, 67, 62},  {72, 75, 66},  {77, 79, 71},
        {81, 81, 74}, {88, 88, 75},  {96, 97, 76},  {108, 110, 78},
    };
    for (const Span& s : spans)
        if (id >= s.first && id <= s.last) return s.record + int32_t(id - s.first);
    return -1;
}

// Judged by the defaults read from the camera, not by the current values, so later writes cannot
// make a record appear or vanish. Numbers out of range, including a converted -1, count as absent.
bool RecordExists(const DeviceContext* context, uint32_t record) {
    return record < kPropertyCount && (DefaultControl(context, record) & kRecordExists);
}

uint32_t DefaultControl(const DeviceContext* context, uint32_t record) {
    return record < kPropertyCount ? uint32_t(context->propertyDefaults[record]) : 0;
}

void SaveRecordPair(DeviceContext* context, uint32_t record, uint32_t control, uint32_t value) {
    // The control word is the low half and the value the high half, as in propertyDefaults:
    // control 0x80004000 with value 100 is stored as 0x0000006480004000.
    if (record < kPropertyCount) context->propertyValues[record] = uint64_t(control) | uint64_t(value) << 32;
}

// Finds the power of two, in seconds, near the exposure. Scaling by 1.5 first moves the switch
// between steps to two thirds of the next power: 65,000 becomes 97,500, is doubled four times to
// 1,560,000 and gives -4. Zero gets the lowest step, as doubling it would not end.
int32_t ExposureToLog2(uint32_t microseconds) {
    if (microseconds == 0) return -21;
    uint64_t t = uint64_t(microseconds) + microseconds / 2;
    int32_t n = 0;
    while (t > 1'999'999) {
        t /= 2;
        ++n;
    }
    while (t < 1'000'000) {
        t *= 2;
        --n;
    }
    return n;
}

uint32_t ExposureFromLog2(int32_t log2) {
    // The upper limit keeps the result in 32 bits: 2^12 seconds is 4,096,000,000 microseconds, and
    // one step more would overflow. At the lower end the halving reaches 0 microseconds for -20
    // and -21.
    const int32_t k = std::clamp(log2, -21, 12);
    uint64_t us = 1'000'000;
    if (k >= 0) return uint32_t(us << k);
    for (int32_t i = 0; i < -k; ++i) us /= 2;
    return uint32_t(us);
}

// Converts to client units, the counterpart of ClientToCamera. Brightness 32768 becomes 5000,
// contrast or gamma 4096 becomes 100, and gain 8192 becomes 256; values without a case pass
// unchanged.
int32_t CameraToClient(PropertySetKind kind, uint32_t id, int32_t value) {
    const int64_t v = value;
    if (kind == PropertySetKind::VideoProcAmp) {
        switch (id) {
            case KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS: return int32_t(std::clamp<int64_t>(v, -65536, 65536) * 10000 / 65536);
            case KSPROPERTY_VIDEOPROCAMP_CONTRAST:
            case KSPROPERTY_VIDEOPROCAMP_GAMMA: return Clamp32(v * 100 / 4096);
            case KSPROPERTY_VIDEOPROCAMP_GAIN: return int32_t((uint32_t(value) - 4096u) >> 4);
            default: return value;
        }
    }
    if (IsExposure(kind, id)) return ExposureToLog2(uint32_t(value));
    return value;
}

// Brightness 5000 becomes 32768, contrast 50 becomes 2048 and gain 0 becomes 4096. The products
// are formed in 64 bits, so a large client value is limited afterwards instead of overflowing.
int32_t ClientToCamera(PropertySetKind kind, uint32_t id, int32_t value) {
    const int64_t k = value;
    if (kind == PropertySetKind::VideoProcAmp) {
        switch (id) {
            case KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS: return int32_t(std::clamp<int64_t>(k, -10000, 10000) * 65536 / 10000);
            case KSPROPERTY_VIDEOPROCAMP_CONTRAST:
            case KSPROPERTY_VIDEOPROCAMP_GAMMA: return Clamp32(k * 4096 / 100);
            case KSPROPERTY_VIDEOPROCAMP_GAIN: return Clamp32((k + 256) * 16);
            default: return value;
        }
    }
    if (IsExposure(kind, id)) return int32_t(ExposureFromLog2(value));
    return value;
}

NTSTATUS BuildPropertyTables(DeviceContext* context) {
    // A failed read leaves the table zero: no record exists.
    uint32_t words[kPropertyCount * 4] = {};
    if (!NT_SUCCESS(ReadRegisterBlock(context, kCapabilityTable, words, sizeof words)))
        std::memset(words, 0, sizeof words);
    // Defaults and current values start out equal. This must come before the item lists are built,
    // because RecordExists looks at the stored defaults.
    for (uint32_t r = 0; r < kPropertyCount; ++r) {
        context->propertyDefaults[r] = uint64_t(words[4 * r]) | uint64_t(words[4 * r + 1]) << 32;
        context->propertyValues[r] = context->propertyDefaults[r];
    }
    // UpdateExposureRange leaves the published range alone when this is set.
    context->timingInCamera = (words[4 * kTimingRecord] & kRecordHasAuto) != 0;
    // The lookup-table bits (register 0x4FF8) came with the capabilities.

    // Items of the two standard sets.
    uint32_t procAmp[7], procAmpCount = 0;
    for (uint32_t id : kProcAmpIds)
        if (RecordExists(context, uint32_t(PropertyRecordIndex(PropertySetKind::VideoProcAmp, id))))
            procAmp[procAmpCount++] = id;
    // Pan, tilt, roll and zoom, exposure, iris.
    uint32_t camera[6], cameraCount = 0;
    for (uint32_t id = 0; id <= 3; ++id)
        if (RecordExists(context, id + 6)) camera[cameraCount++] = id;
    // Exposure is listed without a record check, so the camera control set has at least one item
    // even if the capability table could not be read.
    camera[cameraCount++] = KSPROPERTY_CAMERACONTROL_EXPOSURE;
    if (RecordExists(context, kIrisRecord)) camera[cameraCount++] = KSPROPERTY_CAMERACONTROL_IRIS;
    // This first call counts the items so that the block can be sized; a second call below writes
    // them and must find the same number.
    const uint32_t recordItems = BuildRecordSetItems(context, nullptr);
    uint32_t accessItems = 0;
    const KSPROPERTY_ITEM* access = AccessSetItems(&accessItems);
    // The processing amplifier set is left out when it has no items. The block keeps room for five
    // sets either way, so the items start at a fixed place.
    const uint32_t setCount = procAmpCount ? 5 : 4;
    const uint32_t itemCount = procAmpCount + cameraCount + recordItems;
    const uint32_t rangedCount = procAmpCount + cameraCount;
    const size_t bytes =
        sizeof(KSPROPERTY_SET) * 5 + sizeof(KSPROPERTY_ITEM) * itemCount + sizeof(RangedValues) * rangedCount;
    auto* block = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, bytes, kPoolTag));
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(block, 0, bytes);
    NTSTATUS status = DeferFree(context, block);
    // A successful DeferFree takes over the release of the block; on failure it has to be freed
    // here.
    if (!NT_SUCCESS(status)) {
        FreePool(block);
        return status;
    }
    auto* sets = reinterpret_cast<KSPROPERTY_SET*>(block);
    auto* items = reinterpret_cast<KSPROPERTY_ITEM*>(sets + 5);
    auto* ranged = reinterpret_cast<RangedValues*>(items + itemCount);
    // Running positions in the sets, the items and the ranges. With 7 amplifier and 6 camera
    // items, ranges 0 to 12 go with items 0 to 12 and the record items start at 13.
    uint32_t s = 0, i = 0, v = 0;
    auto addRanged = [&](PropertySetKind kind, const uint32_t* ids, uint32_t count) {
        KSPROPERTY_ITEM* first = items + i;
        for (uint32_t n = 0; n < count; ++n, ++i, ++v) {
            RecordRange(context, kind, ids[n], words, &ranged[v]);
            items[i] = KSPROPERTY_ITEM{ids[n], true, sizeof(KSPROPERTY_VIDEOPROCAMP_S),
                                       sizeof(KSPROPERTY_VIDEOPROCAMP_S), true, &ranged[v].values, 4};
            // Kept so that the exposure and iris limits can be changed in place later, without
            // building the tables again.
            if (IsExposure(kind, ids[n])) context->propertyTables[0] = &ranged[v].range;
            if (kind == PropertySetKind::CameraControl && ids[n] == KSPROPERTY_CAMERACONTROL_IRIS)
                context->propertyTables[1] = &ranged[v].range;
        }
        return first;
    };
    if (procAmpCount) {
        KSPROPERTY_ITEM* first = addRanged(PropertySetKind::VideoProcAmp, procAmp, procAmpCount);
        sets[s++] = {&PROPSETID_VIDCAP_VIDEOPROCAMP, procAmpCount, first};
    }
    KSPROPERTY_ITEM* cameraFirst = addRanged(PropertySetKind::CameraControl, camera, cameraCount);
    sets[s++] = {&PROPSETID_VIDCAP_CAMERACONTROL, cameraCount, cameraFirst};
    BuildRecordSetItems(context, items + i);
    sets[s++] = {&kRecordPropertySet, recordItems, items + i};
    i += recordItems;
    sets[s++] = {&PROPSETID_VIDCAP_VIDEOCONTROL, uint32_t(std::size(kVideoControlItems)), kVideoControlItems};
    sets[s++] = {&kAccessPropertySet, accessItems, access};
    // Published once all entries are filled in. If the allocation fails, the earlier sets stay in
    // place, although the stored defaults and values have already been replaced.
    context->propertySets = sets;
    context->propertySetCount = setCount;
    return STATUS_SUCCESS;
}

NTSTATUS GetDeviceProperty(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    return DeviceProperty(context, srb, false);
}

NTSTATUS SetDeviceProperty(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    return DeviceProperty(context, srb, true);
}

NTSTATUS GetCameraProperty(DeviceContext* context, PropertySetKind kind, uint32_t id, int32_t* value,
                           uint32_t* flags, uint32_t* capabilities) {
    const int32_t record = PropertyRecordIndex(kind, id);
    if (record < 0 || kind == PropertySetKind::Private) return STATUS_NOT_SUPPORTED;
    uint32_t control = 0, raw = 0;
    NTSTATUS status;
    if (IsExposure(kind, id)) {
        status = GetExposureRecord(context, false, &raw, &control);
    } else {
        // A record is read as two registers, the control word and then the value 4 bytes further
        // on; a failure of the first ends the request before any output is written.
        status = ReadRegister(context, RecordRegister(uint32_t(record)), &control);
        if (!NT_SUCCESS(status)) return status;
        status = ReadRegister(context, uint16_t(RecordRegister(uint32_t(record)) + 4), &raw);
    }
    // With registry use on, the cached pair follows what the camera reports, in camera units.
    if (context->useRegistry && NT_SUCCESS(status)) SaveRecordPair(context, uint32_t(record), control, raw);
    *value = CameraToClient(kind, id, int32_t(raw));
    // For iris and focus, auto and manual are separate bits and may both be set: control 0x4000
    // gives flags 3 and 0x6000 gives 1. Other properties report exactly one of the two.
    if (IsIrisOrFocus(kind, id)) {
        *flags = (control & kRecordAutoOn ? 1u : 0u) | (control & kRecordManualOff ? 0u : 2u) |
                 (control & (0x400 | 0x80 | 0x08));
        // The iris limits are read again from words 2 and 3 of the record and put into the
        // published range. If that read fails, the old limits stay and the get still succeeds.
        if (id == KSPROPERTY_CAMERACONTROL_IRIS && IrisRange(context)) {
            int32_t bounds[2];
            if (NT_SUCCESS(ReadRegisterBlock(context, uint16_t(RecordRegister(uint32_t(record)) + 8), bounds, 8))) {
                IrisRange(context)->SignedMinimum = bounds[0];
                IrisRange(context)->SignedMaximum = bounds[1];
            }
        }
    } else {
        *flags = control & kRecordAutoOn ? 1u : 2u;
    }
    *capabilities = control & kRecordHasAuto ? 3u : 2u;
    return status;
}

NTSTATUS SetCameraProperty(DeviceContext* context, PropertySetKind kind, uint32_t id, int32_t value, uint32_t flags) {
    const int32_t record = PropertyRecordIndex(kind, id);
    if (record < 0 || kind == PropertySetKind::Private) return STATUS_NOT_SUPPORTED;
    uint32_t control = flags & 1 ? kRecordAutoOn : 0;
    // The extra bits are passed on when the manual flag is clear: flags 0x2001 become control
    // 0x6000, which a get reports as 1 again. With the manual flag set they are dropped.
    if (IsIrisOrFocus(kind, id) && !(flags & 2)) control |= flags & (0x400 | 0x88 | 0x2000);
    const int32_t raw = ClientToCamera(kind, id, value);
    NTSTATUS status;
    // Exposure goes through the timing code in microseconds; other properties write the control
    // word first and the value only if that succeeded.
    if (IsExposure(kind, id)) {
        status = SetExposureTiming(context, false, true, uint32_t(raw), control);
    } else {
        status = WriteRegister(context, RecordRegister(uint32_t(record)), control);
        if (NT_SUCCESS(status)) status = WriteRegister(context, uint16_t(RecordRegister(uint32_t(record)) + 4), uint32_t(raw));
    }
    if (context->useRegistry && NT_SUCCESS(status)) SaveRecordPair(context, uint32_t(record), control, uint32_t(raw));
    return status;
}

void UpdateExposureRange(DeviceContext* context) {
    KSPROPERTY_STEPPING_LONG* range = ExposureRange(context);
    // Only the older models' largest exposure follows the video timing;
    // the others state theirs in the exposure record.
    if (!range || !IsOlderModel(context) || context->timingInCamera) return;
    uint32_t maximum = 0;
    if (!NT_SUCCESS(GetExposureMaximum(context, false, &maximum))) maximum = kDefaultExposure;
    // Changes the limits inside the published item; the default value stated there stays as it was
    // built.
    range->SignedMinimum = -21;
    range->SignedMaximum = ExposureToLog2(maximum);
}

void RestoreProperty(DeviceContext* context, uint32_t record, uint32_t control, uint32_t value) {
    if (record >= kPropertyCount) return;
    // A saved setting for a record this camera lacks is dropped and its cached pair cleared.
    if (!RecordExists(context, record)) {
        context->propertyValues[record] = 0;
        return;
    }
    const uint64_t current = context->propertyValues[record];
    const uint32_t currentControl = uint32_t(current), currentValue = uint32_t(current >> 32);
    // A saved control word without this bit holds no usable setting, so the current one stays.
    if (!(control & kRecordExists)) return;
    // Only the low 16 bits of the control word are settings. If they and the value already match,
    // nothing is written to the camera.
    if ((control & 0xFFFF) == (currentControl & 0xFFFF) && value == currentValue) return;
    // The capability bits come from the camera and the settings from the saved word: current
    // 0xC0000000 with saved 0x80004000 gives 0xC0004000.
    const uint32_t word = (currentControl & 0xFFFF0000u) | (control & 0xFFFF);
    // The two exposure records also affect the pin's timing, so they go through SetExposureTiming,
    // and the pin's stored exposure is updated before that call.
    if (record == kTimingRecord || record == 20) {
        const bool still = record == 20;
        context->pinExposure[still ? 1 : 0] = {value, word};
        SetExposureTiming(context, still, true, value, word);
    } else {
        const uint32_t pair[2] = {word, value};
        WriteRegisterBlock(context, RecordRegister(record), pair, sizeof pair);
    }
    SaveRecordPair(context, record, word, value);
}

void LoadDeviceProperties(DeviceContext* context) {
    uint64_t saved[kPropertyCount];
    // Without saved settings nothing is restored, and the lookup table is not loaded here either.
    if (!ReadSavedProperties(context, saved)) return;
    constexpr uint32_t kFirst = 39;
    // Record 39, private id 35, is restored ahead of all others and skipped in the loop.
    // RestoreProperty compares with the cached pairs, so BuildPropertyTables must have filled them
    // by now.
    RestoreProperty(context, kFirst, uint32_t(saved[kFirst]), uint32_t(saved[kFirst] >> 32));
    for (uint32_t r = 0; r < kPropertyCount; ++r)
        if (r != kFirst) RestoreProperty(context, r, uint32_t(saved[r]), uint32_t(saved[r] >> 32));
    LoadLut8(context);
}

}  // namespace mqcam1
