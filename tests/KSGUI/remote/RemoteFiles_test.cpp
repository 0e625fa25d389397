// Host file names placed below the remote-files folder, and files written
// whole there.
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <optional>
#include <string>

#include "KSGUI/core/TestFiles.h"
#include "durable.h"
#include "remote/RemoteFiles.h"
#include "remote/RemoteIni.h"

namespace {

namespace fs = std::filesystem;

TEST(RemoteFiles, HostNamesArePlacedBelowTheFolder) {
    struct Case {
        std::string host;
        std::optional<std::string> relative;
    } cases[] = {
        {"A.BMP", "A.BMP"},
        {"C:\\SHOTS\\A.BMP", "SHOTS/A.BMP"},
        {"c:/shots/a.bmp", "shots/a.bmp"},
        {"/SHOTS//A.BMP", "SHOTS/A.BMP"},
        {"\\\\SERVER\\SHARE\\A.BMP", "SERVER/SHARE/A.BMP"},
        {"SHOTS\\.\\A.BMP", "SHOTS/A.BMP"},
        {"D:A.BMP", "A.BMP"},
        {"1:A.BMP", "1:A.BMP"},
        {"..\\A.BMP", std::nullopt},
        {"SHOTS\\..\\A.BMP", std::nullopt},
        {"C:\\..", std::nullopt},
        {"", std::nullopt},
        {"C:", std::nullopt},
        {"C:\\", std::nullopt},
        {"SHOTS\\", std::nullopt},
        {".", std::nullopt},
        {std::string("A\0B", 3), std::nullopt},
    };
    // The last case carries an explicit length of 3, because a plain literal would end at the NUL
    // and test just "A".
    for (const auto& k : cases) EXPECT_EQ(RemoteFiles::MapHostName(k.host), k.relative) << k.host;
}

TEST(RemoteFiles, TheFolderIsASettingWithTheDataFolderAsDefault) {
    testfiles::TempDir dir;
    const std::string env = dir / "ovtwenv.ini";
    // No ini file exists yet, so the default applies: the data folder plus Remote/, with the slash
    // supplied when the folder comes as /data.
    EXPECT_EQ(RemoteFiles::RemoteFilesFolder(env, "/data/"), "/data/Remote/");
    EXPECT_EQ(RemoteFiles::RemoteFilesFolder(env, "/data"), "/data/Remote/");
    // A stored folder replaces the whole default; Remote/ is not appended to it, just the closing
    // slash.
    testfiles::Put(env, "[Remote]\r\nRemoteFilesFolder=/srv/host\r\n");
    EXPECT_EQ(RemoteFiles::RemoteFilesFolder(env, "/data/"), "/srv/host/");
}

TEST(RemoteFiles, FilesAreWrittenWholeAndOnlyThroughRealFolders) {
    testfiles::TempDir dir;
    // The slash stays in the string because names are joined straight onto root below.
    const std::string root = dir / "remote/";
    // The folder itself is made on first use.
    ASSERT_TRUE(RemoteFiles::WriteWhole(root, "A.BMP", "first"));
    EXPECT_EQ(testfiles::Get(root + "A.BMP"), "first");
    ASSERT_TRUE(RemoteFiles::WriteWhole(root, "A.BMP", "second, longer"));
    EXPECT_EQ(testfiles::Get(root + "A.BMP"), "second, longer");
    // The mask keeps just the read bit for other users, so the remaining permission bits do not
    // matter here.
    EXPECT_EQ(fs::status(root + "A.BMP").permissions() & fs::perms::others_read, fs::perms::others_read);

    fs::create_directories(root + "SUB");
    EXPECT_TRUE(RemoteFiles::WriteWhole(root, "SUB/B.BMP", "b"));
    // The root is made on demand, but a missing subfolder makes the write fail and stays missing.
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "NONE/B.BMP", "b"));
    EXPECT_FALSE(fs::exists(root + "NONE"));

    fs::create_directories(dir / "elsewhere");
    // LINK sits inside the root but points outside it, so a write that followed it would land in
    // elsewhere.
    fs::create_directory_symlink(dir / "elsewhere", root + "LINK");
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "LINK/C.BMP", "c"));
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "../C.BMP", "c"));
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "/C.BMP", "c"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // The ".." name would have landed here, beside the root.
    EXPECT_FALSE(fs::exists(dir / "C.BMP"));

    // Nothing but the files written is left behind.
    size_t entries = 0;
    // The iterator does not follow directory symlinks by default, so LINK counts as one entry. A
    // leftover temporary file would raise the count above four.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 4u) << "A.BMP, SUB, SUB/B.BMP and LINK";
}

// Host paths resolved below the folder for reading and writing: every part
// looked up ignoring case, a new name kept as received, and nothing that
// leads out of the folder.
TEST(RemoteFiles, HostPathsResolveBelowTheFolderOnly) {
    testfiles::TempDir dir;
    const std::string root = dir / "remote/";
    fs::create_directories(root + "Out/Deep");
    fs::create_directories(dir / "elsewhere");
    testfiles::Put(root + "Out/Cfg.atc", "x");
    testfiles::Put(dir / "elsewhere/secret.txt", "s");
    // LEAK and Out/LINK.TXT lead out of the root and must be refused, for existing and new names
    // alike. INNER points back inside and is accepted, with its own name kept in the result
    // instead of its target's.
    fs::create_directory_symlink(dir / "elsewhere", root + "LEAK");
    fs::create_symlink(dir / "elsewhere/secret.txt", root + "Out/LINK.TXT");
    fs::create_directory_symlink(root + "Out/Deep", root + "INNER");
    // The expected paths add their own slash, so the closing one of root is cut off.
    const std::string r = root.substr(0, root.size() - 1);
    struct Case {
        std::string host;
        std::optional<std::string> path;
    } cases[] = {
        {"C:\\OUT\\CFG.ATC", r + "/Out/Cfg.atc"},
        {"/out/deep/NEW.BIN", r + "/Out/Deep/NEW.BIN"},
        {"C:\\NEW.TXT", r + "/NEW.TXT"},
        {"INNER\\A.BIN", r + "/INNER/A.BIN"},
        {"..\\A.BIN", std::nullopt},
        {"OUT\\..\\A.BIN", std::nullopt},
        {"OUT\\DEEP\\..", std::nullopt},
        {"C:\\..\\..\\ETC\\PASSWD", std::nullopt},
        {"LEAK\\SECRET.TXT", std::nullopt},
        {"LEAK\\NEW.TXT", std::nullopt},
        {"OUT\\LINK.TXT", std::nullopt},
        {"MISSING\\A.BIN", std::nullopt},
        {"OUT\\CFG.ATC\\A.BIN", std::nullopt},
        {"C:\\", std::nullopt},
    };
    // Parts that exist take their spelling from the disk, so OUT\CFG.ATC finds Out/Cfg.atc, while
    // a new last part keeps the host's case. The folders before it must exist, and a file cannot
    // stand in for one.
    for (const auto& k : cases) EXPECT_EQ(RemoteFiles::Resolve(root, k.host), k.path) << k.host;
    // An absolute name is read as below the folder: no such folder there.
    EXPECT_EQ(RemoteFiles::Resolve(root, dir / "elsewhere/secret.txt"), std::nullopt);
    // Once the root has an ETC folder, an absolute name resolves to that one and not to the
    // system's.
    fs::create_directories(root + "ETC");
    EXPECT_EQ(RemoteFiles::Resolve(root, "/etc/passwd"), r + "/ETC/passwd");
    EXPECT_TRUE(RemoteFiles::ParentExists(r + "/Out/Deep/NEW.BIN"));
    EXPECT_TRUE(RemoteFiles::FileExists(r + "/Out/Cfg.atc"));
    EXPECT_FALSE(RemoteFiles::FileExists(r + "/Out"));
}

TEST(RemoteFiles, AFailedResolvedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    testfiles::TempDir dir;
    const std::string root = dir / "remote/";
    // Nothing in this test creates the root, so resolving has to cope with a folder that is not
    // there yet.
    const auto path = RemoteFiles::Resolve(root, "C:\\R.TXT");
    ASSERT_TRUE(path);
    ASSERT_TRUE(RemoteFiles::WriteResolved(*path, "old"));
    // The error number returned by the hook makes the write fail just before the rename, when the
    // new content has yet to replace the old.
    durable::SetBeforeRenameHook([](const std::string&) { return ENOSPC; });
    EXPECT_FALSE(RemoteFiles::WriteResolved(*path, "new"));
    // The hook is not tied to this test and would make later writes fail if it stayed set.
    durable::SetBeforeRenameHook(nullptr);
    EXPECT_EQ(testfiles::Get(*path), "old");
    // R.TXT alone remains; a temporary file beside it would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// Both writers of the remote link put a complete file on disk before it
// replaces the old one: interrupted at that point, the old file stays.
TEST(RemoteFiles, AnInterruptedReplacementLeavesTheOldFile) {
    testfiles::TempDir dir;
    const std::string root = dir / "remote/";
    ASSERT_TRUE(RemoteFiles::WriteWhole(root, "A.BMP", "first"));
    const std::string ini = dir / "REMOTE.INI";
    ASSERT_TRUE(Remote::WriteRemoteIniLines(ini, {"COM1", "9600"}));
    // The bytes are read back instead of spelled out, so the check does not depend on how the two
    // lines are laid out.
    const std::string iniBefore = testfiles::Get(ini);

    durable::SetBeforeRenameHook([](const std::string&) { return EIO; });
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "A.BMP", "second"));
    EXPECT_FALSE(Remote::WriteRemoteIniLines(ini, {"COM2", "19200"}));
    durable::SetBeforeRenameHook(nullptr);

    EXPECT_EQ(testfiles::Get(root + "A.BMP"), "first");
    EXPECT_EQ(testfiles::Get(ini), iniBefore);
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    // A temporary file of the INI writer would show up in this outer folder, which should hold
    // just remote and REMOTE.INI.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
