// The frame store's spill writer: frames bound for the spill file are
// written on a thread of the store's own while the storing goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <random>
#include <vector>

#include "FrameStoreFixture.h"

namespace {

// Frames bound for the spill file are written by the store's writer while
// the storing goes on: each reads back exactly at once (its write may still
// be pending) and after the ring has come round, and once the writes are
// done the file holds every slot's frame at the slot's place, in the order
// the slots first spilled.
TEST_F(FrameStoreTest, SpilledFramesReadBackExactlyWhetherOrNotTheirWritesAreDone) {
    const int16_t factors[2] = {2560, 256};
    constexpr int16_t kSlots = 12;
    constexpr size_t kFrame = 1280 * 256;
    ASSERT_EQ(fileBufOpen(spill_.c_str(), factors, kSlots), kFileOk);
    std::mt19937 rng(11);
    std::vector<std::vector<uint16_t>> frames(41, std::vector<uint16_t>(kFrame));
    std::vector<uint16_t> back(kFrame);
    for (int32_t id = 1; id <= 40; ++id) {
        for (auto& v : frames[size_t(id)]) v = uint16_t(rng());
        auto copy = frames[size_t(id)];
        ASSERT_EQ(fileBufPut(copy.data(), id, 16), kFileOk) << id;
        ASSERT_EQ(fileBufGet(back.data(), id), kFileOk) << id;
        ASSERT_EQ(back, frames[size_t(id)]) << id;
        if (id > 2) {
            ASSERT_EQ(fileBufGet(back.data(), id - 2), kFileOk) << id;
            ASSERT_EQ(back, frames[size_t(id - 2)]) << id;
        }
    }
    EXPECT_EQ(fileBufGetDiskStartIndex(), 1) << "slot 0 alone in memory";
    ASSERT_EQ(ksfile32::Store().FlushSpill(), kFileOk);
    const std::string file = testfiles::ReadAll(spill_);
    ASSERT_EQ(file.size(), size_t(kSlots - 1) * kFrame * 2);
    for (int32_t id = 29; id <= 40; ++id) {
        ASSERT_EQ(fileBufGet(back.data(), id), kFileOk) << id;
        EXPECT_EQ(back, frames[size_t(id)]) << id;
        const int slot = (id - 1) % kSlots;
        if (slot == 0) continue;
        EXPECT_EQ(std::memcmp(file.data() + size_t(slot - 1) * kFrame * 2, frames[size_t(id)].data(), kFrame * 2), 0)
            << id;
    }
}

// A file system that takes no more bytes: a slot that spills for the first
// time finds no room and its Put says so at once; a write the writer could
// not finish loses its frame, which then reads as absent, and the next Put
// reports it. In a child process, so the file size limit stays there.
TEST_F(FrameStoreTest, SpillWritesThatFindNoRoomAreReported) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        int step = 1;
        const auto check = [&step](bool ok) {
            if (!ok) _exit(step);
            ++step;
        };
        const auto put = [](int32_t id) {
            auto f = Frame(id);
            return fileBufPut(f.data(), id, 16);
        };
        const auto readsAs = [](int32_t id, int32_t as) {
            std::vector<uint16_t> back(kSamples);
            return fileBufGet(back.data(), id) == kFileOk && back == Frame(as);
        };
        const rlim_t frameBytes = kSamples * 2;
        rlimit limit{2 * frameBytes, RLIM_INFINITY};
        check(setrlimit(RLIMIT_FSIZE, &limit) == 0);
        check(fileBufOpen(spill_.c_str(), kFactors, 8) == kFileOk);
        check(put(1) == kFileOk);  // memory
        check(put(2) == kFileOk);  // spills
        check(put(3) == kFileOk);
        check(put(4) == kFileWriteFailed);  // no room for a third spilled frame
        check(readsAs(2, 2) && readsAs(3, 3));
        check(ksfile32::Store().FlushSpill() == kFileOk);
        // Its room taken already, a frame stored again under id 3 goes to the
        // writer, whose write the system now refuses.
        limit.rlim_cur = 0;
        check(setrlimit(RLIMIT_FSIZE, &limit) == 0);
        auto other = Frame(30);
        check(fileBufPut(other.data(), 3, 16) == kFileOk);
        check(ksfile32::Store().FlushSpill() == kFileWriteFailed);
        std::vector<uint16_t> back(kSamples);
        check(fileBufGet(back.data(), 3) == kFileIdNotFound);
        check(readsAs(2, 2));
        limit.rlim_cur = RLIM_INFINITY;
        check(setrlimit(RLIMIT_FSIZE, &limit) == 0);
        check(put(5) == kFileWriteFailed);  // the lost frame is reported once
        check(put(5) == kFileOk);
        check(readsAs(5, 5) && readsAs(2, 2));
        check(ksfile32::Store().FlushSpill() == kFileOk);
        fileBufClose();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

}  // namespace
