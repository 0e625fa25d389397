/*
 * Reads the camera's registers and builds, for each pin, the list of format ranges it offers,
 * stored in the device context. BuildFormatRanges drops the old lists, reads the features and
 * limits that both pins share, allocates the new lists and fills them through FillList. The
 * context then owns the lists until FreeFormatRanges releases them. Lists hold KSDATAFORMAT
 * pointers, and RangeOf leads from such a pointer back to the range around it.
 */
#include "mqcam1/stream/FormatRanges.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "mqcam1/stream/Formats.h"
#include "mqcam1/stream/Modes.h"
#include "mqcam1/PixelFormat.h"
#include "Pool.h"
#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;
using namespace streamclass;

namespace {

constexpr uint32_t kPixelRates = kFeaturePixelRates;

// Fills one pin's list; a pin without ranges keeps an empty list.
void FillList(RangeList* list, uint32_t capabilities, uint32_t currentWord,
                  const RangeGeometry& geometry, const RangeRates& rates) {
    OfferedCodeList offered = OfferedCodes(capabilities);
    for (uint32_t i = 0; i < offered.count; ++i) {
        FormatRange* range = AllocateFormatRange(0, offered.codes[i], capabilities, geometry, rates);
        if (range) list->formats[list->count++] = range->Format();  // a range without pool is left out
    }
    // The lambda lets the ordering step read each entry's code, to compare with the pin's current
    // format word.
    CurrentFirst(list->formats, list->count, currentWord, [](KSDATAFORMAT* f) { return RangeOf(f)->code; });
}

}  // namespace

// Steps back from the video member to the start of its FormatRange, so it is valid only for
// pointers to that member.
FormatRange* RangeOf(KSDATAFORMAT* format) {
    return reinterpret_cast<FormatRange*>(reinterpret_cast<uint8_t*>(format) - offsetof(FormatRange, video));
}

// Gives null for a pin above 1, and also for a pin whose list has not been built.
RangeList* PinRanges(DeviceContext* context, uint32_t pin) {
    return pin < 2 ? static_cast<RangeList*>(context->formatRanges[pin]) : nullptr;
}

void FreeFormatRanges(DeviceContext* context) {
    for (uint32_t pin = 0; pin < 2; ++pin) {
        RangeList* list = PinRanges(context, pin);
        if (!list) continue;
        // Ranges are released before the list that holds the pointers to them.
        for (uint32_t i = 0; i < list->count; ++i) FreeFormatRange(RangeOf(list->formats[i]));
        FreePool(list);
        // Clearing the pointers makes a second call harmless.
        context->formatRanges[pin] = nullptr;
        context->currentRanges[pin] = nullptr;
    }
}

// A failure before the lists are stored leaves both pins without one. After that point a failed
// read only leaves the affected pin's list empty, and the call still succeeds.
NTSTATUS BuildFormatRanges(DeviceContext* context) {
    FreeFormatRanges(context);
    for (PinGeometry& pin : context->pins) {
        // Binning must not be 0, since the still size is divided by it further down.
        pin.binningX = pin.binningY = 1;
        pin.startX = pin.startY = 0;
    }
    auto read = [context](uint16_t reg, uint32_t* value) { return ReadRegister(context, reg, value); };
    uint32_t value = 0, pins = 0;
    NTSTATUS status = read(4, &value);
    if (!NT_SUCCESS(status)) return status;
    context->highSpeed = value != 0;
    if (!NT_SUCCESS(status = read(412, &pins))) return status;
    // The register can raise streamCount but not lower it.
    if ((pins == 1 || pins == 2) && pins > context->streamCount) context->streamCount = pins;
    if (!NT_SUCCESS(status = read(640, &context->featureFlags))) return status;
    if (!NT_SUCCESS(status = read(644, &context->featureFlags2))) return status;
    // A failed read and a value of 0 both give the fallback, so these registers cannot fail the
    // build.
    auto readOr = [&](uint16_t reg, uint32_t fallback) {
        uint32_t v = 0;
        return NT_SUCCESS(read(reg, &v)) && v != 0 ? v : fallback;
    };
    context->binningCaps = readOr(0x101C, 1);
    context->register4128 = readOr(0x1020, 2);
    context->register4132 = readOr(0x1024, 2);
    if (pins == 0) return STATUS_SUCCESS;

    uint32_t largest = 0, smallest = 0, capabilities = 0;
    if (!NT_SUCCESS(status = read(0x1000, &largest))) return status;
    if (!NT_SUCCESS(status = read(0x1004, &smallest))) return status;
    if (!NT_SUCCESS(status = read(0x1014, &capabilities))) return status;
    if (BitsPerPixel(capabilities) == 0) return STATUS_NOT_SUPPORTED;
    context->videoFormatCaps = capabilities;
    if (capabilities & kFormatHasTaps) {
        if (!NT_SUCCESS(status = read(0x106C, &context->tapConfigMask))) return status;
    }
    PinGeometry& still = context->pins[1];
    still.width = largest & 0xFFFF;
    still.height = largest >> 16;

    const bool twoPins = context->streamCount > 1;
    RangeList* lists[2] = {};
    for (uint32_t pin = 0; pin < (twoPins ? 2u : 1u); ++pin) {
        lists[pin] = static_cast<RangeList*>(AllocatePool(PoolType::NonPaged, sizeof(RangeList), kPoolTag));
        if (!lists[pin]) {
            // Only the first list can exist here, and the context does not hold it yet, so it has
            // to be freed by hand.
            if (lists[0]) FreePool(lists[0]);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        lists[pin]->count = 0;
    }
    context->formatRanges[0] = lists[0];
    context->formatRanges[1] = lists[1];

    RangeGeometry geometry;
    // Sizes are packed with the width in the low half: 0x04000500 is 1280 by 1024.
    geometry.minWidth = smallest & 0xFFFF;
    geometry.minHeight = smallest >> 16;
    geometry.maxWidth = largest & 0xFFFF;
    geometry.maxHeight = largest >> 16;
    RangeRates rates;
    rates.pixelRates = context->featureFlags & kPixelRates;

    // The video pin: its window, word and start, then its rates.
    uint32_t window = 0, word = 0, start = 0;
    // The chain stops at the first failed read, and video then stays false through the steps
    // below.
    bool video = NT_SUCCESS(read(0x100C, &window)) && NT_SUCCESS(read(0x1010, &word)) && BitsPerPixel(word) != 0;
    if (video) {
        context->pixelFormat[0] = word;
        if (word & kFormatHasTaps) {
            uint32_t tap = 0;
            video = NT_SUCCESS(read(0x1068, &tap));
            context->tapConfiguration[0] = tap ? tap : 1;
        }
    }
    video = video && NT_SUCCESS(read(0x1008, &start));
    if (video && rates.pixelRates) {
        // ReadRateTable leaves its result in context->videoRates, from where the rates are copied.
        video = NT_SUCCESS(ReadRateTable(context, 0));
        rates.minimum = context->videoRates.minimum;
        rates.maximum = context->videoRates.maximum;
        rates.current = context->videoRates.current;
    } else if (video) {
        uint32_t limits = 0, current = 0;
        video = NT_SUCCESS(read(0x1040, &limits)) && NT_SUCCESS(read(0x1048, &current));
        rates.minimum = limits & 0xFFFF;
        rates.maximum = limits >> 16;
        // A current rate outside the limits is replaced by the maximum: with limits 5 to 60, a
        // current 75 becomes 60.
        rates.current = current < rates.minimum || current > rates.maximum ? rates.maximum : current;
    }
    // A rate of 0 in any of the three leaves the video list empty.
    video = video && rates.minimum && rates.maximum && rates.current;
    if (video) {
        geometry.width = window & 0xFFFF;
        geometry.height = window >> 16;
        // The cast keeps the sign, so 0xFFFE becomes -2.
        context->pins[0].startX = int16_t(start & 0xFFFF);
        context->pins[0].startY = int16_t(start >> 16);
        FillList(lists[0], capabilities, word, geometry, rates);
    }

    // The still pin reuses the video pin's rates.
    uint32_t stillWord = 0;
    if (twoPins && NT_SUCCESS(read(0x4010, &stillWord)) && BitsPerPixel(stillWord) != 0) {
        context->pixelFormat[1] = stillWord;
        // geometry is shared by both pins, so the current size is replaced only after the video
        // list is filled.
        geometry.width = still.width / (still.binningX & 0xFF);
        geometry.height = still.height / (still.binningY & 0xFF);
        FillList(lists[1], capabilities, stillWord, geometry, rates);
    }
    still.width = still.height = 0;  // the next still mode writes its window
    return STATUS_SUCCESS;
}

}  // namespace mqcam1
