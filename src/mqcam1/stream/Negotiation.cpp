/*
 * Agrees image formats between the stream class and the camera's pins, 0 for video and 1 for
 * stills. A client's range or format is compared with the pin's list of format ranges, and a match
 * is programmed into the camera through ProgramMode, so a query on a closed pin also changes the
 * device. Once a mode is set, the pin's pixel word in the context decides the compression code and
 * the sign of the height. The front of a list is the preferred format: agreed and default formats
 * are moved there, and ReinstallVideoFormat programs whatever stands first in the video list.
 */
#include "mqcam1/stream/Negotiation.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "mqcam1/Events.h"
#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/stream/Formats.h"
#include "mqcam1/stream/Modes.h"
#include "mqcam1/PixelFormat.h"
#include "mqcam1/Settings.h"
#include "mqcam1/UsbTransport.h"
#include "VideoFormats.h"

namespace mqcam1 {
using namespace kernel;
using namespace streamclass;

namespace {

const KSPROPERTY_ITEM kConnectionItems[] = {{KSPROPERTY_CONNECTION_ALLOCATORFRAMING, true, 24, 24, false}};
// The data structure repeats the 24-byte KSPROPERTY header ahead of the counters, hence 48 for
// both the property and the data.
const KSPROPERTY_ITEM kDroppedFrameItems[] = {{KSPROPERTY_DROPPEDFRAMES_CURRENT, true, 48, 48, false}};
const KSPROPERTY_SET kStreamPropertySets[] = {
    {&KSPROPSETID_Connection, 1, kConnectionItems},
    {&PROPSETID_VIDCAP_DROPPEDFRAMES, 1, kDroppedFrameItems},
};
// The middle category is the still pin's name, as the filter lists it.
const GUID kCategories[] = {KSCATEGORY_VIDEO, PINNAME_VIDEO_STILL, KSCATEGORY_CAPTURE};
// Three categories, no nodes and no connections. GetStreamInfo hands out its address, so it has to
// stay in static storage.
const KSTOPOLOGY kTopology{3, kCategories, 0, nullptr, 0, nullptr, nullptr, 0};

// The cast only holds for a format whose FormatSize covers the video info header; AcceptOpenFormat
// tests that before it calls this.
const KS_VIDEOINFOHEADER& VideoInfoOf(const KSDATAFORMAT* format) {
    return reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format)->VideoInfoHeader;
}

// |biHeight| of a client's header; false for a height that has no
// positive value.
bool HeightOf(int32_t biHeight, uint32_t* height) {
    // Negating INT_MIN overflows a signed 32-bit value. Other heights lose their sign, so -480
    // gives 480; a height of 0 passes, and callers that cannot use it test for it themselves.
    if (biHeight == INT_MIN) return false;
    *height = uint32_t(biHeight < 0 ? -biHeight : biHeight);
    return true;
}

// The output size fits the range's largest window and is a multiple of
// its smallest one (a smallest size of 0 matches nothing).
bool SizeFits(const KS_VIDEO_STREAM_CONFIG_CAPS& caps, uint32_t w, uint32_t h) {
    // Keeps a zero out of the two remainder operations below, and a negative size from turning
    // into a huge unsigned one.
    if (caps.MinOutputSize.cx <= 0 || caps.MinOutputSize.cy <= 0) return false;
    // With a smallest size of 8 x 2 and a largest of 1280 x 1024, 640 x 480 fits, while 644 x 480
    // does not because 644 % 8 is 4.
    return w <= uint32_t(caps.MaxOutputSize.cx) && w % uint32_t(caps.MinOutputSize.cx) == 0 &&
           h <= uint32_t(caps.MaxOutputSize.cy) && h % uint32_t(caps.MinOutputSize.cy) == 0;
}

// Compares the three GUIDs only; sizes, flags and bit depth are left to the caller.
bool SameIds(const KSDATAFORMAT& a, const KSDATAFORMAT& b) {
    return a.MajorFormat == b.MajorFormat && a.SubFormat == b.SubFormat && a.Specifier == b.Specifier;
}

// Shifts the entries ahead of the format back by one, so the rest keep their order: A, B, C with C
// chosen becomes C, A, B. Only pointers move, so a FormatRange pointer held by the caller stays
// valid. A format that is not in the list changes nothing.
void MoveToFront(RangeList* list, KSDATAFORMAT* format) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->formats[i] != format) continue;
        for (uint32_t j = i; j > 0; --j) list->formats[j] = list->formats[j - 1];
        list->formats[0] = format;
        return;
    }
}

bool PinOpen(DeviceContext* context, uint32_t pin) { return context->streams[pin] != nullptr; }

// Programs the pin's mode for a range at an output size (the binning and
// start the client asked for are fitted first).
NTSTATUS ProgramMode(DeviceContext* context, uint32_t pin, FormatRange* range, uint32_t w, uint32_t h,
                     int64_t requestedInterval, int64_t* chosenInterval) {
    const KS_VIDEO_STREAM_CONFIG_CAPS& caps = range->video.ConfigCaps;
    GeometryClamp(context, pin == 1, w, h, uint32_t(caps.MaxOutputSize.cx), uint32_t(caps.MaxOutputSize.cy));
    // A still mode has no frame interval, so for pin 1 both interval arguments are ignored and
    // chosenInterval keeps its old value.
    if (pin == 1) return SetStillMode(context, range, w, h);
    return SetVideoMode(context, range, w, h, true, requestedInterval, chosenInterval);
}

}  // namespace

// Describes the pins to the stream class. The header and the entries receive pointers to the
// context's arrays and to static tables, not copies, so those must outlive the request.
NTSTATUS GetStreamInfo(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    if (!context->initialised || context->uninitialising) return STATUS_INVALID_DEVICE_STATE;
    HW_STREAM_DESCRIPTOR* d = srb->CommandData.StreamBuffer;
    HW_STREAM_HEADER& header = d->StreamHeader;
    header.NumberOfStreams = context->streamCount;
    header.SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
    header.NumDevPropArrayEntries = context->propertySetCount;
    header.DevicePropertiesArray = static_cast<const KSPROPERTY_SET*>(context->propertySets);
    header.NumDevEventArrayEntries = context->eventSetCount;
    header.DeviceEventsArray = static_cast<const KSEVENT_SET*>(context->eventSets);
    header.DeviceEventRoutine = context->eventSetCount ? &DeviceEventRoutine : nullptr;
    header.NumDevMethodArrayEntries = 0;
    header.DeviceMethodsArray = nullptr;
    header.Topology = &kTopology;
    for (uint32_t i = 0; i < context->streamCount && i < 2; ++i) {
        HW_STREAM_INFORMATION& info = d->StreamInfo[i];
        // Cleared first, so a pin without a range list reports no formats.
        info = HW_STREAM_INFORMATION{};
        info.NumberOfPossibleInstances = 1;
        info.DataFlow = 1;  // out of the device
        info.DataAccessible = true;
        if (RangeList* list = PinRanges(context, i)) {
            info.NumberOfFormatArrayEntries = list->count;
            info.StreamFormatsArray = list->formats;
        }
        // Has to equal the number of entries in kStreamPropertySets, which both pins share.
        info.NumStreamPropArrayEntries = 2;
        info.StreamPropertiesArray = kStreamPropertySets;
        info.Category = info.Name = i == 0 ? &PINNAME_VIDEO_CAPTURE : &PINNAME_VIDEO_STILL;
    }
    return STATUS_SUCCESS;
}

// Finds the pin's range that equals the client's, programs its mode if the pin is closed, and
// answers with the complete format. Mode setting comes before the buffer size check, so a client
// that first asks for the size and then for the data programs the mode twice.
NTSTATUS GetDataIntersection(DeviceContext* context, HW_STREAM_REQUEST_BLOCK* srb) {
    if (!context->initialised || context->uninitialising) return STATUS_INVALID_DEVICE_STATE;
    srb->ActualBytesTransferred = 0;
    const STREAM_DATA_INTERSECT_INFO* ask = srb->CommandData.IntersectInfo;
    // Without a request the pin counts as 2, which is no pin on a camera with at most two. The
    // list is then null, and the test below returns before ask is dereferenced.
    const uint32_t pin = ask ? ask->StreamNumber : 2;
    RangeList* list = pin < context->streamCount ? PinRanges(context, pin) : nullptr;
    if (!list || !ask->DataRange) return STATUS_NO_MATCH;
    // Only what the request's own size covers is read.
    const auto* wanted = static_cast<const KS_DATARANGE_VIDEO*>(ask->DataRange);
    if (wanted->DataRange.FormatSize < sizeof(KS_DATARANGE_VIDEO)) return STATUS_NO_MATCH;
    const KS_BITMAPINFOHEADER& bmi = wanted->VideoInfoHeader.bmiHeader;
    uint32_t h = 0;
    if (bmi.biWidth <= 0 || !HeightOf(bmi.biHeight, &h)) return STATUS_NO_MATCH;
    const uint32_t w = uint32_t(bmi.biWidth);
    const bool open = PinOpen(context, pin);

    FormatRange* match = nullptr;
    int64_t chosen = 0;
    for (uint32_t i = 0; i < list->count && !match; ++i) {
        FormatRange* range = RangeOf(list->formats[i]);
        const KS_DATARANGE_VIDEO& r = range->video;
        // The client has to hand the range back as it was advertised, capabilities included byte
        // for byte; only the window and the frame interval are its own choice.
        if (!SameIds(r.DataRange, wanted->DataRange) || r.DataRange.FormatSize != wanted->DataRange.FormatSize ||
            r.bFixedSizeSamples != wanted->bFixedSizeSamples ||
            r.bTemporalCompression != wanted->bTemporalCompression ||
            r.StreamDescriptionFlags != wanted->StreamDescriptionFlags ||
            r.MemoryAllocationFlags != wanted->MemoryAllocationFlags ||
            std::memcmp(&r.ConfigCaps, &wanted->ConfigCaps, sizeof(KS_VIDEO_STREAM_CONFIG_CAPS)) != 0 ||
            r.VideoInfoHeader.bmiHeader.biBitCount != bmi.biBitCount || !SizeFits(r.ConfigCaps, w, h))
            continue;
        if (bmi.biBitCount == 8) {
            // Equal FormatSize: both carry the palette.
            if (!range->HasPalette() ||
                std::memcmp(range->palette.VideoInfo.bmiColors,
                            reinterpret_cast<const KS_DATARANGE_VIDEO_PALETTE*>(wanted)->VideoInfo.bmiColors,
                            kVideoInfoColorBytes) != 0)
                continue;
        }
        // An open pin keeps its running mode, so the query is answered without touching the
        // camera. On a closed pin a refused mode just moves the search to the next range.
        if (!open && !NT_SUCCESS(ProgramMode(context, pin, range, w, h, wanted->VideoInfoHeader.AvgTimePerFrame,
                                             &chosen)))
            continue;
        match = range;
    }
    if (!match) return STATUS_NO_MATCH;

    const bool palette = bmi.biBitCount == 8;
    const uint32_t size = palette ? sizeof(KS_DATAFORMAT_VIDEOINFO_PALETTE) : sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
    srb->ActualBytesTransferred = size;
    // The needed size is already reported at this point: an empty buffer is a size query, a
    // smaller one an error.
    if (ask->SizeOfDataFormatBuffer == 0) return STATUS_BUFFER_OVERFLOW;
    if (ask->SizeOfDataFormatBuffer < size || !ask->DataFormatBuffer) return STATUS_BUFFER_TOO_SMALL;

    auto* out = static_cast<uint8_t*>(ask->DataFormatBuffer);
    std::memset(out, 0, size);
    auto* format = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(out);
    format->DataFormat = wanted->DataRange;
    // The copied size is that of the range structure, which also holds the capabilities; the
    // answer is a format structure and needs its own size.
    format->DataFormat.FormatSize = size;
    format->VideoInfoHeader = wanted->VideoInfoHeader;
    if (palette) {
        auto* withPalette = reinterpret_cast<KS_DATAFORMAT_VIDEOINFO_PALETTE*>(out);
        std::memcpy(withPalette->VideoInfo.bmiColors,
                    reinterpret_cast<const KS_DATARANGE_VIDEO_PALETTE*>(wanted)->VideoInfo.bmiColors,
                    kVideoInfoColorBytes);
    }
    // Read after ProgramMode, because setting the mode can change the pin's pixel word.
    const uint32_t word = context->pixelFormat[pin];
    KS_VIDEOINFOHEADER& info = format->VideoInfoHeader;
    const uint32_t sample = ImageSize(context, match->code, w, h);
    format->DataFormat.SampleSize = info.bmiHeader.biSizeImage = sample;
    // A positive height means bottom-up rows in a bitmap header, so the sign follows the camera's
    // pixel word and not the client's request.
    info.bmiHeader.biHeight = (word & kFormatBottomUp) ? int32_t(h) : -int32_t(h);
    info.bmiHeader.biCompression = PixelFormatFourCC(word);
    if (!open) {
        info.AvgTimePerFrame = pin == 0 ? chosen : wanted->VideoInfoHeader.AvgTimePerFrame;
        // The interval counts 100 ns units, so 80000000 is one second times 8 bits. An interval of
        // 333333 gives 240, and with 614400 bytes per image 147456000 bits per second. The test
        // avoids dividing by 0.
        info.dwBitRate = info.AvgTimePerFrame > 0 ? uint32_t(80000000ull / uint64_t(info.AvgTimePerFrame) * sample) : 0;
        if (context->useRegistry) {
            // The range remembers the agreed format and goes to the front of the list as the
            // preferred one.
            match->video.VideoInfoHeader = info;
            MoveToFront(list, match->Format());
        }
    }
    return STATUS_SUCCESS;
}

// Unlike a data intersection, the client's format carries no capabilities, so the range is found
// by GUIDs, bit depth, window and image size. The mode is programmed here, and true means that the
// camera took it.
bool AcceptOpenFormat(DeviceContext* context, const KSDATAFORMAT* format, uint32_t pin) {
    if (pin > 1 || !format || format->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) return false;
    RangeList* list = PinRanges(context, pin);
    if (!list) return false;
    const KS_VIDEOINFOHEADER& info = VideoInfoOf(format);
    const KS_BITMAPINFOHEADER& bmi = info.bmiHeader;
    uint32_t h = 0;
    if (bmi.biWidth <= 0 || bmi.biHeight == 0 || !HeightOf(bmi.biHeight, &h)) return false;
    const uint32_t w = uint32_t(bmi.biWidth);
    for (uint32_t i = 0; i < list->count; ++i) {
        FormatRange* range = RangeOf(list->formats[i]);
        const KS_DATARANGE_VIDEO& r = range->video;
        if (!SameIds(r.DataRange, *format) || r.VideoInfoHeader.bmiHeader.biBitCount != bmi.biBitCount ||
            ImageSize(context, range->code, w, h) != bmi.biSizeImage || !SizeFits(r.ConfigCaps, w, h))
            continue;
        if (!NT_SUCCESS(ProgramMode(context, pin, range, w, h, info.AvgTimePerFrame, nullptr))) continue;
        PinGeometry& g = context->pins[pin];
        // The clamp in ProgramMode may have changed the binning and start, so the fitted values
        // replace the saved ones.
        g.savedBinningX = g.binningX;
        g.savedBinningY = g.binningY;
        g.savedStartX = g.startX;
        g.savedStartY = g.startY;
        const uint32_t word = context->pixelFormat[pin];
        // The pixel word is only looked at once the mode is set, so the compression code and the
        // orientation are checked last. A mismatch goes on to the next range.
        if (PixelFormatFourCC(word) != bmi.biCompression) continue;
        // Bottom-up needs a positive height and top-down a negative one: -480 is accepted only
        // while the bottom-up bit is clear.
        if ((word & kFormatBottomUp) ? bmi.biHeight < 0 : bmi.biHeight > 0) continue;
        if (context->useRegistry) {
            range->video.VideoInfoHeader = info;
            MoveToFront(list, range->Format());
        }
        return true;
    }
    return false;
}

NTSTATUS ApplyDefaultFormats(DeviceContext* context) {
    if (context->streamCount == 0) return STATUS_SUCCESS;
    RangeList* video = PinRanges(context, 0);
    if (!video || video->count == 0) return STATUS_UNSUCCESSFUL;
    // The first video range supplies the size limits for both pins.
    const KS_VIDEO_STREAM_CONFIG_CAPS caps = RangeOf(video->formats[0])->video.ConfigCaps;
    const uint32_t maxWidth = uint32_t(caps.MaxOutputSize.cx), maxHeight = uint32_t(caps.MaxOutputSize.cy);
    // A smallest size of 0 is raised to 1 before it is handed on.
    NTSTATUS status = ApplyStreamSettings(context, maxWidth, maxHeight, uint32_t(std::max(1, caps.MinOutputSize.cx)),
                                          uint32_t(std::max(1, caps.MinOutputSize.cy)));
    if (!NT_SUCCESS(status)) return status;
    if (context->videoFormatCaps & kFormatHasTaps) {
        WriteRegister(context, 0x1068, context->tapConfiguration[0]);
        WriteRegister(context, 0x4068, context->tapConfiguration[1]);
    }
    const bool pixelRates = (context->featureFlags & kFeaturePixelRates) != 0;
    for (uint32_t pin = 0; pin < context->streamCount && pin < 2; ++pin) {
        RangeList* list = PinRanges(context, pin);
        const uint32_t word = context->pixelFormat[pin];
        const uint32_t bits = BitsPerPixel(word);
        FormatRange* range = nullptr;
        // Takes the first range of the stored depth; a pin that has none is skipped and keeps its
        // list as it is.
        for (uint32_t i = 0; list && i < list->count && !range; ++i)
            if (RangeOf(list->formats[i])->video.VideoInfoHeader.bmiHeader.biBitCount == bits)
                range = RangeOf(list->formats[i]);
        if (!range) continue;
        PinGeometry& g = context->pins[pin];
        // The stored window counts unbinned pixels: 1280 wide with a binning of 2 gives an output
        // width of 640. The lower limit of 1 prevents a division by 0.
        const uint32_t w = g.width / std::max(1u, g.binningX & 0xFF), h = g.height / std::max(1u, g.binningY & 0xFF);
        GeometryClamp(context, pin == 1, w, h, maxWidth, maxHeight);
        g.width = g.height = 0;  // the camera has not seen the stored window yet
        int64_t interval = 0;
        if (pin == 0) {
            const uint64_t pixels = uint64_t(w) * h;
            const uint64_t units = pixelRates ? pixels / 1024 : pixels * bits / 8192;
            // Time for one image at the stored rate, in 100 ns units. 1280 x 1024 at 8 bits is
            // 1280 units by either formula; with a current rate of 25599 that gives 1280 *
            // 10000000 / 25600 = 500000, or 50 ms. The added 1 also keeps a rate of 0 from
            // dividing by 0.
            const int64_t requested = int64_t(units * 10000000ull / (uint64_t(context->videoRates.current) + 1));
            status = SetVideoMode(context, range, w, h, true, requested, &interval);
        } else {
            status = SetStillMode(context, range, w, h);
        }
        // A pin whose mode fails keeps its old range order, and the other pin is still tried; the
        // function reports success either way.
        if (!NT_SUCCESS(status)) continue;
        KS_VIDEOINFOHEADER& info = range->video.VideoInfoHeader;
        const uint32_t pinWord = context->pixelFormat[pin];
        info.bmiHeader.biWidth = int32_t(w);
        info.bmiHeader.biHeight = (pinWord & kFormatBottomUp) ? int32_t(h) : -int32_t(h);
        info.bmiHeader.biSizeImage = ImageSize(context, range->code, w, h);
        info.bmiHeader.biCompression = PixelFormatFourCC(pinWord);
        // For the still pin the interval stays 0, which makes its bit rate 0 as well.
        info.AvgTimePerFrame = interval;
        info.dwBitRate = interval > 0 ? uint32_t(80000000ull / uint64_t(interval) * info.bmiHeader.biSizeImage) : 0;
        MoveToFront(list, range->Format());
    }
    return STATUS_SUCCESS;
}

// Relies on the front range holding a complete format, as left there by the functions above. A
// width or height that is not usable ends in STATUS_UNSUCCESSFUL before anything is sent.
NTSTATUS ReinstallVideoFormat(DeviceContext* context) {
    RangeList* list = PinRanges(context, 0);
    if (!list || list->count == 0) return STATUS_UNSUCCESSFUL;
    FormatRange* range = RangeOf(list->formats[0]);
    const KS_VIDEOINFOHEADER& info = range->video.VideoInfoHeader;
    uint32_t h = 0;
    if (info.bmiHeader.biWidth <= 0 || !HeightOf(info.bmiHeader.biHeight, &h) || h == 0)
        return STATUS_UNSUCCESSFUL;
    const uint32_t w = uint32_t(info.bmiHeader.biWidth);
    const KS_VIDEO_STREAM_CONFIG_CAPS& caps = range->video.ConfigCaps;
    GeometryClamp(context, false, w, h, uint32_t(caps.MaxOutputSize.cx), uint32_t(caps.MaxOutputSize.cy));
    // The camera no longer holds this window, so the size is cleared between the clamp and the
    // mode, as in ApplyDefaultFormats.
    context->pins[0].width = context->pins[0].height = 0;
    return SetVideoMode(context, range, w, h, true, info.AvgTimePerFrame, nullptr);
}

}  // namespace mqcam1
