// Programming the camera's modes and agreeing formats with a client:
// register order, rates, start-position control, intersection answers and
// the checks of the format given at open.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "mqcam1/stream/Formats.h"
#include "mqcam1/stream/Modes.h"
#include "mqcam1/stream/Negotiation.h"
#include "mqcam1/stream/StreamRig.h"

using namespace mqcam1;
using namespace streamclass;
using namespace kernel;
using namespace drivertest;

namespace {

class ModesTest : public StreamTest {
   protected:
    // A client's request: the pin's first range at w x h.
    std::vector<uint8_t> RangeRequest(uint32_t pin, uint32_t w, uint32_t h, int64_t interval = 0) {
        FormatRange* range = FirstRange(pin);
        // FormatSize, not sizeof the struct, sets the length, so a range with data behind the
        // video header is copied whole.
        std::vector<uint8_t> bytes(range->video.DataRange.FormatSize);
        std::memcpy(bytes.data(), &range->video, bytes.size());
        auto* r = reinterpret_cast<KS_DATARANGE_VIDEO*>(bytes.data());
        r->VideoInfoHeader.bmiHeader.biWidth = int32_t(w);
        // A negative biHeight means top-down rows. A height of 0 stays 0 and is used below as a
        // size that must not match.
        r->VideoInfoHeader.bmiHeader.biHeight = -int32_t(h);
        r->VideoInfoHeader.AvgTimePerFrame = interval;
        return bytes;
    }
    // Sends the request the way a client's query reaches the driver. An empty answer vector gives
    // a buffer size of 0, which asks only for the size needed. The transferred count is handed
    // back on failure too, because that is where the needed size arrives.
    NTSTATUS Intersect(uint32_t pin, const std::vector<uint8_t>& request, std::vector<uint8_t>& answer,
                       uint32_t* size) {
        STREAM_DATA_INTERSECT_INFO info{pin, request.data(), answer.data(), uint32_t(answer.size())};
        HW_STREAM_REQUEST_BLOCK srb{};
        srb.Command = SRB_GET_DATA_INTERSECTION;
        srb.CommandData.IntersectInfo = &info;
        NTSTATUS status = adapter->SendDeviceSrb(srb);
        *size = srb.ActualBytesTransferred;
        return status;
    }
    // Interval and rate are tied by pixels x 10,000,000 / 1024 / rate. A frame of 1280 x 1024 has
    // 1,310,720 pixels, so rate 200 gives 64,000,000.
    static constexpr const char* kPixelRates =
        "sensor = 1280 x 1024\nbitdepth = 16\ncode = 5\ncodes = 5\nbeam = pattern\nrates = 100, 200, 400\n"
        "reg.640 = 0x20\n";
};

TEST_F(ModesTest, ANewWindowWritesItsRegistersInOrderAndAnUnchangedOneNone) {
    Start("sensor = 1280 x 1024\ncode = 12\ncodes = 12\nreg.0x1040 = 0x10000010\nreg.0x1048 = 0x400\n");
    RangeList* list = PinRanges(Context(), 0);
    // Code 12 brings code 8 with it, and the camera's current code is listed first, so the 8-bit
    // range is at index 1.
    ASSERT_EQ(list->count, 2u);
    FormatRange* eightBit = RangeOf(list->formats[1]);
    ASSERT_EQ(eightBit->code, 8u);
    // Taking the log empties it, so the traffic of the start does not count as writes of the mode
    // change.
    rig->log.Take();
    ASSERT_EQ(SetVideoMode(Context(), eightBit, 640, 512, true, 0, nullptr), STATUS_SUCCESS);
    // The order is part of the check. 0x1010 takes the pixel code and 0x100C the size, width in
    // the low half and height in the high: 640 x 512 is 0x02000280. 0x1008 is written both before
    // and after the size. No write to 0x1048 appears, because the call asks for no interval.
    const std::vector<std::pair<uint32_t, uint32_t>> expected{
        {0x1010, 8}, {0x1008, 0}, {0x1018, 0x00010001}, {0x100C, 640 | 512u << 16}, {0x1008, 0}};
    EXPECT_EQ(RegisterWrites(rig->log.Take()), expected);
    // Without a rate the pin's word still follows the range.
    EXPECT_EQ(Context()->pixelFormat[0] & 0xFF, 8u);
    // The identical call must still succeed, but the driver has to notice that nothing differs and
    // leave the camera alone.
    ASSERT_EQ(SetVideoMode(Context(), eightBit, 640, 512, true, 0, nullptr), STATUS_SUCCESS);
    EXPECT_TRUE(RegisterWrites(rig->log.Take()).empty());
}

TEST_F(ModesTest, ARequestedIntervalPicksItsRateFromTheTable) {
    Start(kPixelRates);
    FormatRange* range = FirstRange(0);
    // Intervals at 1280 x 1024: 128 ms at rate 100, 64 ms at 200, 32 ms at 400.
    struct Case {
        int64_t requested;
        uint32_t rate;
    };
    // The tolerance around 64,000,000 is 64,000,000 / 128 = 500,000, so the first two rows ask for
    // 64,499,999 and 63,500,001, each just inside it. 33,000,000 is more than 250,000 above
    // 32,000,000 and falls back to the slower rate 200, whereas 32,200,000 is near enough to get
    // 400.
    const Case cases[] = {{64'000'000 + 64'000'000 / 128 - 1, 200},  // within 1/128 above
                          {64'000'000 - 64'000'000 / 128 + 1, 200},  // and below
                          {33'000'000, 200},                          // between: the slower
                          {32'200'000, 400},                          // past the end: the last
                          {500'000'000, 100}};                        // before the first: the first
    for (const Case& k : cases) {
        int64_t chosen = 0;
        ASSERT_EQ(SetVideoMode(Context(), range, 1280, 1024, true, k.requested, &chosen), STATUS_SUCCESS);
        EXPECT_EQ(rig->camera.Register(0x1048), k.rate) << k.requested;
        // The reported interval is recomputed from the rate chosen, not echoed from the request:
        // asking for 33,000,000 reports 64,000,000.
        EXPECT_EQ(chosen, 1310720ll * 10'000'000 / 1024 / k.rate) << k.requested;
        EXPECT_EQ(Context()->chosenVideoInterval, chosen);
    }
}

TEST_F(ModesTest, TheCountOfRatesTheCameraReportsIsCapped) {
    // The camera claims 2,147,483,647 rates. The count comes from the device, so the table must
    // bound it before anything loops over it.
    Start(std::string(kPixelRates) + "reg.0x104C = 0x7FFFFFFF\n");
    ASSERT_EQ(ReadRateTable(Context(), 0), STATUS_SUCCESS);
    EXPECT_EQ(Context()->videoRates.count, 1024u);
}

TEST_F(ModesTest, StartPositionControlThatReadsZeroRefusesTheMode) {
    for (uint32_t control : {0u, 1u}) {
        // Register 16 supplies the trigger capabilities checked below, and 0x1060 reads 0 in the
        // first pass and 1 in the second. That value is the only difference between the refused
        // and the accepted mode.
        Start(std::string(kStreamCamera) + "reg.16 = 2\nreg.0x1060 = " + std::to_string(control) + "\n");
        ASSERT_EQ(Context()->triggerCaps, 2u);
        NTSTATUS status = SetVideoMode(Context(), FirstRange(0), 640, 512, true, 0, nullptr);
        EXPECT_EQ(status, control ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
        // A refused mode must not be remembered as the pin's current range.
        EXPECT_EQ(Context()->currentRanges[0] != nullptr, control != 0);
        CloseAll();
    }
}

TEST_F(ModesTest, IntersectionAnswersBySizeWithThePaletteForEightBits) {
    // Data rates 16 and 4096 KiB/s.
    Start("sensor = 1280 x 1024\ncode = 12\ncodes = 12\nreg.0x1040 = 0x10000010\nreg.0x1048 = 0x400\n"
          "reg.0x104C = 2\n");
    struct Case {
        uint32_t index, size;
    };
    // Index 0 is the current 16-bit code 12 and index 1 its 8-bit partner. 152 bytes are the 64 of
    // KSDATAFORMAT plus the 88 of the video header; the longer answer also has room for 256
    // colours of 4 bytes.
    for (const Case& k : {Case{0, 152}, Case{1, 1192}}) {
        FormatRange* range = RangeOf(PinRanges(Context(), 0)->formats[k.index]);
        std::vector<uint8_t> request(range->video.DataRange.FormatSize);
        std::memcpy(request.data(), &range->video, request.size());
        auto* r = reinterpret_cast<KS_DATARANGE_VIDEO*>(request.data());
        r->VideoInfoHeader.bmiHeader.biWidth = 640;
        r->VideoInfoHeader.bmiHeader.biHeight = -512;
        uint32_t size = 0;
        std::vector<uint8_t> none;
        // The three calls walk through the client's protocol: no buffer yields the size, a buffer
        // one byte short is refused, and an exact one is filled.
        EXPECT_EQ(Intersect(0, request, none, &size), STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(size, k.size);
        std::vector<uint8_t> small(k.size - 1);
        EXPECT_EQ(Intersect(0, request, small, &size), STATUS_BUFFER_TOO_SMALL);
        std::vector<uint8_t> answer(k.size);
        ASSERT_EQ(Intersect(0, request, answer, &size), STATUS_SUCCESS);
        auto* f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(answer.data());
        EXPECT_EQ(f->DataFormat.FormatSize, k.size);
        const uint32_t bits = k.size == 1192 ? 8 : 16;
        // For 640 x 512 this is 655,360 bytes at 16 bits and 327,680 at 8.
        EXPECT_EQ(f->VideoInfoHeader.bmiHeader.biSizeImage, 640u * 512 * bits / 8);
        EXPECT_EQ(f->DataFormat.SampleSize, f->VideoInfoHeader.bmiHeader.biSizeImage);
        EXPECT_EQ(f->VideoInfoHeader.bmiHeader.biHeight, -512);
        EXPECT_GT(f->VideoInfoHeader.AvgTimePerFrame, 0);
        if (bits == 8) {
            auto* p = reinterpret_cast<KS_DATAFORMAT_VIDEOINFO_PALETTE*>(answer.data());
            // The palette is a grey ramp, entry i having the level i, sampled at both ends and the
            // middle.
            for (int i : {0, 1, 128, 255}) {
                EXPECT_EQ(p->VideoInfo.bmiColors[i].rgbRed, i);
                EXPECT_EQ(p->VideoInfo.bmiColors[i].rgbBlue, i);
            }
        }
        // The camera now runs the answered mode.
        EXPECT_EQ(rig->camera.Register(0x1010) & 0xFF, range->code);
        EXPECT_EQ(rig->camera.Register(0x100C), 640u | 512u << 16);
    }
    // Sizes off the camera's step, or past its largest window, match nothing.
    for (auto [w, h] : {std::pair{641u, 512u}, std::pair{1296u, 512u}, std::pair{640u, 0u}}) {
        // The 152-byte buffer is large enough for this range's answer, so the refusal can only
        // come from the size asked for.
        std::vector<uint8_t> request = RangeRequest(0, w, h), answer(152);
        uint32_t size = 0;
        EXPECT_EQ(Intersect(0, request, answer, &size), STATUS_NO_MATCH) << w << " x " << h;
    }
}

TEST_F(ModesTest, AStillRequestWhileTheStillPinIsOpenAnswersItsCurrentFormat) {
    Start(std::string(kStreamCamera) + "pins = 2\n");
    ASSERT_EQ(OpenPin(1, 1280, 1024), STATUS_SUCCESS);
    rig->log.Take();
    // The request differs from the open stream in size and interval, which makes it visible which
    // of the two the answer follows.
    std::vector<uint8_t> request = RangeRequest(1, 640, 512, 12345), answer(152);
    uint32_t size = 0;
    ASSERT_EQ(Intersect(1, request, answer, &size), STATUS_SUCCESS);
    EXPECT_TRUE(RegisterWrites(rig->log.Take()).empty()) << "the open still stream was reprogrammed";
    auto* f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(answer.data());
    EXPECT_EQ(f->VideoInfoHeader.AvgTimePerFrame, 12345);  // as asked: the pin is open
    EXPECT_EQ(f->VideoInfoHeader.bmiHeader.biCompression, PixelFormatFourCC(Context()->pixelFormat[1]));
    // 0x400C is the still pin's size register, the counterpart of 0x100C on pin 0. It must still
    // hold the size set at open.
    EXPECT_EQ(rig->camera.Register(0x400C), 1280u | 1024u << 16);
}

TEST_F(ModesTest, TheFormatGivenAtOpenIsCheckedWithinItsOwnSize) {
    Start(kStreamCamera);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // The reference points into the vector's storage, so it is good only until the vector is
    // resized.
    auto header = [](std::vector<uint8_t>& f) -> KS_BITMAPINFOHEADER& {
        return reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(f.data())->VideoInfoHeader.bmiHeader;
    };
    // Each entry spoils one thing in a format that is otherwise accepted. INT_MIN is listed
    // because its negation does not fit an int, so a plain sign flip cannot yield a height. The
    // last entry shortens both the stated size and the buffer to the bare KSDATAFORMAT, leaving no
    // video header to read.
    const Case refused[] = {
        {"bottom-up height", [&](auto& f) { header(f).biHeight = 1024; }},
        {"height 0", [&](auto& f) { header(f).biHeight = 0; }},
        {"the smallest height", [&](auto& f) { header(f).biHeight = INT_MIN; }},
        {"width 0", [&](auto& f) { header(f).biWidth = 0; }},
        {"negative width", [&](auto& f) { header(f).biWidth = -1280; }},
        {"wrong image size", [&](auto& f) { header(f).biSizeImage -= 2; }},
        {"format cut short", [&](auto& f) {
             reinterpret_cast<KSDATAFORMAT*>(f.data())->FormatSize = sizeof(KSDATAFORMAT);
             f.resize(sizeof(KSDATAFORMAT));
         }},
    };
    for (const Case& k : refused) {
        std::vector<uint8_t> format = FormatFor(0, 1280, -1024);
        k.change(format);
        EXPECT_EQ(OpenPin(0, format), STATUS_INVALID_PARAMETER) << k.name;
        EXPECT_EQ(Context()->streams[0], nullptr) << k.name;
    }
    // The unchanged format opens after all the refusals, which shows that the edits caused them
    // and that they left the pin usable.
    ASSERT_EQ(OpenPin(0, FormatFor(0, 1280, -1024)), STATUS_SUCCESS);
}

TEST_F(ModesTest, ABottomUpCameraTakesOnlyPositiveHeights) {
    // The camera's word has bit 0x02000000 set above code 5. This reverses the sign rule of the
    // test before: 512 is accepted and -512 refused.
    Start("sensor = 1280 x 1024\nbitdepth = 16\ncode = 0x02000005\ncodes = 5\nreg.0x1040 = 0x10000010\n"
          "reg.0x1048 = 0x400\n");
    EXPECT_EQ(OpenPin(0, FormatFor(0, 640, -512)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(OpenPin(0, FormatFor(0, 640, 512)), STATUS_SUCCESS);
}

TEST_F(ModesTest, ASmallestWindowOfZeroOrABinningOfZeroNeverDividesAndRefusesTheOpen) {
    // A zero read from this register would be a divisor when the size is checked, and an integer
    // division by zero would bring the driver down.
    Start(std::string(kStreamCamera) + "reg.0x1004 = 0\n");
    EXPECT_EQ(OpenPin(0, 1280, 1024), STATUS_INVALID_PARAMETER);
    CloseAll();
    // A fresh start restores the normal smallest window, so the next refusal is due to the binning
    // value alone.
    Start(kStreamCamera);
    // Mode bits without a factor: the frame would have no bytes.
    Context()->pins[0].savedBinningX = 0x100;
    EXPECT_EQ(OpenPin(0, 1280, 1024), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Context()->streams[0], nullptr);
}

TEST_F(ModesTest, TheVariableSizeFormatHasAtMostAQuarterMegabyteAFrame) {
    // Bit 9 of 0x205 offers code 129 next to those of code 5, and because 129 is also the current
    // code, it becomes the first range.
    Start("sensor = 1280 x 1024\ncode = 129\ncodes = 0x205\nreg.0x1040 = 0x10000010\nreg.0x1048 = 0x400\n");
    FormatRange* range = FirstRange(0);
    ASSERT_EQ(range->code, 129u);
    EXPECT_EQ(range->video.bFixedSizeSamples, 0);
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    // 262,144 is 256 x 1024. The window has 1,310,720 pixels, so the limit and not the window
    // decides the frame size.
    EXPECT_EQ(Stream(0)->frameSize, 262144u);
    EXPECT_TRUE(Stream(0)->variableSize);
}

}  // namespace

namespace {

// An older model times its exposure through the driver: starting the video
// stream programs the clock chip and the sensor's row delays.
TEST_F(ModesTest, StartingVideoOnAnOlderModelProgramsItsExposureTiming) {
    Start(std::string(kStreamCamera) + "product = 154\nbcd = 0x0F\neeprom = 0xA0, 0xA2, 0xA8, 0x88\n");
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    // The read is queued while paused so that a buffer is waiting when the stream starts to run.
    // Waiting for its completion later shows that frames really flow.
    Reader read = Queue(0);
    rig->log.Take();
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(Await(0, read), STATUS_SUCCESS);
    std::vector<std::string> setups = usbtest::Setups(rig->log.Take());
    // Gives the position of a setup packet in the log, or the log's length when it is absent. The
    // three bounds checks must therefore come before the order checks, or a missing packet would
    // pass as a very late one.
    auto at = [&](const std::string& setup) { return std::find(setups.begin(), setups.end(), setup) - setups.begin(); };
    // The strings are the 8 setup bytes in hex, with words low byte first. Here 1402 is index
    // 0x0214 = 532 and 0400 a length of 4. In the sensor packet below, 7602 is value 0x0276 = 630.
    const auto start = at("401200001402" "0400");  // 532 written
    const auto clock = at("401344050000" "0500");  // 5 bytes to the clock chip
    const auto sensor = at("401376020600" "0400");  // sensor register 630
    ASSERT_LT(start, std::ptrdiff_t(setups.size()));
    ASSERT_LT(clock, std::ptrdiff_t(setups.size()));
    ASSERT_LT(sensor, std::ptrdiff_t(setups.size()));
    EXPECT_LT(start, clock);
    EXPECT_LT(clock, sensor);
}

}  // namespace
