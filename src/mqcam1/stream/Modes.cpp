/*
 * Programs the camera's two mode blocks through registers and keeps the device record in step with
 * them. Setting a mode goes in a fixed order: the format code, the window, the rates (video only),
 * the start position, then the pin's format word. The record's current range doubles as a validity
 * mark: a failure after programming has begun clears it, so the next call writes format and window
 * again. The rate table is loaded on demand and shared by choosing a rate and by refreshing the
 * interval in the current range; a null table means it has to be read first.
 */
#include "mqcam1/stream/Modes.h"

#include <algorithm>

#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/stream/Formats.h"
#include "mqcam1/PixelFormat.h"
#include "Pool.h"
#include "mqcam1/stream/Properties.h"
#include "mqcam1/Timing.h"
#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;

namespace {

// More entries than any camera's rate table holds: a larger count is a
// misread register, not a table to walk.
constexpr uint32_t kMaxRateEntries = 1024;

// Mode 2 of the video block with offset 0x48 gives 0x1000 + 256 + 0x48 = 0x1148.
uint16_t ModeRegister(uint16_t block, uint32_t mode, uint16_t offset) {
    return static_cast<uint16_t>(block + 128 * mode + offset);
}

bool PixelRates(DeviceContext* context) { return (context->featureFlags & kFeaturePixelRates) != 0; }
bool ContinuousRate(DeviceContext* context) { return (context->featureFlags & kFeatureContinuousRate) != 0; }
// Only the low byte counts as the factor. It can be 0, so callers raise it to at least 1 before
// they multiply or divide by it.
uint32_t Factor(uint32_t binning) { return binning & 0xFF; }

// Zeroed limits make LimitsKnown false, so a later table read for data rates fetches the mode
// again instead of using limits of the previous mode.
void ForgetRates(DeviceContext* context) {
    ForgetRateTable(context);
    VideoRates& rates = context->videoRates;
    rates.minimum = rates.maximum = rates.current = 0;
}

bool LimitsKnown(const VideoRates& rates) { return rates.minimum != 0 || rates.maximum != 0; }

// Data-rate limits and the current rate from the camera.
NTSTATUS ReadDataRateLimits(DeviceContext* context, uint32_t mode) {
    VideoRates& rates = context->videoRates;
    uint32_t limits = 0, current = 0;
    NTSTATUS status = ReadRegister(context, ModeRegister(kVideoModeBlock, mode, 0x40), &limits);
    if (!NT_SUCCESS(status)) return status;
    rates.minimum = limits & 0xFFFF;
    rates.maximum = limits >> 16;
    // Equal limits leave a single possible rate, so the current rate follows without another
    // register read.
    if (rates.minimum == rates.maximum) {
        rates.current = rates.minimum;
        return STATUS_SUCCESS;
    }
    status = ReadRegister(context, ModeRegister(kVideoModeBlock, mode, 0x48), &current);
    if (!NT_SUCCESS(status)) return status;
    rates.current = current & 0xFFFF;
    return STATUS_SUCCESS;
}

// Start-position control of the pin's mode block, by the camera's trigger
// level; the start read back replaces the one written.
NTSTATUS StartPositionControl(DeviceContext* context, uint16_t block, PinGeometry& pin) {
    if (context->triggerCaps < 2 && !(context->featureFlags & kFeatureStartControl)) {
        // The older models start on a 16-row boundary, 2 rows later past
        // the first.
        if (IsOlderModel(context)) {
            const int32_t y = pin.startY;
            // Row 37 becomes 32 + 2 = 34 and row 16 becomes 18, while rows 0 to 15 become 0.
            pin.startY = (y & ~15) + (y > 15 ? 2 : 0);
        }
        return STATUS_SUCCESS;
    }
    auto readStart = [&] {
        uint32_t start = 0;
        NTSTATUS status = ReadRegister(context, ModeRegister(block, 0, 0x08), &start);
        if (NT_SUCCESS(status)) {
            pin.startX = int16_t(start & 0xFFFF);
            pin.startY = int16_t(start >> 16);
        }
        return status;
    };
    // At this trigger level the control register is only read, and a zero there fails the mode;
    // otherwise the camera's own start is taken over.
    if (context->triggerCaps >= 2) {
        uint32_t control = 0;
        NTSTATUS status = ReadRegister(context, ModeRegister(block, 0, 0x60), &control);
        if (!NT_SUCCESS(status)) return status;
        if (control == 0) return STATUS_INVALID_PARAMETER;
        return readStart();
    }
    if (!(context->featureFlags & kFeatureStartControl)) return STATUS_SUCCESS;
    // Clearing the control comes before the read, so the start stored in the record is the one the
    // camera reports afterwards.
    NTSTATUS status = WriteRegister(context, ModeRegister(block, 0, 0x60), 0);
    if (!NT_SUCCESS(status)) return status;
    return readStart();
}

// Window, binning and start of a pin's mode block, written only when the
// window changed.
NTSTATUS ProgramWindow(DeviceContext* context, uint16_t block, PinGeometry& pin, uint32_t windowWidth,
                       uint32_t windowHeight, bool* changed) {
    *changed = windowWidth != pin.width || windowHeight != pin.height;
    // Callers set the stored size to 0 when the range changes. WindowOf does not accept a zero
    // size, so that forces the writes below even for the same window.
    if (!*changed) return STATUS_SUCCESS;
    // The start goes to 0 first and to its real place last, so binning and window change while the
    // start is 0 and the new window is not combined with the old offset.
    NTSTATUS status = WriteRegister(context, ModeRegister(block, 0, 0x08), 0);
    if (NT_SUCCESS(status))
        status = WriteRegister(context, ModeRegister(block, 0, 0x18), (pin.binningY & 0xFFFF) << 16 | (pin.binningX & 0xFFFF));
    // Width is the low half and height the high half: 640 x 480 is written as 0x01E00280.
    if (NT_SUCCESS(status))
        status = WriteRegister(context, ModeRegister(block, 0, 0x0C), (windowWidth & 0xFFFF) | windowHeight << 16);
    if (NT_SUCCESS(status))
        status = WriteRegister(context, ModeRegister(block, 0, 0x08),
                               uint32_t(pin.startY & 0xFFFF) << 16 | uint32_t(pin.startX & 0xFFFF));
    if (!NT_SUCCESS(status)) return status;
    // The size is stored only after all four writes succeeded, so the record does not claim a
    // window that was only partly programmed.
    pin.width = windowWidth;
    pin.height = windowHeight;
    return STATUS_SUCCESS;
}

// The window in sensor pixels of an output size; false when it does not
// fit the 16-bit halves of the window register.
bool WindowOf(const PinGeometry& pin, uint32_t width, uint32_t height, uint32_t* windowWidth, uint32_t* windowHeight) {
    // The product is formed in 64 bits so that a large request cannot wrap around and pass the
    // 16-bit check. An output width of 640 with a factor of 2 needs 1280 sensor pixels.
    uint64_t w = uint64_t(width) * std::max(1u, Factor(pin.binningX));
    uint64_t h = uint64_t(height) * std::max(1u, Factor(pin.binningY));
    if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return false;
    *windowWidth = uint32_t(w);
    *windowHeight = uint32_t(h);
    return true;
}

// The word the pin takes for a range: the range's code in the camera's
// word, keeping its mode bits.
uint32_t WordFor(uint32_t word, const FormatRange* range) { return (word & ~0xFFu) | (range->code & 0xFF); }

// The rate for a requested interval (both > 0) from the table or the
// continuous limits; 0 when none fits.
uint32_t ChooseRate(DeviceContext* context, uint32_t w, uint32_t h, uint32_t bits, int64_t interval) {
    const VideoRates& rates = context->videoRates;
    if (ContinuousRate(context)) {
        // This is ModeFrameInterval solved for the rate. For 640 x 480 at 333333 units, pixel
        // rates give 307200 * 10000000 / 1024 / 333333 = 9000; data rates at 8 bits give the same
        // number, since 1250000 is 10000000 / 8.
        uint64_t pixels = uint64_t(w) * h;
        uint64_t needed;
        if (PixelRates(context))
            needed = std::min<uint64_t>(pixels * 10000000ull / 1024 / uint64_t(interval), 0xFFFFFFFFull);
        else
            needed = std::min<uint64_t>(pixels * bits * 1250000ull / 1024 / uint64_t(interval), 0xFFFF);
        // A very long interval would round down to 0, which the caller reads as no fitting rate,
        // so the request is raised to 1 before the limits apply.
        needed = std::max<uint64_t>(needed, 1);
        uint64_t rate = std::min<uint64_t>(needed, rates.maximum);
        if (rates.count >= 2) rate = std::max<uint64_t>(rate, rates.minimum);
        return uint32_t(rate);
    }
    if (rates.count == 0 || !rates.allowed) return 0;
    // Entries within 1/128 of the request count as equal to it; for 333333 that is 2604 units
    // either way.
    const int64_t tolerance = interval / 128;
    uint32_t chosen = rates.count - 1;
    int64_t nearest = INT64_MAX;
    // The walk expects rising rates, hence falling intervals, and stops at the first entry that is
    // clearly too fast or no nearer than the one before. It then takes the previous entry: with
    // intervals 500000 and 250000 a request for 333333 gets 500000, although 250000 is nearer. If
    // the first entry is already too fast it is taken, and if none stops the walk the last one is.
    for (uint32_t i = 0; i < rates.count; ++i) {
        int64_t at = ModeFrameInterval(context, w, h, bits, rates.allowed[i]);
        int64_t distance = at > interval ? at - interval : interval - at;
        if (at < interval - tolerance) {
            chosen = i == 0 ? 0 : i - 1;
            break;
        }
        if (at > interval + tolerance || distance < nearest) {
            nearest = std::min(nearest, distance);
            continue;
        }
        chosen = i == 0 ? 0 : i - 1;
        break;
    }
    return rates.allowed[chosen];
}

}  // namespace

// Multiplying before dividing keeps the precision, and with sides of at most 16 bits the product
// fits 64 bits. 640 x 480 at 8 bits and data rate 9000 gives 333333. A very high rate can round
// the result to 0, which SetVideoMode raises to 1.
int64_t ModeFrameInterval(DeviceContext* context, uint32_t width, uint32_t height, uint32_t bits, uint32_t rate) {
    if (rate == 0) return kNoInterval;
    uint64_t pixels = uint64_t(width) * height;
    if (PixelRates(context)) return int64_t(pixels * 10000000ull / 1024 / rate);
    return int64_t(pixels * bits * 1250000ull / 1024 / rate);
}

// Pointer and count are cleared together, and callers test the pointer to decide whether to read
// the table again. Calling this twice in a row does no harm.
void ForgetRateTable(DeviceContext* context) {
    VideoRates& rates = context->videoRates;
    if (rates.allowed) FreePool(rates.allowed);
    rates.allowed = nullptr;
    rates.count = 0;
}

NTSTATUS ReadRateTable(DeviceContext* context, uint32_t mode) {
    VideoRates& rates = context->videoRates;
    const bool pixel = PixelRates(context);
    const bool continuous = ContinuousRate(context);
    // The data-rate branches below build on the limits, so they must be known first. This does not
    // recurse, because ReadVideoMode calls back into this function only for pixel rates.
    if (!pixel && !LimitsKnown(rates)) {
        NTSTATUS status = ReadVideoMode(context);
        if (!NT_SUCCESS(status)) return status;
    }
    // The old table goes before the new one is read, so every failure from here on leaves no table
    // installed.
    ForgetRateTable(context);
    auto install = [&](uint32_t* table, uint32_t n) {
        rates.allowed = table;
        rates.count = n;
        return STATUS_SUCCESS;
    };
    auto allocate = [](uint32_t n) {
        return static_cast<uint32_t*>(AllocatePool(PoolType::NonPaged, sizeof(uint32_t) * n, kPoolTag));
    };
    // One possible rate needs no count from the camera; the limit itself becomes a table of one
    // entry.
    if (!pixel && rates.minimum == rates.maximum) {
        uint32_t* table = allocate(1);
        if (!table) return STATUS_INSUFFICIENT_RESOURCES;
        table[0] = rates.minimum;
        return install(table, 1);
    }
    uint32_t count = 0;
    NTSTATUS status = ReadRegister(context, ModeRegister(kVideoModeBlock, mode, 0x4C), &count);
    if (!NT_SUCCESS(status)) return status;
    // The count is judged as signed before it is capped, so a value with the top bit set is
    // refused rather than cut to the maximum.
    if (int32_t(count) <= 0) return STATUS_UNSUCCESSFUL;
    const uint32_t n = std::min(count, kMaxRateEntries);
    if (pixel) {
        uint32_t current = 0;
        status = ReadRegister(context, ModeRegister(kVideoModeBlock, mode, 0x48), &current);
        if (!NT_SUCCESS(status)) return status;
        if (current == 0) return STATUS_UNSUCCESSFUL;
        rates.current = current;
        // With a single fixed pixel rate, the current rate serves as table and as both limits, and
        // the entry register is not read.
        if (!continuous && n == 1) {
            uint32_t* table = allocate(1);
            if (!table) return STATUS_INSUFFICIENT_RESOURCES;
            table[0] = current;
            rates.minimum = rates.maximum = current;
            return install(table, 1);
        }
    } else if (n == 2) {
        // Two data rates can only be the two limits already known, so they are copied instead of
        // read.
        uint32_t* table = allocate(2);
        if (!table) return STATUS_INSUFFICIENT_RESOURCES;
        table[0] = rates.minimum;
        table[1] = rates.maximum;
        return install(table, 2);
    } else if (n < 2) {
        return STATUS_UNSUCCESSFUL;
    }
    uint32_t* table = allocate(n);
    if (!table) return STATUS_INSUFFICIENT_RESOURCES;
    const uint16_t entries = ModeRegister(kVideoModeBlock, mode, 0x50);
    // Each pass reads the same register address and relies on the camera handing out the next
    // entry. The index advances in the body, by one for pixel rates and by up to two for data
    // rates: five data rates take three reads, and the last high half is ignored.
    for (uint32_t i = 0; i < n;) {
        uint32_t value = 0;
        bool sound = NT_SUCCESS(ReadRegister(context, entries, &value));
        if (sound && pixel) {
            sound = value != 0;
            table[i++] = value;
        } else if (sound) {
            // Two data rates per read; the high half only when still needed.
            sound = (value & 0xFFFF) != 0 && (i + 1 == n || (value >> 16) != 0);
            table[i++] = value & 0xFFFF;
            if (sound && i < n) table[i++] = value >> 16;
        }
        if (!sound) {
            // One failed read or zero entry discards the whole table, because ModeFrameInterval
            // has no real interval for rate 0 and a gap would mislead the walk in ChooseRate.
            FreePool(table);
            return STATUS_UNSUCCESSFUL;
        }
    }
    if (pixel) {
        // The first and last entries serve as the limits, which again relies on rising order. A
        // continuous camera may go below its first entry, so its lower limit is 1.
        rates.minimum = continuous ? 1 : table[0];
        rates.maximum = table[n - 1];
    }
    return install(table, n);
}

// Reads the registers of mode 0. Range, format word and geometry are stored together at the end,
// once every needed read has succeeded and a range matched, so a failure leaves those fields as
// they were.
NTSTATUS ReadVideoMode(DeviceContext* context) {
    uint32_t word = 0, tap = 0, binning = 0, start = 0, window = 0;
    NTSTATUS status = ReadRegister(context, 0x1010, &word);
    if (!NT_SUCCESS(status)) return status;
    if (word & kFormatHasTaps) {
        if (!NT_SUCCESS(status = ReadRegister(context, 0x1068, &tap))) return status;
        if (tap == 0) tap = 1;
    }
    // Binning is the one value that may be missing: a failed read or a zero half falls back to 1 x
    // 1, with the horizontal factor in the low half and the vertical in the high half.
    if (!NT_SUCCESS(ReadRegister(context, 0x1018, &binning)) || (binning & 0xFFFF) == 0 || (binning >> 16) == 0)
        binning = 1 | 1u << 16;
    if (!NT_SUCCESS(status = ReadRegister(context, 0x1008, &start))) return status;
    if (!NT_SUCCESS(status = ReadRegister(context, 0x100C, &window))) return status;
    if ((window & 0xFFFF) == 0 || (window >> 16) == 0) return STATUS_UNSUCCESSFUL;
    VideoRates& rates = context->videoRates;
    if (PixelRates(context)) {
        if (!NT_SUCCESS(status = ReadRateTable(context, 0))) return status;
    } else {
        uint32_t limits = 0, current = 0;
        if (!NT_SUCCESS(status = ReadRegister(context, 0x1040, &limits))) return status;
        uint32_t minimum = limits & 0xFFFF, maximum = limits >> 16;
        // The limits are checked for zero and for order before they are stored, since ChooseRate
        // clamps against them.
        if (minimum == 0 || maximum == 0 || minimum > maximum) return STATUS_UNSUCCESSFUL;
        if (!NT_SUCCESS(status = ReadRegister(context, 0x1048, &current))) return status;
        if (current == 0) return STATUS_UNSUCCESSFUL;
        rates.minimum = minimum;
        rates.maximum = maximum;
        rates.current = current;
    }
    FormatRange* found = nullptr;
    if (RangeList* list = PinRanges(context, 0)) {
        for (uint32_t i = 0; i < list->count && !found; ++i) {
            FormatRange* r = RangeOf(list->formats[i]);
            if (r->mode != 0) continue;
            // Codes with bit 0x80 set, that is 128 and up, must match exactly. Lower codes match
            // by depth alone, so the first range of mode 0 with the same bits per pixel wins and
            // the order of the list matters.
            bool match = (word & kFormatExactCode) ? r->code == (word & 0xFF) : BitsPerPixel(r->code) == BitsPerPixel(word);
            if (match) found = r;
        }
    }
    if (!found) return STATUS_UNSUCCESSFUL;
    context->currentRanges[0] = found;
    context->pixelFormat[0] = word;
    context->tapConfiguration[0] = tap;
    PinGeometry& pin = context->pins[0];
    pin.startX = int16_t(start & 0xFFFF);
    pin.startY = int16_t(start >> 16);
    pin.width = window & 0xFFFF;
    pin.height = window >> 16;
    pin.binningX = binning & 0xFFFF;
    pin.binningY = binning >> 16;
    return STATUS_SUCCESS;
}

NTSTATUS ReadPinFormat(DeviceContext* context, uint32_t pin) {
    if (pin > 1) return STATUS_INVALID_PARAMETER;
    const uint16_t block = pin ? kStillModeBlock : kVideoModeBlock;
    uint32_t word = 0;
    NTSTATUS status = ReadRegister(context, ModeRegister(block, 0, 0x10), &word);
    if (!NT_SUCCESS(status)) return status;
    auto* current = static_cast<FormatRange*>(context->currentRanges[pin]);
    // On cameras with neither start control nor the higher trigger level, a zero word is replaced
    // by the code of the current range, if there is one. On other cameras zero is stored as read.
    if (word == 0 && current && !(context->featureFlags & kFeatureStartControl) && context->triggerCaps < 2)
        word = current->code;
    uint32_t tap = 0;
    if (word & kFormatHasTaps) {
        if (!NT_SUCCESS(status = ReadRegister(context, ModeRegister(block, 0, 0x68), &tap))) return status;
        if (tap == 0) tap = 1;
    }
    context->pixelFormat[pin] = word;
    context->tapConfiguration[pin] = tap;
    return STATUS_SUCCESS;
}

NTSTATUS SetVideoMode(DeviceContext* context, FormatRange* range, uint32_t width, uint32_t height, bool apply,
                      int64_t requestedInterval, int64_t* chosenInterval) {
    PinGeometry& pin = context->pins[0];
    uint32_t windowWidth = 0, windowHeight = 0;
    if (!range || !WindowOf(pin, width, height, &windowWidth, &windowHeight)) return STATUS_INVALID_PARAMETER;
    // The checks up to here return directly: nothing has been written yet, so the current range
    // and the rates stay valid.
    NTSTATUS status = CheckOldModelFormat(context, false, windowHeight);
    if (!NT_SUCCESS(status)) return status;
    // With no current range, the next call treats its range as new and writes everything, and
    // UpdateVideoRate reads the mode back from the camera first.
    auto fail = [&](NTSTATUS status) {
        context->currentRanges[0] = nullptr;
        return status;
    };
    // The rates belong to the previous mode and size, so they go before the first write and are
    // read again after the window is programmed.
    ForgetRates(context);
    if (range != context->currentRanges[0]) {
        status = WriteRegister(context, ModeRegister(kVideoModeBlock, range->mode, 0x10), range->code);
        if (!NT_SUCCESS(status)) return fail(status);
        context->currentRanges[0] = range;
        // Zero matches no valid window, so ProgramWindow writes the window again under the new
        // format.
        pin.width = pin.height = 0;
    }
    bool changed = false;
    status = ProgramWindow(context, kVideoModeBlock, pin, windowWidth, windowHeight, &changed);
    if (!NT_SUCCESS(status)) return fail(status);
    if (PixelRates(context)) status = ReadRateTable(context, range->mode);
    else status = ReadDataRateLimits(context, range->mode);
    if (!NT_SUCCESS(status)) return fail(status);
    status = StartPositionControl(context, kVideoModeBlock, pin);
    if (!NT_SUCCESS(status)) return fail(status);

    const uint32_t bits = BitsPerPixel(range->code);
    uint32_t rate = 0;
    if (requestedInterval > 0) {
        // Pixel rates have loaded their table above. For data rates only the limits were read, so
        // the table is fetched here, and only when an interval is requested.
        if (!context->videoRates.allowed && !NT_SUCCESS(ReadRateTable(context, range->mode)))
            return fail(STATUS_UNSUCCESSFUL);
        rate = ChooseRate(context, width, height, bits, requestedInterval);
        if (rate == 0) return fail(STATUS_UNSUCCESSFUL);
    }
    // Format and window are already in the camera at this point. Without `apply`, only the rate
    // register and the pin's word are left alone, while the chosen interval is still worked out
    // below.
    if (apply) {
        if (rate != 0) {
            if (!NT_SUCCESS(WriteRegister(context, ModeRegister(kVideoModeBlock, range->mode, 0x48), rate)))
                return fail(STATUS_UNSUCCESSFUL);
            context->videoRates.current = rate;
        }
        // Also without a rate the pin's word follows the range, so the
        // frame size agrees with the format the client was given.
        context->pixelFormat[0] = WordFor(context->pixelFormat[0], range);
        AdjustOldModelFormat(context, false);
        // The depth is compared after AdjustOldModelFormat has run, so a word that no longer
        // agrees with the range fails the mode instead of giving a wrong frame size.
        if (BitsPerPixel(context->pixelFormat[0]) != bits) return fail(STATUS_UNSUCCESSFUL);
    }
    // Without a requested interval, neither `chosenInterval` nor the interval in the device record
    // is touched.
    if (requestedInterval <= 0) return STATUS_SUCCESS;
    // The interval is computed back from the chosen rate, so the caller learns what the camera
    // will deliver, which can differ from the request.
    int64_t interval = std::max<int64_t>(1, ModeFrameInterval(context, width, height, bits, rate));
    context->chosenVideoInterval = interval;
    if (chosenInterval) *chosenInterval = interval;
    // The exposure's range follows the rate.
    UpdateExposureRange(context);
    return STATUS_SUCCESS;
}

// Follows the same steps as the video mode but without rates, and it always updates the pin's
// word. The checks before the first write leave the current range in place.
NTSTATUS SetStillMode(DeviceContext* context, FormatRange* range, uint32_t width, uint32_t height) {
    PinGeometry& pin = context->pins[1];
    uint32_t windowWidth = 0, windowHeight = 0;
    if (!range || !WindowOf(pin, width, height, &windowWidth, &windowHeight)) return STATUS_INVALID_PARAMETER;
    if (NTSTATUS check = CheckOldModelFormat(context, true, windowHeight); !NT_SUCCESS(check)) return check;
    auto fail = [&](NTSTATUS status) {
        context->currentRanges[1] = nullptr;
        return status;
    };
    // This must be noted before the current range is replaced below, because the start position
    // step depends on it.
    bool newRange = range != context->currentRanges[1];
    if (newRange) {
        NTSTATUS status = WriteRegister(context, ModeRegister(kStillModeBlock, range->mode, 0x10), range->code);
        if (!NT_SUCCESS(status)) return fail(status);
        context->currentRanges[1] = range;
        pin.width = pin.height = 0;
    }
    bool changed = false;
    NTSTATUS status = ProgramWindow(context, kStillModeBlock, pin, windowWidth, windowHeight, &changed);
    if (!NT_SUCCESS(status)) return fail(status);
    // Unlike the video mode, the start is handled only when something was written; a repeated call
    // with the same range and size sends no format, window or start registers.
    if (newRange || changed) {
        status = StartPositionControl(context, kStillModeBlock, pin);
        if (!NT_SUCCESS(status)) return fail(status);
    }
    context->pixelFormat[1] = WordFor(context->pixelFormat[1], range);
    AdjustOldModelFormat(context, true);
    if (BitsPerPixel(context->pixelFormat[1]) != BitsPerPixel(range->code)) return fail(STATUS_UNSUCCESSFUL);
    return STATUS_SUCCESS;
}

// Fills in whatever the record lacks before it computes. After a failed SetVideoMode there is no
// current range, and a successful ReadVideoMode always sets one, so the pointer used below is not
// null.
NTSTATUS UpdateVideoRate(DeviceContext* context) {
    NTSTATUS status = STATUS_SUCCESS;
    if (!context->currentRanges[0]) status = ReadVideoMode(context);
    // ReadVideoMode loads a table only for pixel rates, so for data rates it may still be missing
    // here.
    if (NT_SUCCESS(status) && !context->videoRates.allowed) status = ReadRateTable(context, 0);
    if (!NT_SUCCESS(status)) return status;
    auto* range = static_cast<FormatRange*>(context->currentRanges[0]);
    const uint32_t bits = BitsPerPixel(range->code);
    if (bits == 0) return STATUS_NOT_SUPPORTED;
    const PinGeometry& pin = context->pins[0];
    // The stored window is in sensor pixels and the interval needs the output size: a window 1280
    // wide with a factor of 2 gives 640.
    const uint32_t w = pin.width / std::max(1u, Factor(pin.binningX));
    const uint32_t h = pin.height / std::max(1u, Factor(pin.binningY));
    const uint32_t rate = context->videoRates.current;
    // Both values are written into the range itself, which the pin's list points to, so the list
    // shows them too. A current rate of 0 would give kNoInterval.
    range->video.VideoInfoHeader.AvgTimePerFrame = ModeFrameInterval(context, w, h, bits, rate);
    range->video.VideoInfoHeader.dwBitRate = RangeBitRate(bits, rate, PixelRates(context));
    return STATUS_SUCCESS;
}

}  // namespace mqcam1
