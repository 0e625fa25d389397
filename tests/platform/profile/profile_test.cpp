// Settings files: reads with the classic profile-string rules, writes that
// leave every unrelated byte alone and never leave a half-written file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "durable.h"
#include "profile.h"

namespace fs = std::filesystem;

namespace {

// Runs profile's reads, writes, deletes and listings on real files and compares the results, often
// as whole file contents byte for byte. The fixture gives each test a fresh directory, so a test
// can also compare the directory's entries and notice a leftover temporary file. Put and Get go
// around the profile code, which lets a test lay down exact bytes and see exactly what a call
// left. Later tests add a file size limit, a hook before the rename, threads and forked processes,
// to check that an update is either complete or absent and that none gets lost.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ks_profile_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and tmpl holds the real name only after this call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    // A file that cannot be opened comes back as an empty string, so the caller's comparison fails
    // and not this helper.
    static std::string Get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // Directory iteration has no promised order; sorting makes the result comparable with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// Gain appears twice in the first Camera section and once more in a second one, so 12 must win
// over both 13 and 99. CR LF and LF ends are mixed, and the last line has no end at all.
const char* const kSample =
    "; heading comment\r\n"
    "orphan=before any section\r\n"
    "[Camera]\r\n"
    "  Gain = 12  \r\n"
    " gain=13\r\n"
    "Name=  two words  \r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    ";Hidden=1\r\n"
    "#Hidden2=1\r\n"
    "[ Misc ] trailing text\n"
    "Key=misc\n"
    "\r\n"
    "[camera]\r\n"
    "Gain=99\r\n"
    "Other=second\r\n"
    "[Last]\r\n"
    "Tail=end";

TEST_F(ProfileTest, ReadsFollowTheProfileRules) {
    const std::string file = Path("sample.ini");
    Put(file, kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    } cases[] = {
        {"Camera", "Gain", "d", "12"},          // values trimmed
        {"CAMERA", "GAIN", "d", "12"},          // case-insensitive, first key wins
        {" Camera ", " Gain ", "d", "12"},      // names trimmed
        {"Camera", "Name", "d", "two words"},   // inner blanks kept
        {"Camera", "Empty", "d", ""},           // present but empty is not missing
        {"Camera", "NoEquals", "d", "d"},       // not a key line
        {"Camera", ";Hidden", "d", "d"},        // comments are not keys
        {"Camera", "#Hidden2", "d", "d"},
        {"Camera", "Other", "d", "d"},          // only the first section of a name counts
        {"misc", "key", "d", "misc"},           // LF ends, text after "]" ignored
        {"Last", "Tail", "d", "end"},           // last line without a line end
        {"", "orphan", "d", "d"},               // lines before the first section
        {"Nowhere", "Key", "d", "d"},
        {"Camera", "Missing", "dflt  ", "dflt"},  // trailing blanks of the default go
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // No value in the sample is "d", so getting it back proves that the lookup fell through to
        // the default.
        EXPECT_EQ(profile::GetString(file, c.section, c.key, c.def), c.expected);
    }
    EXPECT_EQ(profile::GetString(Path("absent.ini"), "Camera", "Gain", "none"), "none");
    // A folder given as the file acts like a missing file: the default comes back.
    EXPECT_EQ(profile::GetString(dir_.string(), "Camera", "Gain", "dir"), "dir");
}

TEST_F(ProfileTest, ByteOrderMarkBeforeFirstSection) {
    const std::string file = Path("bom.ini");
    // If the three mark bytes counted as part of the first line, that line would not start with
    // "[" and Top would not be found.
    Put(file, "\xEF\xBB\xBF[Top]\r\nA=1\r\n");
    EXPECT_EQ(profile::GetString(file, "Top", "A", "x"), "1");
    ASSERT_TRUE(profile::WriteString(file, "Top", "B", "2"));
    // The write has to find the same section behind the mark; otherwise a second [Top] would be
    // added at the end.
    EXPECT_EQ(Get(file), "\xEF\xBB\xBF[Top]\r\nA=1\r\nB=2\r\n");
}

TEST_F(ProfileTest, ReadsAreCutToTheBuffer) {
    const std::string file = Path("cut.ini");
    Put(file, "[S]\r\nk=abcdefgh\r\nlong=" + std::string(200, 'x') + "\r\n");
    char buf[16];
    // The filler makes it visible which bytes a call wrote and where it put the terminator.
    std::memset(buf, '#', sizeof buf);
    // A size of 5 leaves room for four characters and the NUL; the result counts the characters
    // only.
    EXPECT_EQ(profile::GetString(file, "S", "k", "", buf, 5), 4u);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(profile::GetString(file, "S", "k", "", buf, 1), 0u);
    EXPECT_STREQ(buf, "");
    buf[0] = '#';
    // With size 0 there is no room even for the terminator, so the buffer must stay untouched.
    EXPECT_EQ(profile::GetString(file, "S", "k", "", buf, 0), 0u);
    EXPECT_EQ(buf[0], '#');
    // The default is cut by the same rule as a stored value: 8 bytes hold "default" and the NUL.
    EXPECT_EQ(profile::GetString(file, "S", "nokey", "defaulttext", buf, 8), 7u);
    EXPECT_STREQ(buf, "default");
    // Without a size the string form cuts as a 128-byte buffer would, so 127 of the 200 characters
    // remain; a size of 30 leaves 29.
    EXPECT_EQ(profile::GetString(file, "S", "long", ""), std::string(127, 'x'));
    EXPECT_EQ(profile::GetString(file, "S", "long", "", 30), std::string(29, 'x'));
}

TEST_F(ProfileTest, IntegerReads) {
    const std::string file = Path("int.ini");
    Put(file,
        "[N]\r\na=42\r\nb=-7\r\nc=+5\r\nd=12abc\r\ne=abc\r\nf=\r\ng=99999999999\r\nh=-99999999999\r\n"
        "i=2147483647\r\nj=-2147483648\r\nk=0x10\r\nl= 8 \r\nm=- 3\r\n");
    struct Case {
        const char* key;
        int32_t expected;
    } cases[] = {
        {"a", 42}, {"b", -7}, {"c", 5}, {"d", 12}, {"e", 0}, {"f", -1}, {"g", INT32_MAX}, {"h", INT32_MIN},
        {"i", INT32_MAX}, {"j", INT32_MIN}, {"k", 0}, {"l", 8}, {"m", 0}, {"missing", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Parsing takes an optional sign and the leading digits: "12abc" gives 12, "0x10" stops at
        // the x and gives 0, and "- 3" gives 0 because a blank follows the sign. Text without
        // digits is 0, while an empty value or a missing key gives the default -1. Values beyond
        // 32 bits stop at the nearest limit.
        EXPECT_EQ(profile::GetInt(file, "N", c.key, -1), c.expected);
    }
    EXPECT_EQ(profile::GetInt(Path("absent.ini"), "N", "a", 77), 77);
}

TEST_F(ProfileTest, WritesKeepEveryOtherByte) {
    struct Case {
        const char* name;
        std::string before;
        const char *section, *key, *value;
        // The whole file is expected, so an unrelated change shows too. In the first case "  Gain
        // = 12  " turns into "  Gain=5": indentation and the stored spelling stay, the blanks
        // around "=" and at the end go, and the new line ends in CR LF even between LF lines.
        std::string after;
    } cases[] = {
        {"replace keeps indentation, other lines and their LF ends",
         "; top\n[A]\n  Gain = 12  \nx=1\n\n[B]\ny=2\n", "a", "GAIN", "5",
         "; top\n[A]\n  Gain=5\r\nx=1\n\n[B]\ny=2\n"},
        {"new key goes after the section's last key, before blank lines and comments",
         "[A]\r\nx=1\r\n; about x\r\ny=2\r\n\r\n; about B\r\n[B]\r\nz=3\r\n", "A", "New", "v",
         "[A]\r\nx=1\r\n; about x\r\ny=2\r\nNew=v\r\n\r\n; about B\r\n[B]\r\nz=3\r\n"},
        {"new key in a section without keys", "[A]\r\n; nothing\r\n[B]\r\n", "A", "k", "v",
         "[A]\r\nk=v\r\n; nothing\r\n[B]\r\n"},
        {"new section at the end, set apart by an empty line", "[A]\r\nx=1\r\n", "B", "k", "v",
         "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
        {"no doubled empty line", "# heading\r\n\r\n", "B", "k", "v", "# heading\r\n\r\n[B]\r\nk=v\r\n"},
        {"file without a final line end", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"replace on a last line without a line end", "[A]\r\nx=1", "A", "x", "3", "[A]\r\nx=3\r\n"},
        {"a last line that stops at its CR keeps its value", "[A]\r\nx=1\r", "A", "y", "2",
         "[A]\r\nx=1\r\ny=2\r\n"},
        {"and so does a new section after it", "[A]\r\nx=1\r", "B", "y", "2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"only the first same-named section is written", "[A]\r\nx=1\r\n[a]\r\nx=2\r\n", "A", "x", "9",
         "[A]\r\nx=9\r\n[a]\r\nx=2\r\n"},
        {"empty value", "[A]\r\nx=1\r\n", "A", "x", "", "[A]\r\nx=\r\n"},
        {"a key before the first section is not the section's key", "x=0\r\n[A]\r\n", "A", "x", "1",
         "x=0\r\n[A]\r\nx=1\r\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("w" + std::to_string(n++) + ".ini");
        Put(file, c.before);
        ASSERT_TRUE(profile::WriteString(file, c.section, c.key, c.value));
        EXPECT_EQ(Get(file), c.after);
        // "missing" as the default keeps an empty value apart from an absent key: after writing
        // "", the read must give "".
        EXPECT_EQ(profile::GetString(file, c.section, c.key, "missing"), c.value);
        // Here the old last line stopped at a bare CR. That CR must become part of the line end
        // and not of the value, so x still reads as "1".
        if (c.before.ends_with("x=1\r")) {
            EXPECT_EQ(profile::GetString(file, "A", "x", ""), "1");
        }
    }
}

TEST_F(ProfileTest, WriteCreatesTheFileButNotItsFolder) {
    const std::string file = Path("new.ini");
    ASSERT_TRUE(profile::WriteString(file, "Sec", "Key", "value"));
    // The first section of a new file gets no empty line before it, unlike [Other] below, which
    // follows existing text.
    EXPECT_EQ(Get(file), "[Sec]\r\nKey=value\r\n");
    ASSERT_TRUE(profile::WriteString(file, "Sec", "Key2", "v2"));
    ASSERT_TRUE(profile::WriteString(file, "Other", "k", "1"));
    EXPECT_EQ(Get(file), "[Sec]\r\nKey=value\r\nKey2=v2\r\n\r\n[Other]\r\nk=1\r\n");

    EXPECT_FALSE(profile::WriteString(Path("no/such/folder.ini"), "S", "k", "v"));
    // Not even the first missing folder of the path may be created by the failed write.
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(ProfileTest, DeleteKeyAndSection) {
    const std::string file = Path("del.ini");
    const std::string before =
        "; c\r\n[A]\r\nx=1\r\nKeep=2\n X = 3\r\n\r\n[B]\r\ny=1\r\n; about C\r\n[C]\r\nz=1\r\n[a]\r\nx=4\r\n";
    Put(file, before);
    // Both "x=1" and " X = 3" leave the first A section. Were only the first match removed, the
    // later one would surface and the key would read as 3. The [a] section at the end keeps its x.
    ASSERT_TRUE(profile::DeleteKey(file, "a", "X"));
    EXPECT_EQ(Get(file), "; c\r\n[A]\r\nKeep=2\n\r\n[B]\r\ny=1\r\n; about C\r\n[C]\r\nz=1\r\n[a]\r\nx=4\r\n");
    // The duplicate section is never read, so the key now reads as missing.
    EXPECT_EQ(profile::GetString(file, "A", "x", "gone"), "gone");

    // A section runs from its header to the next header, so "; about C" goes together with B,
    // while the empty line before [B] belongs to A and stays.
    ASSERT_TRUE(profile::DeleteSection(file, "B"));
    EXPECT_EQ(Get(file), "; c\r\n[A]\r\nKeep=2\n\r\n[C]\r\nz=1\r\n[a]\r\nx=4\r\n");
    EXPECT_EQ(profile::GetString(file, "B", "y", "gone"), "gone");

    // Nothing to delete: success, and the file is not rewritten.
    struct stat st1 {}, st2 {};
    ASSERT_EQ(::stat(file.c_str(), &st1), 0);
    EXPECT_TRUE(profile::DeleteKey(file, "A", "nokey"));
    EXPECT_TRUE(profile::DeleteKey(file, "NoSection", "x"));
    EXPECT_TRUE(profile::DeleteSection(file, "NoSection"));
    ASSERT_EQ(::stat(file.c_str(), &st2), 0);
    // A replacement would be a different file under the same name, with its own inode number, so
    // an equal number shows that no new file was put in place.
    EXPECT_EQ(st1.st_ino, st2.st_ino);

    EXPECT_TRUE(profile::DeleteKey(Path("absent.ini"), "A", "x"));
    // Deleting from an absent file succeeds and must not create it.
    EXPECT_FALSE(fs::exists(Path("absent.ini")));
}

TEST_F(ProfileTest, RefusesTextThatWouldBreakTheLines) {
    const std::string file = Path("inj.ini");
    const std::string before = "[A]\r\nx=1\r\n";
    Put(file, before);
    struct Case {
        // These are std::string and not char pointers because one value holds a NUL in the middle,
        // which a pointer would cut to "a".
        std::string section, key, value;
    } cases[] = {
        {"A", "x", "1\r\n[Evil]\r\ny=2"}, {"A", "x", "a\nb"}, {"A", "x", std::string("a\0b", 3)},
        {"A]", "x", "1"},                 {"A\n", "x", "1"},  {"A", "x=y", "1"},
        {"A", "", "1"},                   {"A", "[B]", "1"},  {"A", ";x", "1"},
        {"A", "x\r", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section + "/" + c.key);
        // Each text would read back as something else: the first value would add a section of its
        // own, the key "x=y" would become key x with value "y=1", ";x" would turn into a comment
        // and "[B]" into a header.
        EXPECT_FALSE(profile::WriteString(file, c.section, c.key, c.value));
    }
    // One comparison after the loop is enough, since a single accepted write would have changed
    // the file.
    EXPECT_EQ(Get(file), before);
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileWhole) {
    const std::string file = Path("big.ini");
    std::string before = "[A]\r\n";
    // Twenty entries make about 355 bytes, well above the limit of 64 set below, so a full rewrite
    // cannot fit.
    for (int i = 0; i < 20; ++i) before += "key" + std::to_string(i) + "=some value\r\n";
    Put(file, before);

    // The temporary file cannot grow past 64 bytes: the write must fail
    // without touching the file.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {}, previous {};
    // Growing past the limit raises SIGXFSZ, which kills the process by default. When it is
    // ignored, the write call returns an error that the profile code can handle.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = old;
    // Only the soft limit goes down; the hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked only after the limit is lifted, because the limit holds for
    // the whole process, including a test report written to a file.
    const bool written = profile::WriteString(file, "A", "key3", "changed");
    const bool deleted = profile::DeleteKey(file, "A", "key4");
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(Get(file), before);
    // The failed attempts must also have removed their temporary files.
    EXPECT_EQ(Entries(), std::vector<std::string>{"big.ini"});

    // A path that is a folder is neither read nor replaced.
    fs::create_directory(dir_ / "folder.ini");
    EXPECT_FALSE(profile::WriteString(Path("folder.ini"), "A", "k", "v"));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.ini"));
}

// The new file is whole and on disk before it replaces the old one: a write
// interrupted at that point, by an error or by the writer being killed,
// leaves the old file as it was.
TEST_F(ProfileTest, InterruptedBeforeTheRenameTheOldFileStays) {
    const std::string file = Path("a.ini");
    Put(file, "[A]\r\nx=1\r\n");
    // A nonzero result from the hook makes the update fail at the last step before the rename.
    durable::SetBeforeRenameHook([](const std::string&) { return EIO; });
    const bool written = profile::WriteString(file, "A", "x", "2");
    const bool deleted = profile::DeleteSection(file, "A");
    // The hook outlives the calls above, so it is cleared before anything else writes, including
    // the final write of this test.
    durable::SetBeforeRenameHook(nullptr);
    EXPECT_FALSE(written);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(Get(file), "[A]\r\nx=1\r\n");
    EXPECT_EQ(profile::GetString(file, "A", "x", ""), "1");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.ini"});

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The hook is set in the child's copy of memory only; the parent's later write runs
        // without it.
        durable::SetBeforeRenameHook([](const std::string&) {
            ::raise(SIGKILL);
            return 0;
        });
        profile::WriteString(file, "A", "x", "3");
        // Reached only if the hook did not run. The child then ends normally and the WIFSIGNALED
        // check fails; _exit also keeps it from running the test program's own exit handlers.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Get(file), "[A]\r\nx=1\r\n");
    // Whatever the killed writer left behind must not block the next one. The directory's entries
    // are not compared here, as a killed process cannot tidy up.
    ASSERT_TRUE(profile::WriteString(file, "A", "x", "4"));
    EXPECT_EQ(profile::GetString(file, "A", "x", ""), "4");
}

TEST_F(ProfileTest, WriteKeepsModeAndFollowsLinks) {
    const std::string real = Path("real.ini");
    const std::string link = Path("link.ini");
    Put(real, "[A]\r\nx=1\r\n");
    // chmod sets the mode exactly, whereas the mode Put creates depends on the umask.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real.ini", link);

    ASSERT_TRUE(profile::WriteString(link, "A", "x", "2"));
    // Renaming over the path as given would replace the link with a plain file and leave real.ini
    // at its old value.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Get(real), "[A]\r\nx=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"link.ini", "real.ini"}));
}

TEST_F(ProfileTest, SeesEditsMadeByOthers) {
    const std::string file = Path("edit.ini");
    Put(file, "[A]\r\nx=1\r\n");
    EXPECT_EQ(profile::GetString(file, "A", "x", ""), "1");
    // Same size, same moment: only the bytes differ.
    Put(file, "[A]\r\nx=2\r\n");
    EXPECT_EQ(profile::GetString(file, "A", "x", ""), "2");
    ASSERT_TRUE(profile::WriteString(file, "A", "y", "3"));
    // The layer has just written this file itself, and an outside edit must still win over
    // anything it might remember.
    Put(file, "[A]\r\nx=4\r\ny=3\r\n");
    EXPECT_EQ(profile::GetString(file, "A", "x", ""), "4");
    fs::remove(file);
    EXPECT_EQ(profile::GetString(file, "A", "x", "gone"), "gone");
}

TEST_F(ProfileTest, ListsSectionsAndKeysInFileOrder) {
    const std::string file = Path("list.ini");
    // Names keep the spelling of their first appearance. B repeats b and is left out, "; c" is a
    // comment, x stands before any section, and [zeta] repeats Zeta, so q is not listed.
    Put(file, "x=0\r\n[Zeta]\r\nb=1\r\na=2\r\nB=3\r\n; c=4\r\n[Alpha]\r\n[zeta]\r\nq=1\r\n");
    EXPECT_EQ(profile::SectionNames(file), (std::vector<std::string>{"Zeta", "Alpha"}));
    EXPECT_EQ(profile::SectionKeys(file, "ZETA"), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(profile::SectionKeys(file, "Alpha").empty());
    EXPECT_TRUE(profile::SectionKeys(Path("absent.ini"), "A").empty());
    EXPECT_TRUE(profile::SectionNames(Path("absent.ini")).empty());
}

TEST_F(ProfileTest, CreateIfMissingNeverReplaces) {
    const std::string file = Path("head.ini");
    EXPECT_TRUE(profile::CreateIfMissing(file, "# title\r\n\r\n"));
    EXPECT_EQ(Get(file), "# title\r\n\r\n");
    // True means that this call made the file; one that already exists gives false and keeps its
    // content.
    EXPECT_FALSE(profile::CreateIfMissing(file, "other"));
    EXPECT_EQ(Get(file), "# title\r\n\r\n");
    EXPECT_FALSE(profile::CreateIfMissing(Path("no/folder.ini"), "x"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"head.ini"});
    EXPECT_TRUE(profile::Flush());
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
    const std::string file = Path("threads.ini");
    constexpr int kThreads = 8, kKeys = 25;
    // The constant is stored before the reader starts, so a read that gives anything else has
    // caught the file absent or incomplete.
    ASSERT_TRUE(profile::WriteString(file, "Fixed", "value", "constant"));
    std::atomic<bool> readerSawWrong{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done)
            if (profile::GetString(file, "Fixed", "value", "") != "constant") readerSawWrong = true;
    });
    std::vector<std::thread> writers;
    // Eight threads share the sections S0 to S2, so threads 0, 3 and 6 compete inside S0. The
    // thread number in each key keeps the 200 keys distinct, which means a missing one can only be
    // a lost update.
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k)
                profile::WriteString(file, "S" + std::to_string(t % 3), "k" + std::to_string(t) + "_" + std::to_string(k),
                                     std::to_string(t * 1000 + k));
        });
    for (auto& w : writers) w.join();
    // Set only after all writers have joined, so the reader keeps checking for as long as they
    // write.
    done = true;
    reader.join();
    EXPECT_FALSE(readerSawWrong);
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(profile::GetInt(file, "S" + std::to_string(t % 3), "k" + std::to_string(t) + "_" + std::to_string(k), -1),
                      t * 1000 + k);
    EXPECT_EQ(Entries(), std::vector<std::string>{"threads.ini"});
}

// Other processes, and the copies of this layer inside other libraries of
// one process, write the same settings file: no update may get lost.
TEST_F(ProfileTest, ProcessesWritingOneFileLoseNothing) {
    const std::string file = Path("procs.ini");
    constexpr int kProcs = 4, kKeys = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcs; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // In the loop the write stands before "&& ok", so one failure does not skip the
            // remaining writes.
            bool ok = true;
            for (int k = 0; k < kKeys; ++k)
                ok = profile::WriteString(file, "S", "p" + std::to_string(p) + "_" + std::to_string(k),
                                          std::to_string(k)) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A failure noted in a child would not reach the parent's test result, so the exit status
        // carries it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Four processes with 40 keys each must leave 160 keys in the one section.
    EXPECT_EQ(profile::SectionKeys(file, "S").size(), size_t(kProcs * kKeys));
    for (int p = 0; p < kProcs; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(profile::GetInt(file, "S", "p" + std::to_string(p) + "_" + std::to_string(k), -1), k);
    EXPECT_EQ(Entries(), std::vector<std::string>{"procs.ini"});
}

}  // namespace
