#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ksfile32/FrameStore.h"
#include "ksfile32/SharedFrameMapping.h"
#include "imagedata/TestFiles.h"
#include "ksfile32.h"
#include "sharedmem.h"

namespace {

// The store publishing into a mapping under names of this test alone.
class SharedFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ksfile32::Store().SetMemorySlotLimit(512);
        ksfile32::Mapping().Attach(mutexName_, mappingName_);
        ASSERT_TRUE(ksfile32::Mapping().Exists());
        reader_ = sharedmem::SharedBlock::Open(mappingName_, kSharedFrameBytes);
        ASSERT_TRUE(reader_);
    }
    void TearDown() override {
        fileBufClose();
        reader_.reset();
        ksfile32::Mapping().Detach();
        ksfile32::Store().SetMemorySlotLimit(0);
        sharedmem::Remove(mutexName_);
        sharedmem::Remove(mappingName_);
    }
    SharedFrameHead Head() const {
        SharedFrameHead h;
        std::memcpy(&h, reader_->Data(), sizeof(h));
        return h;
    }
    const uint8_t* Block() const { return static_cast<const uint8_t*>(reader_->Data()); }

    static std::vector<uint16_t> Frame(size_t samples, uint16_t seed) {
        std::vector<uint16_t> f(samples);
        for (size_t i = 0; i < samples; ++i) f[i] = uint16_t(seed + i * 3);
        return f;
    }

    std::string mutexName_ = testfiles::UniqueObjectName("KS_Mutex");
    std::string mappingName_ = testfiles::UniqueObjectName("KS_FileMapping");
    std::unique_ptr<sharedmem::SharedBlock> reader_;
    testfiles::TempDir dir_;
    std::string spill_ = dir_.File("spill.$$$");
};

TEST_F(SharedFrameTest, TheBlockStartsWithSlotAndIdOfTheNewestMemoryFrame) {
    const int16_t factors[2] = {2560, 1024};
    ASSERT_EQ(fileBufOpen(spill_.c_str(), factors, 4), kFileOk);
    auto a = Frame(kWorkFrameSamples, 11);
    auto b = Frame(kWorkFrameSamples, 500);
    ASSERT_EQ(fileBufPut(a.data(), 41, 16), kFileOk);
    ASSERT_EQ(fileBufPut(b.data(), 42, 16), kFileOk);
    EXPECT_EQ(Head().SlotPlusOne, 2);
    EXPECT_EQ(Head().FrameId, 42);
    const size_t bytes = kWorkFrameSamples * 2;
    EXPECT_EQ(std::memcmp(Block() + 8, reinterpret_cast<const uint8_t*>(b.data()) + 8, bytes - 8), 0);

    // A frame that goes to the spill file is not published.
    fileBufSetDiskStartIndex(0);
    auto c = Frame(kWorkFrameSamples, 900);
    ASSERT_EQ(fileBufPut(c.data(), 43, 16), kFileOk);
    EXPECT_EQ(Head().FrameId, 42);
}

TEST_F(SharedFrameTest, AFrameLargerThanTheBlockIsNotPublished) {
    const int16_t small[2] = {64, 2};
    ASSERT_EQ(fileBufOpen(spill_.c_str(), small, 4), kFileOk);
    auto a = Frame(64, 3);
    ASSERT_EQ(fileBufPut(a.data(), 7, 16), kFileOk);
    ASSERT_EQ(Head().FrameId, 7);

    const int16_t big[2] = {2048, 1501};  // 3,074,048 bytes
    ASSERT_EQ(fileBufOpen(spill_.c_str(), big, 2), kFileOk);
    auto f = Frame(2048 * 1501 / 2, 1);
    ASSERT_EQ(fileBufPut(f.data(), 8, 16), kFileOk);
    // The block keeps the previous frame whole; the store still has the new one.
    EXPECT_EQ(Head().FrameId, 7);
    EXPECT_EQ(Head().SlotPlusOne, 1);
    EXPECT_EQ(std::memcmp(Block() + 8, reinterpret_cast<const uint8_t*>(a.data()) + 8, 128 - 8), 0);
    std::vector<uint16_t> back(f.size());
    ASSERT_EQ(fileBufGet(back.data(), 8), kFileOk);
    EXPECT_EQ(back, f);
}

TEST_F(SharedFrameTest, ASecondProcessReadsTheNewestFrameAndItsId) {
    const int16_t factors[2] = {2560, 1024};
    ASSERT_EQ(fileBufOpen(spill_.c_str(), factors, 8), kFileOk);
    for (int32_t id = 100; id < 103; ++id) {
        auto f = Frame(kWorkFrameSamples, uint16_t(id));
        ASSERT_EQ(fileBufPut(f.data(), id, 16), kFileOk);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // A peer of its own: opens the objects by name and takes the mutex.
        auto m = sharedmem::NamedMutex::Open(mutexName_);
        auto b = sharedmem::SharedBlock::Open(mappingName_, kSharedFrameBytes);
        if (!m || !b) _exit(2);
        sharedmem::MutexGuard g(*m);
        SharedFrameHead h;
        std::memcpy(&h, b->Data(), sizeof(h));
        if (h.FrameId != 102 || h.SlotPlusOne != 3) _exit(3);
        const auto expect = Frame(kWorkFrameSamples, 102);
        if (std::memcmp(static_cast<const uint8_t*>(b->Data()) + 8, reinterpret_cast<const uint8_t*>(expect.data()) + 8,
                        kWorkFrameSamples * 2 - 8) != 0)
            _exit(4);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SharedFrameTest, APeerThatDiedHoldingTheMutexDoesNotHangTheStore) {
    const int16_t factors[2] = {64, 2};
    ASSERT_EQ(fileBufOpen(spill_.c_str(), factors, 4), kFileOk);
    const pid_t pid = fork();
    if (pid == 0) {
        auto m = sharedmem::NamedMutex::Open(mutexName_);
        if (!m || !m->Lock()) _exit(2);
        _exit(0);  // dies holding it
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    alarm(20);  // a hang ends the program rather than waiting for the suite's limit
    auto f = Frame(64, 5);
    EXPECT_EQ(fileBufPut(f.data(), 77, 16), kFileOk);
    alarm(0);
    EXPECT_EQ(Head().FrameId, 77);
}

// Two instances of the program under two users: each publishes into the
// block of its own user. One is killed in the middle of publishing (holding
// the mutex); the other goes on, and the next instance of the killed one's
// user starts and publishes over what was left.
TEST(SharedFramePerUser, EachUserPublishesToItsOwnBlockAndAKilledInstanceBlocksNothing) {
    const std::string stem = testfiles::UniqueObjectName("KS");
    auto names = [&](uid_t user) {
        return std::pair{sharedmem::PosixName(stem + "_Mutex", user), sharedmem::PosixName(stem + "_FileMapping", user)};
    };
    // Plain names (not bindings) for the lambdas below to capture.
    const std::string mutexA = names(4000001).first, blockA = names(4000001).second;
    const std::string mutexB = names(4000002).first, blockB = names(4000002).second;
    ASSERT_NE(mutexA, mutexB);
    ASSERT_NE(blockA, blockB);
    testfiles::TempDir dir;
    const int16_t factors[2] = {64, 2};
    auto frameId = [](const std::string& block) -> int32_t {
        auto b = sharedmem::SharedBlock::Open(block, kSharedFrameBytes);
        if (!b) return -1;
        SharedFrameHead h;
        std::memcpy(&h, b->Data(), sizeof(h));
        return h.FrameId;
    };
    // An instance of user A in a child: publishes id, then (hang) holds the
    // mutex until it is killed.
    auto startA = [&](int32_t id, bool hang, int ready) {
        alarm(20);
        ksfile32::Mapping().Attach(mutexA, blockA);
        if (!ksfile32::Mapping().Exists()) _exit(2);
        if (fileBufOpen(dir.File("a.$$$").c_str(), factors, 4) != kFileOk) _exit(3);
        std::vector<uint16_t> f(64, 1);
        if (fileBufPut(f.data(), id, 16) != kFileOk) _exit(4);
        if (!hang) {
            const bool published = frameId(blockA) == id;
            fileBufClose();
            ksfile32::Mapping().Detach();
            _exit(published ? 0 : 5);
        }
        auto m = sharedmem::NamedMutex::Open(mutexA);
        if (!m || !m->Lock()) _exit(6);
        const char c = 'r';
        if (write(ready, &c, 1) != 1) _exit(7);
        for (;;) pause();
    };

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t a = fork();
    ASSERT_GE(a, 0);
    if (a == 0) startA(101, true, pipeFds[1]);
    close(pipeFds[1]);
    char c = 0;
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1) << "instance A did not start";
    close(pipeFds[0]);

    // Instance B, this process.
    ksfile32::Store().SetMemorySlotLimit(512);
    ksfile32::Mapping().Attach(mutexB, blockB);
    ASSERT_TRUE(ksfile32::Mapping().Exists());
    ASSERT_EQ(fileBufOpen(dir.File("b.$$$").c_str(), factors, 4), kFileOk);
    std::vector<uint16_t> f(64, 2);
    ASSERT_EQ(fileBufPut(f.data(), 202, 16), kFileOk);
    EXPECT_EQ(frameId(blockB), 202);
    EXPECT_EQ(frameId(blockA), 101);

    kill(a, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(a, &status, 0), a);
    ASSERT_TRUE(WIFSIGNALED(status));

    alarm(20);
    ASSERT_EQ(fileBufPut(f.data(), 203, 16), kFileOk);
    EXPECT_EQ(frameId(blockB), 203);
    alarm(0);

    // The next start of user A's instance succeeds and publishes.
    const pid_t next = fork();
    ASSERT_GE(next, 0);
    if (next == 0) startA(301, false, -1);
    ASSERT_EQ(waitpid(next, &status, 0), next);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The last instance to close removes its user's objects.
    fileBufClose();
    ksfile32::Mapping().Detach();
    ksfile32::Store().SetMemorySlotLimit(0);
    for (const std::string& name : {mutexA, blockA, mutexB, blockB}) {
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        EXPECT_LT(fd, 0) << name;
        if (fd >= 0) close(fd);
    }
}

}  // namespace
