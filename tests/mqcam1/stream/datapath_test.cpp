// Frames from the simulated camera through the driver's transfers into the
// readers' buffers: ordering, headers, the ring, the start and stop
// registers, split frames, shared pipes and short frames.
#include <gtest/gtest.h>

#include "mqcam1/stream/StreamRig.h"

using namespace mqcam1;
using namespace streamclass;
using namespace kernel;
using namespace drivertest;

namespace {

// Follows one stream from pause to stop. Picture numbers count from 1 and the camera's pattern
// from 0, so read i must carry picture i + 1 and pattern i.
TEST_F(StreamTest, TenFramesArriveWholeAndNumberedAndTheRegistersFollowTheStream) {
    Start(kStreamCamera);
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    StreamContext* s = Stream(0);
    EXPECT_EQ(s->frameSize, 1280u * 1024 * 2);
    EXPECT_EQ(ReadsNeededToStart(s), 1u);  // five transfers a frame
    // Empties the log, so the writes examined at the end are only those made from here on.
    rig->log.Take();
    // The reads wait in the ring before the camera starts: the unpaced
    // camera drops no frame then.
    ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(s->usedSlots, 3u);
    std::vector<Reader> reads;
    // Ten reads stay below the ring's limit of 16, so none is refused.
    for (int i = 0; i < 10; ++i) reads.push_back(Queue(0));
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const std::vector<uint8_t> expected0 = PatternFrame(0, 1280, 1024);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Await(0, reads[i]), STATUS_SUCCESS) << i;
        const KSSTREAM_HEADER& h = reads[i].read->headers.header;
        const KS_FRAME_INFO& info = reads[i].read->headers.info;
        EXPECT_EQ(h.DataUsed, s->frameSize);
        EXPECT_EQ(info.PictureNumber, i + 1);
        EXPECT_EQ(info.DropCount, 0);
        EXPECT_EQ(h.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID |
                                      KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
        EXPECT_GE(h.PresentationTime.Time, 0);
        EXPECT_EQ(PatternFrameNumber(reads[i].buffer.data(), 1280, 1024), i) << i;
    }
    // Frame 0 is compared byte by byte; the others are checked through the number that
    // PatternFrameNumber finds in their pixels.
    EXPECT_EQ(reads[0].buffer, expected0);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    auto writes = RegisterWrites(rig->log.Take());
    std::vector<uint32_t> control = WritesTo(writes, 532);
    // Guards front() and the step back by two below, which need enough entries.
    ASSERT_GE(control.size(), 3u);
    EXPECT_EQ(control.front(), 0xFFFFFFFFu);
    // A stop takes two writes, 0x40404040 and then 0, and their order is part of the check.
    EXPECT_EQ(std::vector<uint32_t>(control.end() - 2, control.end()), (std::vector<uint32_t>{0x40404040, 0}));
    // No frame was dropped while reads waited (each DropCount above is 0);
    // once the tenth is filled the unpaced camera's next frames find no read
    // and may be counted as dropped before the stop reaches the camera.
}

// Each expected count equals three transfers divided by the transfers a frame takes, rounded up:
// 3/1 gives 3, 3/2 gives 2 and 3/5 gives 1.
TEST_F(StreamTest, ReadsNeededToStartFollowTheTransfersAFrameTakes) {
    struct Case {
        uint32_t w, h, needed;
    };
    // 512 KiB transfers: one, two and five of them per frame.
    for (const Case& k : {Case{512, 512, 3}, Case{1024, 512, 2}, Case{1280, 1024, 1}}) {
        Start(kStreamCamera);
        ASSERT_EQ(OpenPin(0, k.w, k.h), STATUS_SUCCESS);
        EXPECT_EQ(ReadsNeededToStart(Stream(0)), k.needed) << k.w;
        ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        std::vector<Reader> reads;
        // Queues one read fewer than needed, which is none at all when a single read is enough.
        for (uint32_t i = 0; i + 1 < k.needed; ++i) reads.push_back(Queue(0));
        // Lets work already queued finish first; otherwise a 0 in the register could just mean
        // that the start had not run yet.
        queue->Drain();
        EXPECT_EQ(rig->camera.Register(532), 0u) << "started with too few reads";
        reads.push_back(Queue(0));
        for (auto& r : reads) {
            ASSERT_EQ(Await(0, r), STATUS_SUCCESS);
            // The number is negative when the pixels are not one whole frame. Which frame arrives
            // does not matter here.
            EXPECT_EQ(PatternFrameNumber(r.buffer.data(), k.w, k.h) >= 0, true);
        }
        CloseAll();
    }
}

// A timeout of 0 in Await means that the read must already be complete, so these checks also prove
// that refusals and cancels do not wait for the camera.
TEST_F(StreamTest, TheRingHoldsSixteenReadsAndStopCancelsThemAll) {
    Start(kStreamCamera);
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    // A read whose buffer cannot hold a frame is refused.
    Reader small = Queue(0, Stream(0)->frameSize - 1);
    EXPECT_EQ(Await(0, small, 0), STATUS_INVALID_PARAMETER);
    // In STOP a read completes at once, with no data.
    Reader stopped = Queue(0);
    EXPECT_EQ(Await(0, stopped, 0), STATUS_SUCCESS);
    EXPECT_EQ(stopped.read->headers.header.DataUsed, 0u);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    std::vector<Reader> reads;
    for (int i = 0; i < 16; ++i) reads.push_back(Queue(0));
    for (auto& r : reads) EXPECT_FALSE(r.read->done.IsSet());
    // The seventeenth read is turned away at once, and the sixteen before it stay queued until the
    // stop.
    Reader extra = Queue(0);
    EXPECT_EQ(Await(0, extra, 0), STATUS_DEVICE_BUSY);
    KSSTATE state;
    // While paused, the call returns this status instead of success, yet still fills in the state.
    EXPECT_EQ(pins[0]->GetState(&state), STATUS_NO_DATA_DETECTED);
    EXPECT_EQ(state, KSSTATE_PAUSE);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    for (auto& r : reads) {
        // SetState returns only after every queued read has been completed, so no waiting is
        // needed here.
        EXPECT_EQ(Await(0, r, 0), STATUS_CANCELLED);
        EXPECT_EQ(r.read->headers.header.DataUsed, 0u);
        EXPECT_EQ(r.read->headers.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID, 0u);
    }
    EXPECT_EQ(Stream(0)->queuedReads, 0);
}

TEST_F(StreamTest, AFrameThatFindsNoReadIsDroppedAndCounted) {
    Start(std::string(kStreamCamera) + "frame_interval_ms = 100\n");
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    Reader first = Queue(0);
    ASSERT_EQ(Await(0, first), STATUS_SUCCESS);
    // The next frame was set up while the ring was empty: it is dropped,
    // though this read comes before it ends.
    Reader second = Queue(0);
    ASSERT_EQ(Await(0, second), STATUS_SUCCESS);
    const KS_FRAME_INFO& a = first.read->headers.info;
    const KS_FRAME_INFO& b = second.read->headers.info;
    // If the first read got frame n, frame n + 1 found the ring empty and the second read gets n +
    // 2: the picture number moves by 2 and the drop count by 1.
    EXPECT_EQ(b.PictureNumber, a.PictureNumber + 2);
    EXPECT_EQ(b.DropCount, a.DropCount + 1);
    // The pixels confirm that a camera frame was really skipped, and not only the driver's
    // numbering.
    EXPECT_EQ(PatternFrameNumber(second.buffer.data(), 1280, 1024), PatternFrameNumber(first.buffer.data(), 1280, 1024) + 2);
    // Video time stamps are one frame earlier than the completion.
    EXPECT_EQ(first.read->headers.header.PresentationTime.Time, 0);
    EXPECT_GT(second.read->headers.header.PresentationTime.Time, 0);
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
    uint32_t returned = 0;
    ASSERT_EQ(pins[0]->GetProperty({PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT, 0}, &dropped,
                                   sizeof dropped, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 48u);
    EXPECT_EQ(dropped.PictureNumber, b.PictureNumber);
    EXPECT_EQ(dropped.DropCount, 1);
    EXPECT_EQ(dropped.AverageFrameSize, Stream(0)->frameSize);
    KSALLOCATOR_FRAMING framing{};
    ASSERT_EQ(pins[0]->GetProperty({KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, 0}, &framing,
                                   sizeof framing, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(framing.RequirementsFlags, 0x80000003u);
    EXPECT_EQ(framing.PoolType, 1u);
    EXPECT_EQ(framing.Frames, 4u);
    // Buffers of this size are just large enough, since a read one byte smaller than a frame is
    // refused.
    EXPECT_EQ(framing.FrameSize, Stream(0)->frameSize);
}

// 1000 x 10 samples of 2 bytes make 20000 bytes, sent as two halves. A transfer running past the
// end of the first half would mix the two.
TEST_F(StreamTest, ASplitFrameNeverCrossesItsHalf) {
    // A half of 10000 bytes ends in a short packet of 272.
    Start("sensor = 1280 x 1024\nbitdepth = 16\ncode = 0x01000005\ncodes = 0x01000005\nbeam = pattern\n"
          "reg.0x1040 = 0x10000010\nreg.0x1048 = 0x400\nreg.0x1004 = 0x00020008\n");
    ASSERT_EQ(OpenPin(0, 1000, 10), STATUS_SUCCESS);
    rig->camera.SetRegister(0x1010, 0x01000005);  // the camera keeps its split bit
    StreamContext* s = Stream(0);
    // Makes sure the driver also treats the format as split: bit 24 of the code marks it.
    ASSERT_TRUE(Context()->pixelFormat[0] & (1u << 24));
    ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    std::vector<Reader> reads;
    // All six reads wait before the start, so they must receive frames 0 to 5 without a gap.
    for (int i = 0; i < 6; ++i) reads.push_back(Queue(0));
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(Await(0, reads[i]), STATUS_SUCCESS);
        EXPECT_EQ(reads[i].buffer, PatternFrame(uint32_t(i), 1000, 10, true)) << i;
    }
    // The 272-byte packet is the expected end of a half and must not be counted as a short
    // transfer.
    EXPECT_EQ(s->shortTransfers, 0u);
}

// Both formats get a frame that ends early. The fixed one completes its read with success but no
// data; the variable one reports the bytes that came.
TEST_F(StreamTest, AShortFrameDeliversItsBytesOnlyForTheVariableSizeFormat) {
    struct Case {
        const char* camera;
        uint32_t w, h, shortHeight;
        bool variable;
    };
    const Case cases[] = {
        {"code = 5\ncodes = 5\n", 240, 96, 41, false},
        {"code = 129\ncodes = 0x205\n", 496, 496, 303, true},
    };
    for (const Case& k : cases) {
        Start(std::string("sensor = 1280 x 1024\nbitdepth = 16\nbeam = pattern\nreg.0x1040 = 0x10000010\n"
                          "reg.0x1048 = 0x400\n") + k.camera);
        ASSERT_EQ(OpenPin(0, k.w, k.h), STATUS_SUCCESS);
        StreamContext* s = Stream(0);
        EXPECT_EQ(s->variableSize, k.variable);
        ASSERT_EQ(pins[0]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
        std::vector<Reader> reads;
        for (int i = 0; i < 3; ++i) reads.push_back(Queue(0));
        // The camera's window shrinks behind the driver's back.
        rig->camera.SetRegister(0x100C, k.w | k.shortHeight << 16);
        ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        ASSERT_EQ(Await(0, reads[0]), STATUS_SUCCESS);
        // Read after the register change, so this is the size of the shrunken frame. For code 5
        // that is 240 x 41 x 2 = 19680 bytes, against the 46080 the driver expects.
        const uint32_t shortBytes = uint32_t(rig->camera.FrameBytes(false));
        EXPECT_EQ(reads[0].read->headers.header.DataUsed, k.variable ? shortBytes : 0u) << k.camera;
        EXPECT_GE(s->shortTransfers, 1u);
        CloseAll();
    }
}

// The video pin stays in RUN throughout: the still pin takes the pipe from it and gives it back
// without any call on pin 0.
TEST_F(StreamTest, StillRunOnASharedPipeStopsVideoAndLeavingItRestartsVideo) {
    Start(std::string(kStreamCamera) + "reg.412 = 2\n");
    ASSERT_EQ(Context()->streamCount, 2u);
    ASSERT_EQ(Context()->stillPipe, Context()->videoPipe);
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    ASSERT_EQ(OpenPin(1, 1280, 1024), STATUS_SUCCESS);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    Reader video = Queue(0);
    ASSERT_EQ(Await(0, video), STATUS_SUCCESS);
    EXPECT_TRUE(Stream(0)->streaming);
    ASSERT_EQ(pins[1]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_FALSE(Stream(0)->streaming);
    // Video output is off in register 532 before the still pin uses the pipe; the still pin's own
    // start shows in register 536.
    EXPECT_EQ(rig->camera.Register(532), 0u);
    EXPECT_EQ(rig->camera.Register(536), 4u);
    // Drops the writes made so far, so that the last write to 532 below must come from leaving the
    // still run.
    rig->log.Take();
    // PAUSE is enough to give up the pipe; the still pin need not go to STOP.
    ASSERT_EQ(pins[1]->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_TRUE(Stream(0)->streaming);
    EXPECT_EQ(WritesTo(RegisterWrites(rig->log.Take()), 532).back(), 0xFFFFFFFFu);
    Reader again = Queue(0);
    ASSERT_EQ(Await(0, again), STATUS_SUCCESS);
    EXPECT_GE(PatternFrameNumber(again.buffer.data(), 1280, 1024), 0);
}

TEST_F(StreamTest, RemovalCancelsQueuedReadsAndRefusesNewOnes) {
    // At one frame a second, the three later reads are still waiting when the camera goes away.
    Start(std::string(kStreamCamera) + "frame_interval_ms = 1000\n");
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    std::vector<Reader> reads;
    for (int i = 0; i < 4; ++i) reads.push_back(Queue(0));
    ASSERT_EQ(Await(0, reads[0]), STATUS_SUCCESS);
    // The device leaves the bus before the driver is told, so the removal has to end the reads
    // without the camera's help.
    rig->bus.Unplug();
    adapter->SurpriseRemoval();
    for (int i = 1; i < 4; ++i) EXPECT_EQ(Await(0, reads[i]), STATUS_CANCELLED) << i;
    Reader late = Queue(0);
    EXPECT_EQ(Await(0, late, 0), STATUS_CANCELLED);
    KSSTATE state;
    pins[0]->GetState(&state);
    // The removal itself puts the pin in STOP; the test never asked for that state.
    EXPECT_EQ(state, KSSTATE_STOP);
}

}  // namespace
