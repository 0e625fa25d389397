// Host file names placed below the remote-files folder, and files written
// whole there.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "KSGUI/core/TestFiles.h"
#include "remote/RemoteFiles.h"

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
    for (const auto& k : cases) EXPECT_EQ(RemoteFiles::MapHostName(k.host), k.relative) << k.host;
}

TEST(RemoteFiles, TheFolderIsASettingWithTheDataFolderAsDefault) {
    testfiles::TempDir dir;
    const std::string env = dir / "ovtwenv.ini";
    EXPECT_EQ(RemoteFiles::RemoteFilesFolder(env, "/data/"), "/data/Remote/");
    EXPECT_EQ(RemoteFiles::RemoteFilesFolder(env, "/data"), "/data/Remote/");
    testfiles::Put(env, "[Remote]\r\nRemoteFilesFolder=/srv/host\r\n");
    EXPECT_EQ(RemoteFiles::RemoteFilesFolder(env, "/data/"), "/srv/host/");
}

TEST(RemoteFiles, FilesAreWrittenWholeAndOnlyThroughRealFolders) {
    testfiles::TempDir dir;
    const std::string root = dir / "remote/";
    // The folder itself is made on first use.
    ASSERT_TRUE(RemoteFiles::WriteWhole(root, "A.BMP", "first"));
    EXPECT_EQ(testfiles::Get(root + "A.BMP"), "first");
    ASSERT_TRUE(RemoteFiles::WriteWhole(root, "A.BMP", "second, longer"));
    EXPECT_EQ(testfiles::Get(root + "A.BMP"), "second, longer");
    EXPECT_EQ(fs::status(root + "A.BMP").permissions() & fs::perms::others_read, fs::perms::others_read);

    fs::create_directories(root + "SUB");
    EXPECT_TRUE(RemoteFiles::WriteWhole(root, "SUB/B.BMP", "b"));
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "NONE/B.BMP", "b"));
    EXPECT_FALSE(fs::exists(root + "NONE"));

    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", root + "LINK");
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "LINK/C.BMP", "c"));
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "../C.BMP", "c"));
    EXPECT_FALSE(RemoteFiles::WriteWhole(root, "/C.BMP", "c"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir / "C.BMP"));

    // Nothing but the files written is left behind.
    size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 4u) << "A.BMP, SUB, SUB/B.BMP and LINK";
}

}  // namespace
