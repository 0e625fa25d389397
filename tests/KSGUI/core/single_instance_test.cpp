/*
 * Checks SingleInstance across real processes. The fixture gives each test a fresh temporary
 * folder; forked children call AnotherInstanceRunning on it, send their answer back through a pipe
 * and then sit idle until killed. The test process asks the same question itself, so TearDown
 * calls Release before it ends the children and deletes the folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/SingleInstance.h"

namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/ks-instance-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder_ = tmpl;
    }
    void TearDown() override {
        SingleInstance::Release();
        for (pid_t p : children_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        fs::remove_all(folder_);
    }
    // A process that registers on the folder and then waits; returns what it
    // saw of other instances.
    bool StartInstance(pid_t& pid) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid = fork();
        if (pid == 0) {
            char seen = SingleInstance::AnotherInstanceRunning(folder_) ? 1 : 0;
            (void)!write(ready[1], &seen, 1);
            pause();
            _exit(0);
        }
        children_.push_back(pid);
        char seen = 0;
        // The read blocks until the child has made its call, so callers can count on the child
        // being registered once StartInstance returns.
        EXPECT_EQ(read(ready[0], &seen, 1), 1);
        close(ready[0]);
        close(ready[1]);
        return seen != 0;
    }
    std::string folder_;
    std::vector<pid_t> children_;
};

TEST_F(SingleInstanceTest, FirstInstanceIsAloneAndTheNextSeesIt) {
    pid_t first;
    EXPECT_FALSE(StartInstance(first));
    EXPECT_TRUE(SingleInstance::AnotherInstanceRunning(folder_));
    EXPECT_TRUE(fs::exists(folder_ + "/" + SingleInstance::kLockFileName));
}

TEST_F(SingleInstanceTest, EveryRunningInstanceCountsWhateverItsOwnMode) {
    // The first ends; the second, started while the first ran, still holds.
    pid_t first, second;
    EXPECT_FALSE(StartInstance(first));
    EXPECT_TRUE(StartInstance(second));
    kill(first, SIGKILL);
    // kill can return before the process is gone; waiting for its exit makes sure that only the
    // second instance is left for the check below.
    waitpid(first, nullptr, 0);
    EXPECT_TRUE(SingleInstance::AnotherInstanceRunning(folder_));
}

TEST_F(SingleInstanceTest, ACrashedInstanceNeverBlocksTheNext) {
    pid_t first;
    EXPECT_FALSE(StartInstance(first));
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    EXPECT_FALSE(SingleInstance::AnotherInstanceRunning(folder_));
}

TEST_F(SingleInstanceTest, AFolderWithoutRoomForTheLockCountsAsAlone) {
    EXPECT_FALSE(SingleInstance::AnotherInstanceRunning(folder_ + "/missing"));
}

}  // namespace
