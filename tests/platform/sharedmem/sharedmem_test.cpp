/*
 * Runs named shared memory blocks and named mutexes through real processes, because sharing,
 * exclusion and clean-up after a death show only across a fork. A test creates the objects under
 * names of its own, forks a child that opens them again by name, and learns the outcome from the
 * child's exit code and from bytes left in the block. The later tests look up the names with
 * shm_open to see when the objects vanish. Where a lock might never return, an alarm kills the
 * waiting process, so a hang becomes a failure.
 */
#include "sharedmem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "imagedata/TestFiles.h"

namespace {

using sharedmem::MutexGuard;
using sharedmem::NamedMutex;
using sharedmem::SharedBlock;

// Runs body in a child process; returns its exit code (or 128 + signal).
template <typename F>
int InChild(F body) {
    // The child works on a copy of the parent's memory, so only its exit code and its writes to
    // shared mappings come back. It leaves through _exit, which skips the destructors of the
    // parent's frames; otherwise the copied Names would remove the objects the parent still uses.
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137, which cannot be mistaken for the small codes the
    // bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Removes the shared objects of a test, whatever happens in it.
struct Names {
    std::string mutex = testfiles::UniqueObjectName("KS_TestMutex");
    std::string block = testfiles::UniqueObjectName("KS_TestBlock");
    // Names is the first local in its tests and so the last destroyed: the handles are closed
    // before the names go, also when an ASSERT leaves early.
    ~Names() {
        sharedmem::Remove(mutex);
        sharedmem::Remove(block);
    }
};

TEST(SharedMemNames, SessionLocalNamesArePrivateToTheUser) {
    // The Local prefix is replaced by a user id suffix, while Global is dropped without one. A
    // slash inside the name becomes an underscore, and a name with nothing left after its prefix
    // gives an empty result.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Local\\KS_Mutex", "/KS_Mutex-1000"},
        {"Local\\KS_FileMapping", "/KS_FileMapping-1000"},
        {"Global\\Other", "/Other"},
        {"Plain", "/Plain"},
        {"/Already", "/Already"},
        {"Local\\a/b", "/a_b-1000"},
        {"Local\\", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sharedmem::PosixName(c.in, 1000), c.out) << c.in;
    EXPECT_EQ(sharedmem::PosixName("Local\\KS_Mutex", 1001), "/KS_Mutex-1001");
    EXPECT_EQ(sharedmem::PosixName("Local\\KS_Mutex"), "/KS_Mutex-" + std::to_string(geteuid()));
}

TEST(SharedBlockTest, CreatedZeroFilledAndSeenByASecondMapping) {
    Names n;
    auto a = SharedBlock::Create(n.block, 4096);
    ASSERT_TRUE(a);
    const auto* bytes = static_cast<const uint8_t*>(a->Data());
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // Six bytes take in the terminating zero, which the string comparisons below rely on.
    std::memcpy(a->Data(), "frame", 6);

    auto b = SharedBlock::Open(n.block, 4096);
    ASSERT_TRUE(b);
    EXPECT_STREQ(static_cast<const char*>(b->Data()), "frame");
    // Creating again opens the same block rather than a new one.
    auto c = SharedBlock::Create(n.block, 4096);
    ASSERT_TRUE(c);
    EXPECT_STREQ(static_cast<const char*>(c->Data()), "frame");
}

TEST(SharedBlockTest, OpenFailsForMissingOrRemovedOrTooSmallBlocks) {
    Names n;
    EXPECT_FALSE(SharedBlock::Open(n.block, 16));
    EXPECT_FALSE(NamedMutex::Open(n.mutex));
    { auto a = SharedBlock::Create(n.block, 16); ASSERT_TRUE(a); }
    EXPECT_TRUE(sharedmem::Remove(n.block));
    EXPECT_FALSE(SharedBlock::Open(n.block, 16));
    EXPECT_TRUE(sharedmem::Remove(n.block));  // already gone counts as removed
    // An empty name and a size of zero are both refused.
    EXPECT_FALSE(SharedBlock::Create("", 16));
    EXPECT_FALSE(SharedBlock::Create(n.block, 0));
}

TEST(NamedMutexTest, ASecondProcessSeesTheBlockUnderTheMutex) {
    Names n;
    auto mutex = NamedMutex::Create(n.mutex);
    auto block = SharedBlock::Create(n.block, 64);
    ASSERT_TRUE(mutex && block);
    std::memcpy(block->Data(), "parent", 7);

    // A failed EXPECT in the child would not count in the parent, so each step has its own code: 2
    // for opening, 3 for locking, 4 for the contents.
    const int rc = InChild([&] {
        auto m = NamedMutex::Open(n.mutex);
        auto b = SharedBlock::Open(n.block, 64);
        if (!m || !b) return 2;
        MutexGuard g(*m);
        if (!g.Held()) return 3;
        if (std::strcmp(static_cast<const char*>(b->Data()), "parent") != 0) return 4;
        std::memcpy(b->Data(), "child", 6);
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(static_cast<const char*>(block->Data()), "child");
}

TEST(NamedMutexTest, ExcludesAnotherProcessWhileHeld) {
    Names n;
    auto mutex = NamedMutex::Create(n.mutex);
    auto block = SharedBlock::Create(n.block, 64);
    ASSERT_TRUE(mutex && block);
    // Another process writes this int, so volatile makes both checks below read the memory again.
    auto* flag = static_cast<volatile int*>(block->Data());

    // Locked before the fork, so the child cannot get in first.
    ASSERT_TRUE(mutex->Lock());
    const pid_t pid = fork();
    if (pid == 0) {
        // If Lock never returned, the alarm would kill the child, and WIFEXITED below would fail
        // instead of waitpid blocking for good.
        alarm(20);
        auto m = NamedMutex::Open(n.mutex);
        auto b = SharedBlock::Open(n.block, 64);
        if (!m || !b) _exit(2);
        if (!m->Lock()) _exit(3);
        *static_cast<volatile int*>(b->Data()) = 1;
        m->Unlock();
        _exit(0);
    }
    // However long the child had, it must not have got in.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(*flag, 0);
    mutex->Unlock();
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(*flag, 1);
}

TEST(NamedMutexTest, ADeadOwnerDoesNotBlockTheNextLock) {
    Names n;
    auto mutex = NamedMutex::Create(n.mutex);
    ASSERT_TRUE(mutex);
    const int rc = InChild([&] {
        auto m = NamedMutex::Open(n.mutex);
        if (!m || !m->Lock()) return 2;
        // A plain return would destroy m first and close it in good order.
        _exit(0);  // dies holding the mutex, its mapping still in place
        return 0;
    });
    ASSERT_EQ(rc, 0);
    alarm(20);  // a hang here ends the test program instead of the suite's time
    EXPECT_TRUE(mutex->Lock());
    mutex->Unlock();
    // A second round shows that taking over from the dead owner left a mutex that still works
    // after an unlock.
    EXPECT_TRUE(mutex->Lock());
    mutex->Unlock();
    alarm(0);
}

// Opens without O_CREAT, so looking for a name never creates it.
bool Exists(const std::string& name) {
    const int fd = shm_open(sharedmem::PosixName(name).c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

TEST(SharedObjectLife, TheLastProcessToCloseRemovesThem) {
    Names n;
    auto mutex = NamedMutex::Create(n.mutex);
    auto block = SharedBlock::Create(n.block, 64);
    ASSERT_TRUE(mutex && block);
    // A child that opens both and closes them again leaves them to us.
    EXPECT_EQ(InChild([&] {
                  auto m = NamedMutex::Open(n.mutex);
                  auto b = SharedBlock::Open(n.block, 64);
                  return m && b ? 0 : 2;
              }),
              0);
    EXPECT_TRUE(Exists(n.mutex) && Exists(n.block));
    // A forked child that drops the copies it inherited removes nothing.
    EXPECT_EQ(InChild([&] {
                  // Reset by hand, because the _exit in InChild would skip the destructors of
                  // these copies.
                  mutex.reset();
                  block.reset();
                  return 0;
              }),
              0);
    ASSERT_TRUE(Exists(n.mutex) && Exists(n.block));
    auto second = SharedBlock::Open(n.block, 64);
    ASSERT_TRUE(second);
    // Two handles in one process count separately, so the name has to outlive the first.
    block.reset();
    EXPECT_TRUE(Exists(n.block)) << "still open through the second mapping";
    second.reset();
    mutex.reset();
    EXPECT_FALSE(Exists(n.block));
    EXPECT_FALSE(Exists(n.mutex));
}

TEST(SharedObjectLife, ObjectsOfAKilledRunAreMadeAfresh) {
    Names n;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Created after the fork, so the child is the only process that ever had them open.
        auto m = NamedMutex::Create(n.mutex);
        auto b = SharedBlock::Create(n.block, 64);
        if (!m || !b || !m->Lock()) _exit(2);
        std::memcpy(b->Data(), "stale", 6);
        raise(SIGKILL);  // dies holding the mutex, nothing closed
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(Exists(n.mutex) && Exists(n.block)) << "left behind";

    // Set before Create, so that a hang there is caught as well as one in Lock.
    alarm(20);
    auto mutex = NamedMutex::Create(n.mutex);
    auto block = SharedBlock::Create(n.block, 64);
    ASSERT_TRUE(mutex && block);
    // The dead run left an 's' in this byte, so zero means the block was cleared and not just
    // reopened.
    EXPECT_EQ(static_cast<const char*>(block->Data())[0], 0) << "cleared";
    EXPECT_TRUE(mutex->Lock());
    mutex->Unlock();
    alarm(0);
    mutex.reset();
    block.reset();
    EXPECT_FALSE(Exists(n.mutex) || Exists(n.block));
}

}  // namespace
