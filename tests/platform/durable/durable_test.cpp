// Replacing a file whole: the old file survives every failure and a crash
// before the rename; the new one keeps the old one's permissions.
#include "durable.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
    // What the killed writer left is a temporary file that names it, never
    // the target; the sweep removes it, now that its maker is gone.
    size_t left = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string name = e.path().filename().string();
        if (name == "a.ini") continue;
        ++left;
        const auto owner = durable::TemporaryNameOwner(name);
        ASSERT_TRUE(owner) << name;
        EXPECT_EQ(owner->Pid, long(pid));
        EXPECT_EQ(owner->Host, durable::ThisHost());
    }
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(durable::SweepTemporaries(dir_.string(), std::chrono::seconds(0)), 1u);
    EXPECT_EQ(Entries(), 1u);
    EXPECT_TRUE(Get(file) == old);
}

TEST_F(DurableTest, TemporaryNamesAreShortAndTellTheirMaker) {
    // A target of the longest name a folder holds still has its temporary
    // file beside it.
    const std::string longest = Path(std::string(255, 'n'));
    ASSERT_EQ(durable::ReplaceFile(longest, "long"), 0);
    EXPECT_EQ(Get(longest), "long");
    EXPECT_EQ(Entries(), 1u);

    std::string path;
    const int fd = durable::MakeTemporary(dir_.string(), path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string name = fs::path(path).filename().string();
    EXPECT_LT(name.size(), 100u);
    EXPECT_EQ(name[0], '.');
    const auto owner = durable::TemporaryNameOwner(name);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->Pid, long(::getpid()));
    EXPECT_EQ(owner->Host, durable::ThisHost());

    struct Case {
        const char* Name;
        const char* Host;  // nullptr: not a temporary name
        long Pid;
    };
    const Case cases[] = {
        {".kstmp-bench-7-a1B2c3", "bench", 7},
        {".kstmp-lab-pc-2.local-123456-zzzzzz", "lab-pc-2.local", 123456},
        {".kstmp-h-1-abcdef", "h", 1},
        {".kstmp--1-abcdef", nullptr, 0},         // no host
        {".kstmp-h--abcdef", nullptr, 0},         // no process id
        {".kstmp-h-12x-abcdef", nullptr, 0},      // not a number
        {".kstmp-h-12-abcde", nullptr, 0},        // random part too short
        {".kstmp-h-12-abcdefg", nullptr, 0},      // too long
        {".kstmp-h-12-abc.ef", nullptr, 0},
        {".kstmp-h-12345678901-abcdef", nullptr, 0},
        {"kstmp-h-12-abcdef", nullptr, 0},        // not hidden: someone else's
        {".a.ini.XXXXXX", nullptr, 0},
        {"tmpsys.abcdef", nullptr, 0},
        {".kstmp-", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto o = durable::TemporaryNameOwner(c.Name);
        ASSERT_EQ(bool(o), c.Host != nullptr) << c.Name;
        if (!o) continue;
        EXPECT_EQ(o->Host, c.Host) << c.Name;
        EXPECT_EQ(o->Pid, c.Pid) << c.Name;
    }
}

TEST_F(DurableTest, TheSweepTakesOnlyWhatAGoneProcessOfThisHostLeft) {
    // The id of a process that has ended.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string host = durable::ThisHost();
    auto name = [](const std::string& h, long pid) { return ".kstmp-" + h + "-" + std::to_string(pid) + "-Ab12Cd"; };
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::create_directories(dir_ / "sub" / "deeper");
    fs::create_directories(dir_ / "elsewhere");
    struct Case {
        std::string Path;
        bool Old;
        bool Removed;
    };
    const std::vector<Case> cases = {
        {name(host, gone), true, true},
        {"sub/deeper/" + name(host, gone), true, true},       // in a subfolder
        {"sub/" + name(host, gone) + "x", true, false},       // not a temporary name
        {"sub/" + name(host, gone).substr(1), true, false},   // not hidden
        {"target.ini", true, false},
        {"fresh/" + name(host, gone), false, false},          // too young
        {"mine/" + name(host, ::getpid()), true, false},      // its maker runs
        {"other/" + name("another-host", gone), true, false}, // another host's
    };
    for (const Case& c : cases) {
        fs::create_directories((dir_ / c.Path).parent_path());
        Put(Path(c.Path), "partial");
        if (c.Old) fs::last_write_time(dir_ / c.Path, old);
    }
    // A link under a temporary name, and a folder reached through a link,
    // are never followed.
    Put(Path("elsewhere/" + name(host, gone)), "not below the swept folder");
    fs::last_write_time(dir_ / "elsewhere" / name(host, gone), old);
    fs::create_directories(dir_ / "swept");
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "swept" / "link");
    fs::create_symlink(dir_ / "target.ini", dir_ / "swept" / name(host, gone));

    EXPECT_EQ(durable::SweepTemporaries(Path("swept"), std::chrono::minutes(5)), 0u);
    EXPECT_TRUE(fs::exists(dir_ / "elsewhere" / name(host, gone)));
    EXPECT_TRUE(fs::is_symlink(dir_ / "swept" / name(host, gone)));

    // The whole folder: the two of the table and the one beside the link.
    EXPECT_EQ(durable::SweepTemporaries(dir_.string(), std::chrono::minutes(5)), 3u);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir_ / c.Path), !c.Removed) << c.Path;
    EXPECT_TRUE(fs::is_symlink(dir_ / "swept" / name(host, gone)));
    EXPECT_EQ(Get(Path("target.ini")), "partial");
    EXPECT_EQ(durable::SweepTemporaries(Path("no/such/folder"), std::chrono::minutes(5)), 0u);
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
