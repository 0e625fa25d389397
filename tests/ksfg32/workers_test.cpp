// The acquisition workers of every timing mode, the frame waits and the
// handshake over the working frame; stopping and closing while capturing.
// Built with ThreadSanitizer by `./test --tsan`.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FgTestSupport.h"

using namespace fgtest;
using ksfg::WorkerKind;

namespace {

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// The value a fake camera filled the working frame with, through fgXfr 301.
int TransferredValue(uint32_t tag) {
    static std::vector<uint16_t> buffer(kWorkFrameSamples);
    FrameTransfer t{};
    t.Buffer = buffer.data();
    t.Capacity = uint32_t(buffer.size());
    t.FrameTag = int32_t(tag);
    if (fgXfr(FGM_XFR_FRAME, FG_GET, &t) != 0) return -1;
    if (buffer.front() != buffer.back()) return -2;  // a frame is filled whole
    return buffer[kWorkFrameSamples / 2];
}

class Workers : public FgFixture {
protected:
    int baselineThreads = ThreadCount();

    void StartWith(const std::vector<CameraScript>& scripts) {
        source.Scripts[2] = scripts;
        ASSERT_EQ(Init(0), 0);
        ASSERT_EQ(Load("[FG Config]\r\nVideo=digital\r\nFieldAlign=next\r\n"), 0);
    }
};

}  // namespace

TEST_F(Workers, EveryTimingModeDeliversFramesInOrder) {
    StartWith({CameraScript{}});
    FakeCamera& camera = *source.Cameras.at(0);
    struct Case {
        uint32_t mode;
        std::vector<WorkerKind> workers;
    };
    const Case cases[] = {
        {1, {WorkerKind::TriggeredGrab}},
        {2, {WorkerKind::Tick, WorkerKind::Grab}},
        {3, {WorkerKind::SlowTick, WorkerKind::Grab}},
        {4, {WorkerKind::TriggeredGrab}},
        {5, {WorkerKind::RequestTick, WorkerKind::Grab}},
    };
    uint32_t lastTag = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(SetTimingMode(c.mode), 0) << c.mode;
        int32_t stored = 0;
        fgTiming(FGM_TIMING_MODE, FG_GET, &stored);
        EXPECT_EQ(stored, int32_t(c.mode));
        EXPECT_EQ(Fg().Workers().RunningCount(), int(c.workers.size())) << c.mode;
        for (WorkerKind k : c.workers) EXPECT_TRUE(Fg().Workers().Running(k)) << c.mode;
        int16_t state = 0;
        EXPECT_EQ(fgTiming(FGM_THREAD_STATE, FG_GET, &state), 0);
        EXPECT_EQ(state, 1) << c.mode;

        int previous = -1;
        for (int i = 0; i < 4; ++i) {
            uint32_t tag = 0;
            ASSERT_EQ(CaptureFrame(&tag), 0) << "mode " << c.mode;
            EXPECT_EQ(tag, lastTag + 1);
            lastTag = tag;
            const int value = TransferredValue(tag);
            if (previous >= 0) {
                EXPECT_EQ(value, previous + 1) << "mode " << c.mode;  // one grab per capture
            }
            previous = value;
        }
    }
    EXPECT_GE(camera.grabs.load(), 20);
}

TEST_F(Workers, FirstCaptureAfterTheStartAsksAndTheNextDelivers) {
    StartWith({CameraScript{}});
    ASSERT_EQ(SetTimingMode(1), 0);
    uint32_t tag = 99;
    EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), FG_NOT_READY);
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(fgCapture(FGM_REQUEST_PENDING, 0, nullptr) + source.Cameras[0]->grabs.load(), 1);
    EXPECT_EQ(CaptureFrame(&tag), 0);
    EXPECT_EQ(tag, 1u);
    EXPECT_EQ(TransferredValue(tag), 100);
}

TEST_F(Workers, AnOlderTagDeliversTheNewestFrame) {
    StartWith({CameraScript{}});
    ASSERT_EQ(SetTimingMode(2), 0);
    uint32_t first = 0, second = 0;
    ASSERT_EQ(CaptureFrame(&first), 0);
    ASSERT_EQ(CaptureFrame(&second), 0);
    const int newest = TransferredValue(second);
    EXPECT_EQ(TransferredValue(first), newest);

    std::vector<uint16_t> a(kWorkFrameSamples), b(kWorkFrameSamples, 1);
    FrameTransfer ta{a.data(), uint32_t(a.size()), 0, 0, int32_t(first)};
    FrameTransfer tb{b.data(), uint32_t(b.size()), 0, 0, int32_t(first)};
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &ta), 0);
    EXPECT_EQ(fgXfr(FGM_XFR_FLIPPED, FG_GET, &tb), 0);
    EXPECT_EQ(a, b);
}

// A transfer can come while the worker grabs the next frame: one of an older
// tag still in the ring after a capture that asked for a frame, or one right
// after a capture that took the frame of an earlier request while fgTiming
// 407 asks for the next. It delivers a whole frame, never the halves of two.
TEST_F(Workers, ATransferDuringAGrabDeliversAWholeFrame) {
    CameraScript slow;
    slow.GrabPauseMs = 150;
    StartWith({slow});
    FakeCamera& camera = *source.Cameras.at(0);
    ASSERT_EQ(SetTimingMode(1), 0);
    uint32_t older = 0;
    ASSERT_EQ(CaptureFrame(&older), 0);
    auto waitFor = [](auto done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    auto waitMidGrab = [&] { EXPECT_TRUE(waitFor([&] { return camera.midGrab.load(); })); };
    const struct {
        const char* name;
        std::function<uint32_t()> tagDuringGrab;
    } cases[] = {
        {"older tag",
         [&] {
             uint32_t tag = 0;
             EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), FG_NOT_READY);
             waitMidGrab();
             return older;
         }},
        {"capture before a request of fgTiming 407",
         [&] {
             fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
             waitMidGrab();
             uint32_t tag = 0;
             EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), 0);
             return tag;
         }},
    };
    for (const auto& c : cases) {
        // The frame of the last request is in and no grab runs.
        ASSERT_TRUE(waitFor([&] { return !camera.midGrab.load() && fgCapture(FGM_REQUEST_PENDING, 0, nullptr) == 0; }));
        const uint32_t tag = c.tagDuringGrab();
        EXPECT_GE(TransferredValue(tag), 100) << c.name;  // -2: the halves of two frames
    }
}

// A starting grab worker switches the camera's stream on under the camera
// list's lock; the setters that switch the stream off and on around a change
// (exposure, gain, trigger mode) wait for it instead of running beside it.
TEST_F(Workers, StreamSwitchingSettersWaitForAStartingWorker) {
    CameraScript script;
    script.StreamPauseMs = 60;
    StartWith({script});
    FakeCamera& camera = *source.Cameras.at(0);
    const std::pair<const char*, std::function<void()>> setters[] = {
        {"exposure", [] { uint32_t us = 10000; fgConfig(FGM_EXPOSURE, FG_SET, &us); }},
        {"gain", [] { float gain = 3.0f; fgConfig(FGM_GAIN, FG_SET, &gain); }},
        {"trigger mode", [this] { SetTimingMode(3); }},
    };
    int32_t mode = 2;
    for (const auto& [name, set] : setters) {
        mode = mode == 2 ? 3 : 2;  // another mode: its grab worker starts
        ASSERT_EQ(fgTiming(FGM_TIMING_MODE, FG_SET, &mode), 0);
        bool starting = false;
        for (int i = 0; i < 400 && !(starting = camera.inStream.load()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(starting) << name;
        set();
        EXPECT_EQ(camera.streamOverlaps.load(), 0) << name;
        camera.streamOverlaps.store(0);
    }
}

TEST_F(Workers, AnOverwrittenTagIsGone) {
    StartWith({CameraScript{}});
    ASSERT_EQ(SetTimingMode(1), 0);
    std::vector<uint32_t> tags;
    for (int i = 0; i < 17; ++i) {
        uint32_t tag = 0;
        ASSERT_EQ(CaptureFrame(&tag), 0);
        tags.push_back(tag);
    }
    // Slot 0 held tag 1 and now holds tag 17.
    std::vector<uint16_t> buffer(kWorkFrameSamples, 7);
    FrameTransfer t{buffer.data(), uint32_t(buffer.size()), 0, 0, int32_t(tags[0])};
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), FG_BAD_RECORD);
    EXPECT_EQ(buffer[12345], 0);
    EXPECT_GT(TransferredValue(tags[1]), 0);
}

TEST_F(Workers, AFailedWaitEmptiesTheSlotAndKeepsThePosition) {
    CameraScript failing;
    failing.FailGrabs = true;
    StartWith({failing});
    ASSERT_EQ(SetTimingMode(1), 0);
    std::vector<uint16_t> buffer(16);
    FrameTransfer reg{buffer.data(), 16, 0, 0, 0};
    ASSERT_EQ(fgXfr(FGM_XFR_FRAME, FG_SET, &reg), 0);  // a tag in slot 0
    ASSERT_EQ(fgCapture(FGM_STEP_BACK, 0, nullptr), 0);
    ASSERT_EQ(Fg().Ring().Position(), 0);
    ASSERT_EQ(Fg().Ring().Tag(0), uint32_t(reg.FrameTag));
    uint32_t tag = 5;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fgCapture(FGM_GRAB, 0, &tag), FG_NOT_READY);
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(Fg().Ring().Tag(0), 0u);
    EXPECT_EQ(Fg().Ring().Position(), 0);
    EXPECT_EQ(fgCapture(FGM_REQUEST_PENDING, 0, nullptr), 1);  // the request stays for the next pass
}

TEST_F(Workers, TheTagOfAFailedCaptureTransfersNoFrame) {
    StartWith({CameraScript{}});
    ASSERT_EQ(SetTimingMode(1), 0);
    uint32_t good = 0;
    ASSERT_EQ(CaptureFrame(&good), 0);
    // The next capture finds no frame waiting: it answers 14 with tag 0 and
    // hands a request to the worker, which may be filling the working frame
    // right now. Tag 0 must not fetch that frame as if it had been captured.
    uint32_t tag = 77;
    ASSERT_EQ(fgCapture(FGM_GRAB, 0, &tag), FG_NOT_READY);
    ASSERT_EQ(tag, 0u);
    std::vector<uint16_t> buffer(kWorkFrameSamples, 0xEEEE);
    FrameTransfer t{buffer.data(), uint32_t(buffer.size()), 0, 0, 0};
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), FG_BAD_RECORD);
    EXPECT_EQ(buffer.front(), 0);
    EXPECT_EQ(buffer.back(), 0);
    EXPECT_EQ(fgXfr(FGM_XFR_FLIPPED, FG_GET, &t), FG_BAD_RECORD);
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_QUERY, &t), FG_BAD_RECORD);
    EXPECT_EQ(fgXfr(FGM_XFR_PREVIEW, FG_QUERY, &t), FG_BAD_RECORD);
    uint32_t tags[3] = {0, 0, 0};
    EXPECT_EQ(fgConfig(FGM_CURRENT_BUFFER, FG_SET, tags), FG_BAD_RECORD);
    // The good tag still stands.
    t.FrameTag = int32_t(good);
    EXPECT_EQ(fgXfr(FGM_XFR_FRAME, FG_QUERY, &t), 0);
}

TEST_F(Workers, AutoTriggerCountsHitsUpToThePulseCount) {
    StartWith({CameraScript{}});
    FakeCamera& camera = *source.Cameras.at(0);
    CaptureConfig c = GetConfig();
    c.ModeWord = (c.ModeWord & ~(kFgTimingModeMask | kFgIntervalMask | kFgVideoStandardMask)) | 4 |
                 kFgIntervalPulseCount | kFgVideoDigital;
    c.PulseCount = 3;
    c.TriggerLevel = 0x10000;  // the scan compares the low 16 bits: level 0
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &c), 0);
    for (int round = 1; round <= 2; ++round) {
        uint32_t tag = 0;
        ASSERT_EQ(CaptureFrame(&tag), 0);
        EXPECT_EQ(camera.grabs.load(), 3 * round);  // the first two frames with a hit answer 14
    }

    c.TriggerLevel = 60000;  // above every sample: never found
    ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &c), 0);
    uint32_t tag = 0;
    EXPECT_EQ(CaptureFrame(&tag, 30), FG_NOT_READY);
    EXPECT_GT(camera.grabs.load(), 7);
}

TEST_F(Workers, FrameResolutionNeedsHitsOnBothFieldParities) {
    CameraScript evenRows;
    evenRows.EvenRowsOnly = true;
    for (auto [resolution, found] : {std::pair{int16_t(1), true}, {int16_t(2), false}}) {
        StartWith({evenRows});
        CaptureConfig c = GetConfig();
        c.ModeWord = (c.ModeWord & ~(kFgTimingModeMask | kFgIntervalMask | kFgVideoStandardMask)) | 4 |
                     kFgIntervalContinuous | kFgVideoDigital;
        c.TriggerLevel = 50;
        ASSERT_EQ(fgConfig(FGM_ACQ_CONFIG, FG_SET, &c), 0);
        int16_t index = resolution;
        ASSERT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &index), 0);
        uint32_t tag = 0;
        EXPECT_EQ(CaptureFrame(&tag, 30), found ? 0 : FG_NOT_READY) << resolution;
        fgInit(FGM_EXIT, 0, nullptr);
        source.Cameras.clear();
    }
}

TEST_F(Workers, TickWorkersCountPassesAndClearRequests) {
    StartWith({CameraScript{}});
    ASSERT_EQ(SetTimingMode(5), 0);
    const uint32_t before = Fg().Workers().PassCounter();
    const auto grabsBefore = source.Cameras[0]->grabs.load();
    // The request wakes the grab worker, which takes a frame; a tick then
    // counts a pass and clears the request.
    fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
    for (int i = 0; i < 200 && (Fg().Workers().RequestPending() || Fg().Workers().PassCounter() == before ||
                                source.Cameras[0]->grabs.load() == grabsBefore);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(source.Cameras[0]->grabs.load(), grabsBefore);
    EXPECT_FALSE(Fg().Workers().RequestPending());
    EXPECT_GT(Fg().Workers().PassCounter(), before);
}

TEST_F(Workers, AnInvalidModeKeepsTheRunningOne) {
    StartWith({CameraScript{}});
    ASSERT_EQ(SetTimingMode(2), 0);
    int32_t mode = 6;
    EXPECT_EQ(fgTiming(FGM_TIMING_MODE, FG_SET, &mode), 0);
    fgTiming(FGM_TIMING_MODE, FG_GET, &mode);
    EXPECT_EQ(mode, 2);
    EXPECT_TRUE(Fg().Workers().Running(WorkerKind::Grab));
    EXPECT_TRUE(Fg().Workers().Running(WorkerKind::Tick));
    // The same mode again with its workers running changes nothing.
    mode = 2;
    EXPECT_EQ(fgTiming(FGM_TIMING_MODE, FG_SET, &mode), 0);
    EXPECT_EQ(Fg().Workers().RunningCount(), 2);
    int16_t dummy = 0;
    EXPECT_EQ(fgTiming(FGM_THREAD_STATE, FG_SET, &dummy), 0);
    EXPECT_EQ(Fg().Workers().RunningCount(), 2);
}

TEST_F(Workers, StopAndCloseWhileCapturingEndEveryThread) {
    StartWith({CameraScript{}});
    for (uint32_t mode = 1; mode <= 5; ++mode) {
        ASSERT_EQ(SetTimingMode(mode), 0);
        uint32_t tag = 0;
        fgCapture(FGM_GRAB, 0, &tag);  // a request in flight
        fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
    }
    // Switching modes back and forth while frames are asked for.
    for (int round = 0; round < 10; ++round) {
        int32_t mode = 1 + round % 5;
        ASSERT_EQ(fgTiming(FGM_TIMING_MODE, FG_SET, &mode), 0);
        fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
        uint32_t tag = 0;
        fgCapture(FGM_GRAB, 0, &tag);
    }
    int16_t resolution = 2;
    ASSERT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &resolution), 0);
    EXPECT_EQ(Fg().Workers().RunningCount(), 1 + (Fg().Workers().StoredTimingMode() % 3 != 1 ? 1 : 0));
    fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
    EXPECT_EQ(fgInit(FGM_EXIT, 0, nullptr), 0);
    EXPECT_EQ(Fg().Workers().RunningCount(), 0);
    EXPECT_EQ(ThreadCount(), baselineThreads);

    // Workers started before any start of the library end with the next one.
    int32_t mode = 2;
    fgTiming(FGM_TIMING_MODE, FG_SET, &mode);
    EXPECT_EQ(Fg().Workers().RunningCount(), 2);
    fgTiming(FGM_FRAME_REQUEST, FG_SET, nullptr);
    ASSERT_EQ(Init(0), 0);
    EXPECT_EQ(Fg().Workers().RunningCount(), 0);
    EXPECT_EQ(fgInit(FGM_EXIT, 0, nullptr), 0);
    EXPECT_EQ(ThreadCount(), baselineThreads);
}

TEST_F(Workers, CameraSwitchWhileCapturing) {
    CameraScript a, b;
    a.FirstValue = 100;
    b.FirstValue = 5000;
    StartWith({a, b});
    ASSERT_EQ(SetTimingMode(1), 0);
    uint32_t tag = 0;
    ASSERT_EQ(CaptureFrame(&tag), 0);
    EXPECT_GE(TransferredValue(tag), 5000);  // the last camera opened is current
    EXPECT_EQ(fgConfig(FGM_SELECT_CAMERA, 0, nullptr), 0);
    ASSERT_EQ(CaptureFrame(&tag), 0);
    const int value = TransferredValue(tag);
    EXPECT_GE(value, 100);
    EXPECT_LT(value, 5000);
}
