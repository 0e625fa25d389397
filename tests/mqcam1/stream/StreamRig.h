// The driver streaming from a simulated camera: pins opened with formats
// made from their own ranges, reads queued and awaited, the camera's
// pattern frames to compare with, the register writes of the wire log, and
// work items on a worker thread as the system runs them.
#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/PixelFormat.h"
#include "mqcam1/stream/Streams.h"
#include "VideoFormats.h"
#include "WorkQueue.h"
#include "mqcam1/DeviceRig.h"

namespace drivertest {

// A 16-bit big-endian pattern frame as the simulated camera makes it
// (sensor bits 16): pixel (x, y) of frame k is k * 0x1000 + y * w + x.
inline std::vector<uint8_t> PatternFrame(uint32_t k, uint32_t w, uint32_t h, bool split = false) {
    std::vector<uint8_t> f;
    f.reserve(size_t(w) * h * 2);
    std::vector<uint32_t> rows;
    for (uint32_t y = 0; y < h; y += split ? 2 : 1) rows.push_back(y);
    if (split)
        for (uint32_t y = 1; y < h; y += 2) rows.push_back(y);
    for (uint32_t y : rows)
        for (uint32_t x = 0; x < w; ++x) {
            uint16_t v = uint16_t(k * 0x1000u + y * w + x);
            f.push_back(uint8_t(v >> 8));
            f.push_back(uint8_t(v));
        }
    return f;
}

// The frame's number (mod 16) when the bytes are one whole pattern frame,
// else -1.
inline int PatternFrameNumber(const uint8_t* bytes, uint32_t w, uint32_t h) {
    uint16_t first = uint16_t(bytes[0] << 8 | bytes[1]);
    if (first & 0xFFF) return -1;
    for (uint32_t i = 0; i < w * h; ++i) {
        uint16_t v = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        if (v != uint16_t(first + i)) return -1;
    }
    return first >> 12;
}

// Register writes (register, value) in the order they went over the wire.
inline std::vector<std::pair<uint32_t, uint32_t>> RegisterWrites(const std::vector<usb::WireRecord>& records) {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        const auto& r = records[i];
        if (r.kind != usb::WireRecord::Kind::Setup || r.bytes.size() < 8 || r.bytes[0] != 0x40 || r.bytes[1] != 0x12)
            continue;
        const auto& data = records[i + 1];
        if (data.kind != usb::WireRecord::Kind::DataOut || data.bytes.size() != 4) continue;
        uint32_t value = uint32_t(data.bytes[0]) | uint32_t(data.bytes[1]) << 8 | uint32_t(data.bytes[2]) << 16 |
                         uint32_t(data.bytes[3]) << 24;
        writes.emplace_back(uint32_t(r.bytes[4] | r.bytes[5] << 8), value);
    }
    return writes;
}

inline std::vector<uint32_t> WritesTo(const std::vector<std::pair<uint32_t, uint32_t>>& writes, uint32_t reg) {
    std::vector<uint32_t> values;
    for (auto& [r, v] : writes)
        if (r == reg) values.push_back(v);
    return values;
}

using Read = streamclass::Adapter::Pin::Read;

class StreamTest : public DeviceTest {
   protected:
    void SetUp() override {
        DeviceTest::SetUp();
        queue = std::make_unique<kernel::WorkQueue>(kernel::WorkQueue::Mode::Worker);
        kernel::InstallDelayedWorkQueue(queue.get());
    }
    void TearDown() override {
        CloseAll();
        adapter.reset();
        queue->Drain();
        kernel::InstallDelayedWorkQueue(nullptr);
        queue.reset();
        DeviceTest::TearDown();
    }
    void CloseAll() {
        if (!adapter) return;
        for (auto*& pin : pins)
            if (pin) {
                adapter->ClosePin(pin);
                pin = nullptr;
            }
        if (file) adapter->Close(file);
        file = nullptr;
    }

    void Start(const std::string& description) {
        ASSERT_EQ(Arrive(description), kernel::STATUS_SUCCESS);
        ASSERT_EQ(adapter->Open(&file), kernel::STATUS_SUCCESS);
    }

    mqcam1::FormatRange* FirstRange(uint32_t pin) {
        mqcam1::RangeList* list = mqcam1::PinRanges(Context(), pin);
        return list && list->count ? mqcam1::RangeOf(list->formats[0]) : nullptr;
    }

    // A format the client builds from the pin's first range for an output
    // of w x h (top-down unless the height is given positive).
    std::vector<uint8_t> FormatFor(uint32_t pin, uint32_t w, int32_t h, int64_t interval = 0) {
        using namespace streamclass;
        mqcam1::FormatRange* range = FirstRange(pin);
        const bool palette = range->HasPalette();
        std::vector<uint8_t> bytes(palette ? sizeof(KS_DATAFORMAT_VIDEOINFO_PALETTE)
                                           : sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
        auto* f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(bytes.data());
        f->DataFormat = range->video.DataRange;
        f->DataFormat.FormatSize = uint32_t(bytes.size());
        f->VideoInfoHeader = range->video.VideoInfoHeader;
        if (palette)
            std::memcpy(reinterpret_cast<KS_DATAFORMAT_VIDEOINFO_PALETTE*>(bytes.data())->VideoInfo.bmiColors,
                        range->palette.VideoInfo.bmiColors, kVideoInfoColorBytes);
        KS_BITMAPINFOHEADER& bmi = f->VideoInfoHeader.bmiHeader;
        bmi.biWidth = int32_t(w);
        bmi.biHeight = h;
        bmi.biSizeImage = mqcam1::ImageSize(Context(), range->code, w, uint32_t(h < 0 ? -h : h));
        f->DataFormat.SampleSize = bmi.biSizeImage;
        f->VideoInfoHeader.AvgTimePerFrame = interval;
        return bytes;
    }

    kernel::NTSTATUS OpenPin(uint32_t n, const std::vector<uint8_t>& format) {
        return adapter->OpenPin(file, n, reinterpret_cast<const streamclass::KSDATAFORMAT*>(format.data()), &pins[n]);
    }
    kernel::NTSTATUS OpenPin(uint32_t n, uint32_t w, uint32_t h) { return OpenPin(n, FormatFor(n, w, -int32_t(h))); }

    mqcam1::StreamContext* Stream(uint32_t n) { return mqcam1::PinStream(Context(), n); }

    struct Reader {
        std::vector<uint8_t> buffer;
        std::unique_ptr<Read> read;
    };
    Reader Queue(uint32_t n, uint32_t bytes = 0) {
        Reader r;
        r.buffer.assign(bytes ? bytes : Stream(n)->frameSize, 0xEE);
        r.read = pins[n]->QueueRead(r.buffer.data(), uint32_t(r.buffer.size()));
        return r;
    }
    kernel::NTSTATUS Await(uint32_t n, Reader& r, kernel::Ticks timeout = kernel::Seconds(30)) {
        return pins[n]->Await(*r.read, timeout);
    }

    // After a read completed: a second completion would overwrite these.
    static void MarkTaken(Reader& r) {
        r.read->srb.Status = 0x0BADF00D;
        r.read->headers.header.DataUsed = 0xDEADu;
    }
    static bool Untouched(const Reader& r) {
        return r.read->srb.Status == 0x0BADF00D && r.read->headers.header.DataUsed == 0xDEADu;
    }

    std::unique_ptr<kernel::WorkQueue> queue;
    streamclass::Adapter::FileObject* file = nullptr;
    streamclass::Adapter::Pin* pins[2] = {};
};

// 1280 x 1024 16-bit pattern frames, data rates 16..4096 KiB/s.
constexpr const char* kStreamCamera =
    "sensor = 1280 x 1024\nbitdepth = 16\ncode = 5\ncodes = 5\nbeam = pattern\n"
    "reg.0x1040 = 0x10000010\nreg.0x1048 = 0x400\n";

}  // namespace drivertest
