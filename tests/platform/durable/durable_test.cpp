// Replacing a file whole: the old file survives every failure and a crash
// before the rename; the new one keeps the old one's permissions.
#include "durable.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class DurableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ks_durable_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        durable::SetBeforeRenameHook(nullptr);
        fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string Get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    size_t Entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path dir_;
};

TEST_F(DurableTest, ReplacesWholeAndKeepsThePermissions) {
    const std::string file = Path("settings.ini");
    Put(file, "old");
    ::chmod(file.c_str(), 0640);
    ASSERT_EQ(durable::ReplaceFile(file, "new contents"), 0);
    EXPECT_EQ(Get(file), "new contents");
    EXPECT_EQ(Mode(file), 0640u);
    EXPECT_EQ(Entries(), 1u);

    // A new file gets what a created file would get; a named mode wins.
    const mode_t mask = ::umask(027);
    EXPECT_EQ(durable::ReplaceFile(Path("fresh"), ""), 0);
    ::umask(mask);
    EXPECT_EQ(Mode(Path("fresh")), 0640u);
    EXPECT_EQ(Get(Path("fresh")), "");
    EXPECT_EQ(durable::ReplaceFile(file, "x", 0600), 0);
    EXPECT_EQ(Mode(file), 0600u);
}

TEST_F(DurableTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    const std::string file = Path("a.ini");
    Put(file, "old");
    EXPECT_EQ(durable::ReplaceFile(Path("no/such/folder/a.ini"), "x"), ENOENT);
    EXPECT_NE(durable::ReplaceFile(Path(""), "x"), 0);
    fs::create_directory(Path("folder"));
    EXPECT_EQ(durable::ReplaceFile(Path("folder"), "x"), EISDIR);
    EXPECT_TRUE(fs::is_directory(Path("folder")));

    // The write is complete and on disk, then the rename fails.
    durable::SetBeforeRenameHook([](const std::string&) { return EIO; });
    EXPECT_EQ(durable::ReplaceFile(file, "new"), EIO);
    EXPECT_EQ(Get(file), "old");
    EXPECT_EQ(Entries(), 2u);  // the file and the folder
}

TEST_F(DurableTest, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
    const std::string file = Path("a.ini");
    const std::string old(100000, 'o');
    Put(file, old);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        durable::SetBeforeRenameHook([](const std::string&) {
            ::raise(SIGKILL);
            return 0;
        });
        durable::ReplaceFile(file, std::string(200000, 'n'));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(Get(file) == old);
    // What the killed writer left is a hidden temporary file, never the target.
    for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string name = e.path().filename().string();
        if (name != "a.ini") {
            EXPECT_EQ(name.rfind(".a.ini.", 0), 0u) << name;
        }
    }
}

TEST_F(DurableTest, FilledByPathAndCommittedOnlyIfMissing) {
    const std::string file = Path("map");
    {
        durable::Replacement r(file);
        ASSERT_EQ(r.Error(), 0);
        Put(r.TempPath(), "first");
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(r.CommitIfMissing(), 0);
    }
    EXPECT_EQ(Get(file), "first");
    {
        durable::Replacement r(file);
        Put(r.TempPath(), "second");
        EXPECT_EQ(r.CommitIfMissing(), EEXIST);
    }
    EXPECT_EQ(Get(file), "first");
    {
        // Not committed: the temporary file goes with the object.
        durable::Replacement r(file);
        Put(r.TempPath(), "third");
    }
    EXPECT_EQ(Get(file), "first");
    EXPECT_EQ(Entries(), 1u);
    {
        durable::Replacement r(file);
        Put(r.TempPath(), "fourth");
        EXPECT_EQ(r.Commit(), 0);
        EXPECT_EQ(r.Commit(), EALREADY);
    }
    EXPECT_EQ(Get(file), "fourth");
    EXPECT_EQ(Entries(), 1u);
}

}  // namespace
