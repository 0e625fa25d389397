#include "ksfile32/FrameStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "FrameStoreFixture.h"
#include "imagedata/TestFiles.h"
#include "ksfile32.h"

namespace {

TEST_F(FrameStoreTest, RingOfFourKeepsTheNewestFour) {
    Open(4);
    for (int32_t id = 1; id <= 5; ++id) Put(id);
    EXPECT_EQ(Held(5), (std::vector<int32_t>{2, 3, 4, 5}));
    for (int32_t id = 2; id <= 5; ++id) {
        std::vector<uint16_t> back(kSamples);
        ASSERT_EQ(fileBufGet(back.data(), id), kFileOk);
        EXPECT_EQ(back, Frame(id)) << id;
    }
    std::vector<uint16_t> back(kSamples, 7);
    EXPECT_EQ(fileBufGet(back.data(), 1), kFileIdNotFound);
    EXPECT_EQ(back, std::vector<uint16_t>(kSamples, 7));
}

TEST_F(FrameStoreTest, ALockedSlotIsSkipped) {
    Open(4);
    for (int32_t id = 1; id <= 4; ++id) Put(id);
    ASSERT_EQ(fileBufLock(2, 1), kFileOk);
    Put(5);  // the slot of 1
    EXPECT_EQ(Held(5), (std::vector<int32_t>{2, 3, 4, 5}));
    Put(6);  // passes the locked slot of 2 and takes the slot of 3
    EXPECT_EQ(Held(6), (std::vector<int32_t>{2, 4, 5, 6}));
    std::vector<uint16_t> back(kSamples);
    ASSERT_EQ(fileBufGet(back.data(), 2), kFileOk);
    EXPECT_EQ(back, Frame(2));
}

TEST_F(FrameStoreTest, ASlotLockedAtTheNextPositionIsNotOverwritten) {
    Open(4);
    for (int32_t id = 1; id <= 4; ++id) Put(id);
    // The next position already points at the slot of 1 when it is locked.
    ASSERT_EQ(fileBufLock(1, 1), kFileOk);
    Put(5);
    EXPECT_EQ(Held(5), (std::vector<int32_t>{1, 3, 4, 5}));
    std::vector<uint16_t> back(kSamples);
    ASSERT_EQ(fileBufGet(back.data(), 1), kFileOk);
    EXPECT_EQ(back, Frame(1));
}

TEST_F(FrameStoreTest, LockingStopsOneShortOfTheSlotCount) {
    Open(4);
    for (int32_t id = 1; id <= 4; ++id) Put(id);
    EXPECT_EQ(fileBufLock(1, 1), kFileOk);
    EXPECT_EQ(fileBufLock(2, 1), kFileOk);
    EXPECT_EQ(fileBufLock(3, 1), kFileOk);
    EXPECT_EQ(fileBufLock(3, 1), kFileOk);  // already locked: nothing changes
    EXPECT_EQ(fileBufLock(4, 1), kFileTooManyLocked);
    EXPECT_EQ(fileBufLock(9, 1), kFileIdNotFound);
    // Unlocking twice counts the slot off once only.
    EXPECT_EQ(fileBufLock(1, 0), kFileOk);
    EXPECT_EQ(fileBufLock(1, 0), kFileOk);
    EXPECT_EQ(fileBufLock(4, 1), kFileOk);
    EXPECT_EQ(fileBufLock(1, 1), kFileTooManyLocked);
}

TEST_F(FrameStoreTest, TenBitFramesAreShiftedInTheCallersBufferToo) {
    Open(4);
    std::vector<uint16_t> f(kSamples, 0x3FF);
    ASSERT_EQ(fileBufPut(f.data(), 1, 10), kFileOk);
    EXPECT_EQ(f, std::vector<uint16_t>(kSamples, 0xFFC0));
    std::vector<uint16_t> back(kSamples);
    ASSERT_EQ(fileBufGet(back.data(), 1), kFileOk);
    EXPECT_EQ(back, std::vector<uint16_t>(kSamples, 0xFFC0));
}

TEST_F(FrameStoreTest, DiscardingTheNewestLetsTheNextTakeItsSlot) {
    Open(4);
    Put(1);
    Put(2);
    ASSERT_EQ(fileBufDiscard(2), kFileOk);
    EXPECT_FALSE(fileBufIDExist(2));
    EXPECT_EQ(fileBufDiscard(2), kFileIdNotFound);
    Put(3);  // the slot of 2
    Put(4);
    Put(5);
    // Had 3 not reused the slot, 5 would have wrapped onto the slot of 1.
    EXPECT_EQ(Held(5), (std::vector<int32_t>{1, 3, 4, 5}));
}

TEST_F(FrameStoreTest, StoringAKnownIdentifierOverwritesItsOwnSlot) {
    Open(3);
    Put(1);
    Put(2);
    auto f = Frame(9);
    ASSERT_EQ(fileBufPut(f.data(), 1, 16), kFileOk);
    Put(3);
    EXPECT_EQ(Held(3), (std::vector<int32_t>{1, 2, 3}));
    std::vector<uint16_t> back(kSamples);
    ASSERT_EQ(fileBufGet(back.data(), 1), kFileOk);
    EXPECT_EQ(back, Frame(9));
}

TEST_F(FrameStoreTest, RefusedOpensLeaveTheStoreClosed) {
    EXPECT_EQ(fileBufOpen("", kFactors, 4), kFileEmptyPath);
    EXPECT_EQ(fileBufOpen(nullptr, kFactors, 4), kFileEmptyPath);
    const int16_t zero[2] = {0, 4};
    const int16_t negative[2] = {-8, 4};
    EXPECT_EQ(fileBufOpen(spill_.c_str(), zero, 4), kFileFrameSizeZero);
    EXPECT_EQ(fileBufOpen(spill_.c_str(), negative, 4), kFileFrameSizeZero);
    EXPECT_EQ(fileBufOpen(dir_.File("no/such/folder/x").c_str(), kFactors, 4), kFileNotOpened);

    // A closed store refuses the calls that need it, rather than touching
    // slots of no store.
    auto f = Frame(1);
    EXPECT_EQ(fileBufPut(f.data(), 1, 16), kFileNotOpened);
    EXPECT_EQ(fileBufGet(f.data(), 1), kFileNotOpened);
    EXPECT_EQ(fileBufLock(1, 1), kFileNotOpened);
    EXPECT_EQ(fileBufDiscard(1), kFileNotOpened);
    EXPECT_EQ(fileBufIDExist(1), 0);
}

TEST_F(FrameStoreTest, CloseDeletesOnlyTheSpillFileItMade) {
    Open(4);
    Put(1);
    EXPECT_TRUE(std::filesystem::exists(spill_));
    EXPECT_EQ(fileBufClose(), kFileOk);
    EXPECT_FALSE(std::filesystem::exists(spill_));

    // An open refused before the file was made must not delete a file of
    // that name when the store is closed.
    const std::string other = dir_.File("keep.bin");
    testfiles::WriteAll(other, "keep");
    const int16_t zero[2] = {0, 0};
    EXPECT_EQ(fileBufOpen(other.c_str(), zero, 4), kFileFrameSizeZero);
    EXPECT_EQ(fileBufClose(), kFileOk);
    EXPECT_EQ(testfiles::ReadAll(other), "keep");
}

TEST_F(FrameStoreTest, SpilledFramesReadBackAfterTheDiskStartIndexMoves) {
    // No memory figure yet: slot 0 keeps its frame in memory, the rest spill.
    Open(8);
    std::mt19937 rng(7);
    std::vector<std::vector<uint16_t>> frames(13);
    for (int32_t id = 1; id <= 12; ++id) {
        frames[size_t(id)].resize(kSamples);
        for (auto& v : frames[size_t(id)]) v = uint16_t(rng());
        auto copy = frames[size_t(id)];
        ASSERT_EQ(fileBufPut(copy.data(), id, 16), kFileOk);
        if (id == 4) {
            EXPECT_EQ(fileBufGetDiskStartIndex(), 1);
            fileBufSetDiskStartIndex(3);
        }
        if (id == 9) fileBufSetDiskStartIndex(0);
    }
    EXPECT_GT(std::filesystem::file_size(spill_), 0u);
    for (int32_t id = 5; id <= 12; ++id) {
        std::vector<uint16_t> back(kSamples);
        ASSERT_EQ(fileBufGet(back.data(), id), kFileOk) << id;
        EXPECT_EQ(back, frames[size_t(id)]) << id;
    }
}

TEST_F(FrameStoreTest, MemoryFramesStayReadableWhenTheIndexDropsBelowThem) {
    ksfile32::Store().SetMemorySlotLimit(512);
    Open(4);
    Put(1);
    Put(2);
    EXPECT_EQ(fileBufGetDiskStartIndex(), 4);
    fileBufSetDiskStartIndex(0);
    Put(3);  // now spills
    for (int32_t id = 1; id <= 3; ++id) {
        std::vector<uint16_t> back(kSamples);
        ASSERT_EQ(fileBufGet(back.data(), id), kFileOk) << id;
        EXPECT_EQ(back, Frame(id)) << id;
    }
}

TEST_F(FrameStoreTest, PeekGivesMemoryFramesInPlaceAndRefersSpilledOnesToGet) {
    ksfile32::Store().SetMemorySlotLimit(512);
    Open(4);
    Put(1);
    Put(2);
    fileBufSetDiskStartIndex(2);
    Put(3);  // spills
    const uint16_t* frame = nullptr;
    int32_t bytes = -1;
    ASSERT_EQ(fileBufPeek(2, &frame, &bytes), kFileOk);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(bytes, int32_t(kSamples * 2));
    EXPECT_EQ(std::vector<uint16_t>(frame, frame + kSamples), Frame(2));
    // Storing the identifier again changes the frame read in place.
    auto changed = Frame(7);
    ASSERT_EQ(fileBufPut(changed.data(), 2, 16), kFileOk);
    EXPECT_EQ(std::vector<uint16_t>(frame, frame + kSamples), Frame(7));

    struct Case {
        int32_t id;
        int16_t status;
    };
    for (const Case& c : {Case{3, kFileIdNotFound}, Case{9, kFileIdNotFound}}) {
        frame = reinterpret_cast<const uint16_t*>(&bytes);
        bytes = -1;
        EXPECT_EQ(fileBufPeek(c.id, &frame, &bytes), c.status) << c.id;
        EXPECT_EQ(frame, nullptr) << c.id;
        EXPECT_EQ(bytes, 0) << c.id;
    }
    EXPECT_EQ(fileBufPeek(1, nullptr, nullptr), kFileReadFailed);
    fileBufDiscard(1);
    EXPECT_EQ(fileBufPeek(1, &frame, nullptr), kFileIdNotFound);
    fileBufClose();
    EXPECT_EQ(fileBufPeek(2, &frame, nullptr), kFileNotOpened);
    EXPECT_EQ(frame, nullptr);
}

TEST_F(FrameStoreTest, SelfTestStoresAndReadsBackThroughMemoryAndDisk) {
    ksfile32::Store().SetMemorySlotLimit(6);
    EXPECT_EQ(ksfile32::RunSelfTest(spill_.c_str(), 64, 4, 16, 8, 48, 33), kFileOk);
    EXPECT_FALSE(ksfile32::Store().IsOpen());
    EXPECT_FALSE(std::filesystem::exists(spill_));
}

TEST_F(FrameStoreTest, SizeCountsFramesThatFitTheFileSystem) {
    const int16_t small[2] = {1023, 1};
    EXPECT_EQ(fileBufSize(spill_.c_str(), small, 10), 0);
    // Frames of 2,560 KB: the answer is the number the file system's free
    // space holds, at most the number asked for. The free space is taken
    // before and after, so that a change by another writer in between is
    // seen rather than guessed at.
    const int16_t frame[2] = {2560, 1024};
    const std::filesystem::path folder = std::filesystem::path(spill_).parent_path();
    auto fitting = [&](int16_t wanted) {
        return int16_t(std::min<uintmax_t>(uintmax_t(wanted), std::filesystem::space(folder).available / 1024 / 2560));
    };
    for (int16_t wanted : {int16_t(3), int16_t(1), int16_t(0)}) {
        const int16_t before = fitting(wanted);
        const int16_t n = fileBufSize(spill_.c_str(), frame, wanted);
        if (before != fitting(wanted)) continue;
        EXPECT_EQ(n, before) << wanted;
    }
    EXPECT_EQ(fileBufSetTraceback(1234), 1234);
}

// Working frames kept in memory slots: once every slot has held a frame,
// storing is a copy into memory the store already holds, with no page
// faulted in (an allocation per frame would fault the whole frame in).
TEST_F(FrameStoreTest, StoringIntoUsedSlotsFaultsNoPages) {
    const int16_t factors[2] = {2560, 1024};
    ksfile32::Store().SetMemorySlotLimit(8);
    ASSERT_EQ(fileBufOpen(spill_.c_str(), factors, 4), kFileOk);
    std::vector<uint16_t> frame(1280 * 1024);
    for (int32_t id = 1; id <= 4; ++id) {
        std::fill(frame.begin(), frame.end(), uint16_t(id));
        ASSERT_EQ(fileBufPut(frame.data(), id, 16), kFileOk);
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int32_t id = 5; id <= 24; ++id) {
        std::fill(frame.begin(), frame.end(), uint16_t(id));
        ASSERT_EQ(fileBufPut(frame.data(), id, 16), kFileOk);
    }
    getrusage(RUSAGE_SELF, &after);
    // One frame is 640 pages; twenty frames stored.
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 64);
    std::vector<uint16_t> back(frame.size());
    ASSERT_EQ(fileBufGet(back.data(), 21), kFileOk);
    EXPECT_EQ(back.front(), 21);
    EXPECT_EQ(back.back(), 21);
    EXPECT_EQ(fileBufGetDiskStartIndex(), 4) << "every slot in memory";
}

// Frames whose size is no multiple of the copy's 16 or 64 bytes, in slots
// that start anywhere within a line, read back exactly, and no neighbour is
// touched.
TEST_F(FrameStoreTest, FramesOfOddSizesReadBackExactly) {
    for (const int16_t rowBytes : {int16_t(202), int16_t(66), int16_t(14)}) {
        const int16_t factors[2] = {rowBytes, 3};
        const size_t samples = size_t(rowBytes) * 3 / 2;
        ksfile32::Store().SetMemorySlotLimit(8);
        ASSERT_EQ(fileBufOpen(spill_.c_str(), factors, 5), kFileOk);
        const auto frameOf = [&](int32_t id) {
            std::vector<uint16_t> f(samples);
            for (size_t i = 0; i < samples; ++i) f[i] = uint16_t(id * 1000 + int32_t(i) * 7);
            return f;
        };
        for (int32_t id = 1; id <= 7; ++id) {
            auto f = frameOf(id);
            ASSERT_EQ(fileBufPut(f.data(), id, 16), kFileOk);
        }
        for (int32_t id = 3; id <= 7; ++id) {
            std::vector<uint16_t> back(samples);
            ASSERT_EQ(fileBufGet(back.data(), id), kFileOk);
            EXPECT_EQ(back, frameOf(id)) << rowBytes << " bytes a row, frame " << id;
        }
        fileBufClose();
    }
}

// Once the first frame is stored, the memory slots after it up to the memory
// limit are mapped ahead of their frames by a helper, so the frames stored
// into them fault no pages on the storing thread; the slot past the limit
// spills, and every frame reads back.
TEST_F(FrameStoreTest, SlotsAfterTheFirstAreMappedAheadOfTheirFrames) {
    const int16_t factors[2] = {2560, 1024};
    ksfile32::Store().SetMemorySlotLimit(5);
    ASSERT_EQ(fileBufOpen(spill_.c_str(), factors, 16), kFileOk);
    std::vector<uint16_t> frame(1280 * 1024, uint16_t(1));
    ASSERT_EQ(fileBufPut(frame.data(), 1, 16), kFileOk);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ksfile32::Store().PrefaultedSlots() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ksfile32::Store().PrefaultedSlots(), 5) << "slots 1 to 5, none past the limit";
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (int32_t id = 2; id <= 6; ++id) {
        std::fill(frame.begin(), frame.end(), uint16_t(id));
        ASSERT_EQ(fileBufPut(frame.data(), id, 16), kFileOk);
    }
    getrusage(RUSAGE_THREAD, &after);
    // Five frames of 640 pages each. (The sanitizers map their own records of
    // the slots' memory at their first copy, which counts here too.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 64);
#endif
    std::fill(frame.begin(), frame.end(), uint16_t(7));
    ASSERT_EQ(fileBufPut(frame.data(), 7, 16), kFileOk);
    EXPECT_EQ(fileBufGetDiskStartIndex(), 6) << "the seventh frame spills";
    std::vector<uint16_t> back(frame.size());
    for (int32_t id = 1; id <= 7; ++id) {
        ASSERT_EQ(fileBufGet(back.data(), id), kFileOk) << id;
        EXPECT_EQ(back.front(), id);
        EXPECT_EQ(back.back(), id);
    }
}

// The helper keeps a fixed number of slots ahead of the newest frame in
// memory, so the memory taken grows with the frames kept; closed while it
// waits, the store stops it and opens again at once.
TEST_F(FrameStoreTest, TheHelperStaysAFewSlotsAheadOfTheFrames) {
    const int16_t factors[2] = {2560, 1024};
    ksfile32::Store().SetMemorySlotLimit(512);
    ASSERT_EQ(fileBufOpen(spill_.c_str(), factors, 1024), kFileOk);
    std::vector<uint16_t> frame(1280 * 1024, uint16_t(3));
    const auto reach = [](int slots) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ksfile32::Store().PrefaultedSlots() < slots && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ksfile32::Store().PrefaultedSlots();
    };
    constexpr int kLead = ksfile32::FrameStore::kPrefaultLead;
    ASSERT_EQ(fileBufPut(frame.data(), 1, 16), kFileOk);
    EXPECT_EQ(reach(kLead), kLead);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ksfile32::Store().PrefaultedSlots(), kLead) << "no further than its lead";
    ASSERT_EQ(fileBufPut(frame.data(), 2, 16), kFileOk);
    EXPECT_EQ(reach(kLead + 1), kLead + 1);
    ASSERT_EQ(fileBufClose(), kFileOk);
    Open(4);
    Put(1);
    std::vector<uint16_t> back(kSamples);
    ASSERT_EQ(fileBufGet(back.data(), 1), kFileOk);
    EXPECT_EQ(back, Frame(1));
}

}  // namespace

namespace {

// A link where the spill file belongs is not followed: the file it names
// keeps its bytes, and the store stays closed.
TEST(FrameStoreLinks, ALinkInTheSpillFilesPlaceIsRefused) {
    testfiles::TempDir dir;
    const std::string victim = dir.File("precious.txt");
    { std::ofstream(victim) << "keep me"; }
    const std::string spill = dir.File("SN000001.$$$");
    std::filesystem::create_symlink(victim, spill);
    const int16_t factors[2] = {8, 4};
    EXPECT_NE(fileBufOpen(spill.c_str(), factors, 4), kFileOk);
    fileBufClose();
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(spill)) << "the link is not the store's to delete";
}

}  // namespace
