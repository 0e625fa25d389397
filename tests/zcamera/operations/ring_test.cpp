// Fast capture and the grab pass on a grabber that keeps a ring of frames,
// and the settings the camera object handles itself.
#include <gtest/gtest.h>

#include <wx/image.h>

#include "ZTestDoubles.h"

namespace {

using ztest::Eventually;
using ztest::Rig;
using zcam::ZCameraImpl;

// The full window, 320 x 256 pixels of two bytes each, makes 163840 bytes. The tests expect the
// ring's blocks to be sized to exactly this.
constexpr uint32_t kFrameBytes = 320 * 256 * 2;

// A ring of `Blocks` frames; frame i holds the pixel value (i + 1) * 10. A
// fetch of an index listed in `TimeoutAt` times out once.
class RingGrabber : public zcam::ZFrameGrabber {
public:
    // The fixture or test owns this state and the grabber refers to it, so it can be read while
    // the camera holds the grabber. Lock guards it because fetches go on while a test polls; a
    // test that holds the lock blocks the grabber's calls, so it must let go before it calls the
    // camera.
    struct Shared {
        std::mutex Lock;
        uint32_t Blocks = 3, BlockSize = 0, Newest = 0, Starts = 0, Waits = 0, Aborts = 0;
        // What SetMaxBlocks returns. Anything but 0 plays a refusal, which also leaves Blocks as
        // it was.
        uint32_t MaxBlocksAnswer = 0;
        bool National = false;
        std::vector<int32_t> Fetched;
        std::vector<uint32_t> Timeouts;
        // Each entry is used up by the one timeout it causes, so the next fetch of the same index
        // succeeds.
        std::vector<int32_t> TimeoutAt;
        // Keeps the order of the size, count and start calls. Waits and aborts are counted but not
        // listed here, so an expected list must leave them out.
        std::vector<std::string> Calls;
    };
    explicit RingGrabber(Shared& s) : s_(s) {}
    bool HasFrameRing() override { return true; }
    bool IsNationalInstruments() const override { return s_.National; }
    void SetBlockSize(uint32_t bytes) override {
        std::lock_guard lock(s_.Lock);
        s_.BlockSize = bytes;
        s_.Calls.push_back("SetBlockSize " + std::to_string(bytes));
    }
    uint32_t GetBlockSize() override {
        std::lock_guard lock(s_.Lock);
        return s_.BlockSize;
    }
    uint32_t GetMaxBlocks() override {
        std::lock_guard lock(s_.Lock);
        return s_.Blocks;
    }
    uint32_t SetMaxBlocks(uint32_t n) override {
        std::lock_guard lock(s_.Lock);
        s_.Calls.push_back("SetMaxBlocks " + std::to_string(n));
        if (s_.MaxBlocksAnswer == 0) s_.Blocks = n;
        return s_.MaxBlocksAnswer;
    }
    // Newest stays where the test put it: this ring does not move on by itself, which makes the
    // fetched indices predictable.
    uint32_t GetBlockProgress() override {
        std::lock_guard lock(s_.Lock);
        return s_.Newest;
    }
    uint32_t BurstStart() override {
        std::lock_guard lock(s_.Lock);
        ++s_.Starts;
        s_.Calls.push_back("BurstStart");
        return 0;
    }
    uint32_t BurstWait() override {
        std::lock_guard lock(s_.Lock);
        ++s_.Waits;
        return 0;
    }
    uint32_t BurstAbort() override {
        std::lock_guard lock(s_.Lock);
        ++s_.Aborts;
        return 0;
    }
    // The index is noted before the timeout is decided, so a fetch that times out also appears in
    // Fetched. The sleep comes before the lock is taken: it slows the capture loop without keeping
    // a polling test from the shared state.
    uint32_t Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(s_.Lock);
        s_.Fetched.push_back(index);
        s_.Timeouts.push_back(timeoutMs);
        auto at = std::find(s_.TimeoutAt.begin(), s_.TimeoutAt.end(), index);
        if (at != s_.TimeoutAt.end()) {
            s_.TimeoutAt.erase(at);
            return ZC_ERR_TIMEOUT;
        }
        auto* p = static_cast<uint16_t*>(destination);
        // The whole frame gets one value, so a single pixel tells which block was read: index 2
        // gives (2 + 1) * 10 = 30. The count is bytes / 2 because a pixel takes two bytes.
        std::fill(p, p + bytes / 2, static_cast<uint16_t>((index + 1) * 10));
        return 0;
    }

private:
    Shared& s_;
};

// Counts new frames and timeouts and keeps the first pixel of each frame.
struct Seen {
    // Guards Pixels and Timeouts, which the callback changes while a test polls Count().
    std::mutex Lock;
    std::vector<uint16_t> Pixels;
    int Timeouts = 0;
    // Static, since the filter is registered as a plain function with one integer of user data;
    // that integer carries the address of the Seen object, which must therefore outlive the
    // camera's use of the filter.
    static uint32_t Callback(ZCamera* camera, intptr_t user, uint32_t message, intptr_t) {
        auto* s = reinterpret_cast<Seen*>(user);
        std::lock_guard lock(s->Lock);
        // Passes outside a capture are left out by asking IsCapturing(), so Pixels holds what the
        // ring delivered and not idle frames.
        if (message == FltProcess && camera->IsCapturing()) s->Pixels.push_back(camera->GetFrame()[0]);
        if (message == FltTimeout) ++s->Timeouts;
        return 0;
    }
    size_t Count() {
        std::lock_guard lock(Lock);
        return Pixels.size();
    }
};

// Sets up a camera on a RingGrabber in three steps whose order counts: the rig, then the grabber
// factory, then the camera in SetUp, which takes its grabber from that factory. The tests steer
// the ring through g_ and judge it by the indices fetched, the calls counted there and the pixels
// in seen_.
class Ring : public ::testing::Test {
protected:
    Ring() : rig_("zcam-ring", {0x8640}) {
        zcam::RegisterGrabberFactory([this](ZCameraImpl*) { return std::make_unique<RingGrabber>(g_); });
    }
    void SetUp() override {
        camera_ = std::make_unique<ZCameraImpl>(0, nullptr, 0);
        ASSERT_TRUE(camera_->IsInitialised());
        camera_->AddImageFilter(Seen::Callback, reinterpret_cast<intptr_t>(&seen_));
    }
    // The camera goes first, while everything it refers to still exists. Left to the members' own
    // destruction, seen_, declared last, would go before the camera whose filter points to it.
    void TearDown() override { camera_.reset(); }
    // The indices fetched while capturing, once `n` frames arrived.
    std::vector<int32_t> Capture(size_t n) {
        // Capture() runs the camera until the grabber has been asked for n frames, then stops it
        // and returns the first n indices.
        camera_->StartCapture();
        // An idle pass that waited for the start may also count as seen: the fetches decide.
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard lock(g_.Lock);
            return g_.Fetched.size() >= n;
        }));
        camera_->StopCapture();
        std::lock_guard lock(g_.Lock);
        // More than n fetches may happen before the stop takes effect, so the list is cut to n.
        // The minimum keeps the range valid when the wait gave up with fewer.
        return {g_.Fetched.begin(), g_.Fetched.begin() + static_cast<long>(std::min(n, g_.Fetched.size()))};
    }
    Rig rig_;
    RingGrabber::Shared g_;
    std::unique_ptr<ZCameraImpl> camera_;
    Seen seen_;
};

TEST_F(Ring, FastCaptureSizesTheRingForTheFrame) {
    EXPECT_EQ(camera_->GetFastCaptureFrameCount(), 3u);
    EXPECT_EQ(camera_->GetGrabberFrameCount(), 3u);
    EXPECT_EQ(camera_->SetFastCaptureFrameCount(40), 0u);
    g_.MaxBlocksAnswer = ZC_ERR_RANGE;
    // The count 0 is not turned away by the camera itself: it reaches the grabber, as the recorded
    // "SetMaxBlocks 0" shows, and the grabber's own refusal comes back to the caller.
    EXPECT_EQ(camera_->SetFastCaptureFrameCount(0), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(camera_->StartFastCapture(), 0u);
    EXPECT_EQ(camera_->WaitFastCapture(), 0u);
    EXPECT_EQ(camera_->StopFastCapture(), 0u);
    const std::string size = "SetBlockSize " + std::to_string(kFrameBytes);
    // The block size is set directly before each SetMaxBlocks and before BurstStart, so the ring
    // fits the current frame whenever it is resized or started.
    EXPECT_EQ(g_.Calls, (std::vector<std::string>{size, size, size, "SetMaxBlocks 40", size, "SetMaxBlocks 0", size,
                                                   "BurstStart"}));
    EXPECT_EQ(g_.Waits, 1u);
    EXPECT_EQ(g_.Aborts, 1u);
}

TEST_F(Ring, FrameIndexWithinTheRing) {
    struct Case {
        int32_t Index;
        uint32_t Result;
    };
    // With three blocks the accepted range is -2 to 3. The negative values choose a way of
    // reading, such as -1 for one frame after the other; the others name a fixed frame.
    for (const Case& c : {Case{-3, ZC_ERR_RANGE}, Case{-2, 0}, Case{-1, 0}, Case{0, 0}, Case{3, 0}, Case{4, ZC_ERR_RANGE}})
        EXPECT_EQ(camera_->SetFastCaptureFrameIndex(c.Index), c.Result) << c.Index;
}

TEST_F(Ring, TheNewestFrameByDefault) {
    g_.Newest = 2;
    const auto fetched = Capture(4);
    // The first fetch takes block 0 whatever the progress says; from then on the reported newest
    // block, 2, is read each time.
    EXPECT_EQ(fetched, (std::vector<int32_t>{0, 2, 2, 2}));
    std::lock_guard lock(seen_.Lock);
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(seen_.Pixels.empty());
    EXPECT_EQ(seen_.Pixels.back(), 30) << "frame 2 of the ring";
    EXPECT_NE(std::find(seen_.Pixels.begin(), seen_.Pixels.end(), 10), seen_.Pixels.end()) << "frame 0 first";
}

TEST_F(Ring, OneAfterTheOtherStartsTheRingAgainAtItsEnd) {
    ASSERT_EQ(camera_->SetFastCaptureFrameIndex(-1), 0u);
    const auto fetched = Capture(7);
    // Seven fetches on three blocks pass the end twice, after the third and the sixth.
    EXPECT_EQ(fetched, (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0}));
    // The start, then one restart for each end of the ring met.
    std::lock_guard lock(g_.Lock);
    // One start and two restarts make three. The capture may run past the seventh fetch before it
    // stops, so more are allowed.
    EXPECT_GE(g_.Starts, 3u);
    EXPECT_EQ(g_.Aborts, 1u);
}

TEST_F(Ring, AFixedFrameIsReadAgainAndAgain) {
    ASSERT_EQ(camera_->SetFastCaptureFrameIndex(1), 0u);
    const auto fetched = Capture(4);
    // Block 0 comes first here too, before the chosen block 1 is read over and over.
    EXPECT_EQ(fetched, (std::vector<int32_t>{0, 1, 1, 1}));
    std::lock_guard lock(g_.Lock);
    EXPECT_EQ(g_.Starts, 0u) << "a fixed frame does not start the ring";
}

TEST_F(Ring, ATimeoutStartsTheRingAgainAndIsNoFrameTimeout) {
    ASSERT_EQ(camera_->SetFastCaptureFrameIndex(-1), 0u);
    g_.TimeoutAt = {1};
    const auto fetched = Capture(5);
    // The second fetch, of block 1, times out and the ring begins again at 0. The entry in
    // TimeoutAt is then used up, so the second try at block 1 succeeds and reading goes on to 2.
    EXPECT_EQ(fetched, (std::vector<int32_t>{0, 1, 0, 1, 2}));
    EXPECT_EQ(seen_.Timeouts, 0);
}

TEST_F(Ring, StatisticsCountRingFrames) {
    camera_->SetCaptureTimeout(2000);
    ASSERT_EQ(camera_->SetFastCaptureFrameIndex(-1), 0u);
    camera_->StartCapture();
    // Five frames give the rates and times something to be measured from.
    ASSERT_TRUE(Eventually([&] { return seen_.Count() >= 5; }));
    {
        // Read between two passes: an idle pass after the stop would time itself.
        std::lock_guard pass(camera_->CameraLock());
        EXPECT_GT(camera_->GetFrameRate(), 0.0);
        EXPECT_GT(camera_->GetFrameTime(), 0.0);
        EXPECT_GT(camera_->GetTransferTime(), 0.0);
        EXPECT_LE(camera_->GetTransferTime(), camera_->GetFrameTime());
        // The ring has three blocks, so an index last read is 0, 1 or 2, even after five or more
        // frames.
        EXPECT_LT(camera_->GetFrameCount(), 3.0) << "the frame count is the ring index last read";
    }
    camera_->StopCapture();
    std::lock_guard lock(g_.Lock);
    for (uint32_t t : g_.Timeouts) EXPECT_EQ(t, 2000u);  // short integration: the capture timeout itself
}

TEST_F(Ring, ExternalTriggerReadsWithoutWaiting) {
    // Capture mode 0 is the external trigger; each fetch must then carry a timeout of 0.
    ASSERT_EQ(camera_->SetCaptureMode(0), 0u);
    Capture(3);
    std::lock_guard lock(g_.Lock);
    for (uint32_t t : g_.Timeouts) EXPECT_EQ(t, 0u);
}

TEST_F(Ring, ANewWindowStartsTheRingAgainForItsSize) {
    g_.Newest = 2;  // after the first frame the ring is read at 2, never at 0
    camera_->StartCapture();
    ASSERT_TRUE(Eventually([&] { return seen_.Count() >= 2; }));
    // Copied under the lock, which is released again before the window changes, because resizing
    // the ring calls back into the grabber.
    const uint32_t starts = [&] { std::lock_guard lock(g_.Lock); return g_.Starts; }();
    EXPECT_EQ(camera_->SetWindowOfInterest(0, 0, 160, 128), 0u);
    {
        std::lock_guard lock(g_.Lock);
        EXPECT_EQ(g_.BlockSize, 160u * 128 * 2);
        // With Newest fixed at 2 the reading does not run off the end of the ring, so the extra
        // start must come from the new window.
        EXPECT_GT(g_.Starts, starts);
    }
    EXPECT_TRUE(camera_->IsCapturing());
    camera_->StopCapture();
}

TEST_F(Ring, TheNationalBoardIsStoppedForANewWindowAndStartedAgain) {
    g_.National = true;
    camera_->StartCapture();
    ASSERT_TRUE(Eventually([&] { return seen_.Count() >= 2; }));
    EXPECT_EQ(camera_->SetWindowOfInterest(0, 0, 160, 128), 0u);
    EXPECT_TRUE(camera_->IsCapturing());
    {
        std::lock_guard lock(g_.Lock);
        EXPECT_EQ(g_.BlockSize, 160u * 128 * 2);
        // Checked before StopCapture(), so the one abort counted belongs to the window change.
        // IsCapturing() above shows that the camera went on capturing afterwards.
        EXPECT_EQ(g_.Aborts, 1u) << "stopped once for the new size";
    }
    camera_->StopCapture();
}

TEST(FastCapture, WithoutAGrabber) {
    Rig rig("zcam-nograbber", {0x8640});
    // A null factory leaves the camera without a grabber. The frame count then reads 0 and the
    // other calls answer "not supported", even for index -3, which a camera with a grabber refuses
    // as out of range: the missing grabber is noticed first.
    zcam::RegisterGrabberFactory(nullptr);
    ZCameraImpl camera(0, nullptr, 0);
    EXPECT_EQ(camera.StartFastCapture(), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.GetFastCaptureFrameCount(), 0u);
    EXPECT_EQ(camera.SetFastCaptureFrameCount(4), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.SetFastCaptureFrameIndex(-2), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.SetFastCaptureFrameIndex(-3), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.WaitFastCapture(), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(camera.StopFastCapture(), uint32_t(ZC_ERR_NOT_SUPPORTED));
}

TEST(FastCapture, TheGrabberOfTheSystemsCameraHasNoRing) {
    Rig rig("zcam-usbring", {0x8640});  // its grabber fetches the next frame only
    ZCameraImpl camera(0, nullptr, 0);
    EXPECT_EQ(camera.GetFastCaptureFrameCount(), 0u);
    // Starting succeeds although there are no ring frames. With a count of 0, index -2 is still
    // taken while -3 and 1 are out of range.
    EXPECT_EQ(camera.StartFastCapture(), 0u);
    EXPECT_EQ(camera.SetFastCaptureFrameIndex(-3), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(camera.SetFastCaptureFrameIndex(-2), 0u);
    EXPECT_EQ(camera.SetFastCaptureFrameIndex(1), uint32_t(ZC_ERR_RANGE));
}

// ---- settings the camera object handles itself ----

std::vector<uint16_t> Words(simtest::SimulatedBus& sim) {
    std::vector<uint16_t> words;
    // Keeps the word of each bus record and drops the rest, so a test can compare plain numbers.
    for (auto& w : sim.Bus.Words()) words.push_back(w.Word);
    return words;
}

TEST(TriggerOut, OnlyTheSystemsCameraHasIt) {
    {
        Rig rig("zcam-trigger", {0x8640});
        rig.W.OpenTransport = true;
        ZCameraImpl camera(0, nullptr, 0);
        // Opening the camera may use the bus as well; clearing afterwards leaves just the words of
        // the trigger calls.
        rig.Sim->Bus.ClearRecord();
        EXPECT_EQ(ZC_SetTriggerOut(&camera, 1), 0u);
        EXPECT_EQ(camera.SetTriggerOut(0x100), 0u);  // the low byte decides
        // Each call sends two words, and the low byte of the second is the state: 1 for the first
        // call, 0 for 0x100, whose low byte is 0.
        EXPECT_EQ(Words(*rig.Sim), (std::vector<uint16_t>{0xFCB6, 0xFD01, 0xFCB6, 0xFD00}));
        camera.SetInitialised(false);
        EXPECT_EQ(camera.SetTriggerOut(1), uint32_t(ZC_ERR_NOT_INITIALISED));
        camera.SetInitialised(true);
    }
    Rig rig("zcam-trigger2", {0x8108});
    rig.W.OpenTransport = true;
    ZCameraImpl camera(0, nullptr, 0);
    rig.Sim->Bus.ClearRecord();
    EXPECT_EQ(camera.SetTriggerOut(1), uint32_t(ZC_ERR_NOT_SUPPORTED));
    // The refusal must come before anything is sent.
    EXPECT_TRUE(Words(*rig.Sim).empty());
}

// A device that records the converter and line count it is sent; as a
// line-scan family it answers the number of lines without a pointer with 10000.
class LineDevice : public ztest::TestDevice {
public:
    LineDevice(ZCameraImpl* camera, ztest::World& w, bool line, std::vector<uint32_t>& sent)
        : TestDevice(camera, w), line_(line), sent_(sent) {}
    // A null pointer asks what kind of device this is: a line-scan device fails that question,
    // another one answers that it has no line count.
    uint32_t GetNumberOfLines(int32_t* lines) override {
        if (!line_) return ZC_ERR_NOT_SUPPORTED;
        return lines ? 0 : uint32_t(ZC_ERR_FAILED);
    }
    // This and SetNumberOfLines append to the same list, so a test sees both values in the order
    // they arrived.
    uint32_t SetSelectedADC(uint32_t adc) override {
        sent_.push_back(adc);
        return 0;
    }
    uint32_t SetNumberOfLines(int32_t lines) override {
        sent_.push_back(static_cast<uint32_t>(lines));
        return 0;
    }

private:
    bool line_;
    std::vector<uint32_t>& sent_;
};

TEST(LineScan, BehindASetUpRingOneLineFromConverterTwelve) {
    struct Case {
        bool Line;
        uint32_t BlockSize;
        std::vector<uint32_t> Sent;
    };
    // Both conditions are needed for the change: a line-scan device and a block size that is not
    // 0. Then 16 and 5 are sent as 12 and 1; if either is missing they pass through as given.
    for (const Case& c : {Case{true, kFrameBytes, {12, 1}}, Case{true, 0, {16, 5}}, Case{false, kFrameBytes, {16, 5}}}) {
        Rig rig("zcam-linescan", {0x8640});
        RingGrabber::Shared g;
        // Written straight into the shared state, so the ring already looks set up when the camera
        // opens.
        g.BlockSize = c.BlockSize;
        std::vector<uint32_t> sent;
        zcam::RegisterGrabberFactory([&g](ZCameraImpl*) { return std::make_unique<RingGrabber>(g); });
        zcam::RegisterDeviceFactory(0, [&](ZCameraImpl* cam) { return std::make_unique<LineDevice>(cam, rig.W, c.Line, sent); });
        ZCameraImpl camera(0, nullptr, 0);
        EXPECT_EQ(camera.SetSelectedADC(16), 0u);
        EXPECT_EQ(camera.SetNumberOfLines(5), 0u);
        EXPECT_EQ(sent, c.Sent) << c.Line << " " << c.BlockSize;
    }
}

TEST(Display, ColourProfileFromAFile) {
    Rig rig("zcam-colourprofile", {0x8640});
    ZCameraImpl camera(0, nullptr, 0);
    EXPECT_EQ(camera.LoadColourProfile("missing.png"), uint32_t(ZC_ERR_NOT_FOUND));
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image(1, 256);
    // Row y stands for palette entry y: red falls from 255 while blue rises from 0, so the profile
    // cannot be mistaken for the red ramp.
    for (int y = 0; y < 256; ++y) image.SetRGB(0, y, 255 - y, 0, y);
    ASSERT_TRUE(image.SaveFile("data/blue.png", wxBITMAP_TYPE_PNG));
    camera.SetColourMode(3);  // no profile yet: the red ramp
    uint8_t r = 0, g = 0, b = 0;
    // The camera has 14-bit pixels and the palette 256 entries, so a pixel is shifted right by 14
    // - 8 = 6. The value 10 << 6 = 640 therefore picks entry 10: red 10 on the ramp, and red 245
    // with blue 10 in the profile.
    camera.GetPaletteNdx(uint32_t(10) << 6, &r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(b, 0);
    // Kept in the library's own form of path and applied again in profile mode.
    EXPECT_EQ(camera.LoadColourProfile(".\\data\\blue.png"), 0u);
    camera.GetPaletteNdx(uint32_t(10) << 6, &r, &g, &b);
    EXPECT_EQ(r, 245);
    EXPECT_EQ(b, 10);
}

TEST(Display, BitSizeSetsTheConversionShift) {
    Rig rig("zcam-bitsize", {0x8640});
    ZCameraImpl camera(0, nullptr, 0);
    EXPECT_EQ(camera.GetBitSize(), 14);
    // The returned shift brings a pixel down to 8 bits: 16 - 8 = 8, and below 12 - 8 = 4.
    EXPECT_EQ(camera.SetBitSize(16), 8u);
    EXPECT_EQ(camera.GetBitSize(), 16);
    EXPECT_EQ(camera.GetMaxPixelValue(), 65535u);
    // 0x10C keeps 0x0C, that is 12 bits, and so a largest pixel value of 4095.
    EXPECT_EQ(camera.SetBitSize(0x10C), 4u);  // the low byte
    EXPECT_EQ(camera.GetMaxPixelValue(), 4095u);
}

}  // namespace
