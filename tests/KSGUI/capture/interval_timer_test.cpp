// The interval capture timer on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "capture/CaptureTimer.h"
#include "core/EventPump.h"

namespace {

using namespace std::chrono;

// Drives the interval timer with a clock held in the fixture, so that hours could pass without
// waiting. A test loads an interval, starts the timer, moves now_ and polls; Poll returns true
// when a chunk ends, and gbCaptureDue rises only when the whole interval is over. The timer does
// not lower that flag itself, so the test does it, as a capture loop would. Timer state and clock
// are global and are reset before and after each test.
class IntervalTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureTimer::ResetTimer();
        CaptureTimer::SetClock([this] { return now_; });
    }
    void TearDown() override {
        CaptureTimer::ResetTimer();
        // The clock function captures this, so it must be taken out before the fixture is
        // destroyed.
        CaptureTimer::SetClock(nullptr);
    }
    // Moves the clock in steps of 1 ms and lets the window events run after
    // each; records every chunk the timer starts and when the flag rose.
    void Advance(int64_t ms) {
        for (int64_t i = 0; i < ms; ++i) {
            now_ += milliseconds(1);
            ++elapsed_;
            const int32_t before = CaptureTimer::TimerInterval();
            const bool fired = CaptureTimer::Poll();
            // A chunk ended but the flag is still down: the interval goes on, and the timer
            // already holds the length of its next chunk.
            if (fired && !CaptureTimer::gbCaptureDue) Chunks.push_back(CaptureTimer::TimerInterval());
            if (fired && CaptureTimer::gbCaptureDue) {
                DueAt.push_back(elapsed_);
                // Left raised, the flag would make the end of the next chunk look like the end of
                // an interval.
                CaptureTimer::gbCaptureDue = false;
                Chunks.push_back(CaptureTimer::TimerInterval());
            }
            (void)before;
        }
    }
    steady_clock::time_point now_{};
    int64_t elapsed_ = 0;
    std::vector<int32_t> Chunks;
    std::vector<int64_t> DueAt;
};

TEST_F(IntervalTimerTest, LongIntervalsRunInChunksOfAtMost65000) {
    struct Case {
        int32_t Interval;
        std::vector<int32_t> Chunks;  // the chunks of one interval
    };
    const Case cases[] = {
        {150000, {65000, 65000, 20000}},
        {65000, {65000}},
        {65001, {65000, 1}},
        {1000, {1000}},
        {130000, {65000, 65000}},
    };
    for (const auto& c : cases) {
        CaptureTimer::ResetTimer();
        Chunks.clear();
        DueAt.clear();
        elapsed_ = 0;
        CaptureTimer::tmrCaptureLoad(c.Interval);
        CaptureTimer::tmrCaptureStart();
        // Advance records only chunks that begin at a poll, so the one begun by the start is added
        // by hand. For 150000 the polls then add 65000, 20000 and, once due, 65000 again.
        Chunks.push_back(CaptureTimer::TimerInterval());
        Advance(int64_t(c.Interval) * 2);
        // Two whole intervals: the chunks twice, then the third begins.
        std::vector<int32_t> expected = c.Chunks;
        expected.insert(expected.end(), c.Chunks.begin(), c.Chunks.end());
        expected.push_back(c.Chunks.front());
        EXPECT_EQ(Chunks, expected) << c.Interval;
        EXPECT_EQ(DueAt, (std::vector<int64_t>{c.Interval, int64_t(c.Interval) * 2})) << c.Interval;
        EXPECT_TRUE(CaptureTimer::Enabled());
    }
}

TEST_F(IntervalTimerTest, ThePeriodStaysSteadyWhenTheEventsRunLate) {
    CaptureTimer::tmrCaptureLoad(1000);
    CaptureTimer::tmrCaptureStart();
    // The window events run only every 300 ms.
    std::vector<int64_t> due;
    for (int64_t t = 300; t <= 6000; t += 300) {
        // Time is set from the clock's own zero rather than added up, which matches now_ as the
        // timer saw it at the start.
        now_ = steady_clock::time_point{} + milliseconds(t);
        if (CaptureTimer::Poll() && CaptureTimer::gbCaptureDue) {
            due.push_back(t);
            CaptureTimer::gbCaptureDue = false;
        }
    }
    // Raised at the first pass after each whole second, not drifting later.
    EXPECT_EQ(due, (std::vector<int64_t>{1200, 2100, 3000, 4200, 5100, 6000}));
}

TEST_F(IntervalTimerTest, AFlagRaisedTwiceMeansOneCaptureAndClearingLeavesItRaised) {
    CaptureTimer::tmrCaptureLoad(10);
    CaptureTimer::tmrCaptureStart();
    now_ += milliseconds(10);
    EXPECT_TRUE(CaptureTimer::Poll());
    now_ += milliseconds(10);
    // The second interval ends with the flag still up. It is not a counter, so a slow consumer
    // makes one capture and not two.
    EXPECT_TRUE(CaptureTimer::Poll());
    EXPECT_TRUE(CaptureTimer::gbCaptureDue);
    CaptureTimer::tmrCaptureClear();
    EXPECT_FALSE(CaptureTimer::Enabled());
    EXPECT_TRUE(CaptureTimer::gbCaptureDue) << "stopping the timer does not lower the flag";
    now_ += milliseconds(100);
    EXPECT_FALSE(CaptureTimer::Poll()) << "a stopped timer raises nothing";
}

TEST_F(IntervalTimerTest, TheEventPumpRunsTheTimer) {
    CaptureTimer::tmrCaptureLoad(5);
    CaptureTimer::tmrCaptureStart();
    // One millisecond short of the interval, so the first pump must not raise the flag and the
    // next, at exactly 5, must.
    now_ += milliseconds(4);
    EventPump::Pump();
    EXPECT_FALSE(CaptureTimer::gbCaptureDue);
    now_ += milliseconds(1);
    EventPump::Pump();
    EXPECT_TRUE(CaptureTimer::gbCaptureDue);
}

}  // namespace
