/*
 * Checks the stored file settings, the tables of file types and the messages a user can switch
 * off. Settings are loaded into and saved from globals, and default paths and the message file
 * depend on the global data folder, so tests that need it set it before the first call and clear
 * it at the end. The message tests replace the real window with one that records what it is asked
 * to show.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../core/TestFiles.h"
#include "program/BrixelMain.h"
#include "mainwin/File.h"

namespace {

// The ini exists but has no File section, so the paths come from the data folder and the types
// from their zero defaults. Loading also creates the image folder.
TEST(FileSettings, DefaultsWithoutFileSectionAndImageFolderMade) {
    testfiles::TempDir dir;
    // The trailing separator matters, because the expected path is formed by plain joining of the
    // folder and "image".
    Brixel::gsDataFolder = (dir.path() / "").string();
    const std::string ini = dir / "ovtwin.ini";
    testfiles::Put(ini, "[Misc]\nLowOnPass=on\n");
    File::LoadFileSettings(ini);
    EXPECT_EQ(File::ExportPath, Brixel::gsDataFolder + "image");
    EXPECT_EQ(File::SessionPath, Brixel::gsDataFolder + "image");
    EXPECT_EQ(File::ConfigPath, Brixel::gsDataFolder);
    EXPECT_EQ(File::ExportType, 0);
    EXPECT_EQ(File::ImportType, 0);
    EXPECT_EQ(File::PNGType, 0);
    EXPECT_EQ(File::gsConfigTitle, "test1");
    EXPECT_TRUE(std::filesystem::is_directory(Brixel::gsDataFolder + "image"));
    Brixel::gsDataFolder.clear();
}

// Types are neither clamped nor reset on loading: 40 is read as 40 and written back as
// ExportType=40.
TEST(FileSettings, OutOfRangeTypesKeptAndSavedKeysInOrder) {
    testfiles::TempDir dir;
    const std::string ini = dir / "ovtwin.ini";
    testfiles::Put(ini, "[File]\nImportType=13\nExportType=40\nPNGType=16\n");
    File::LoadFileSettings(ini);
    EXPECT_EQ(File::ImportType, 13);
    EXPECT_EQ(File::ExportType, 40);
    EXPECT_EQ(File::PNGType, 16);

    const std::string out = dir / "out.ini";
    // Only the paths are replaced; the types written below are still those loaded from the first
    // ini.
    File::ExportPath = "/a/";
    File::SessionPath = "/b/";
    File::ConfigPath = "/c/";
    File::SaveFileSettings(out);
    const std::string text = testfiles::Get(out);
    size_t last = 0;
    for (const char* key : {"ExportPath=/a/", "SessionPath=/b/", "ConfigPath=/c/", "ExportType=40", "ImportType=13",
                            "PNGType=16"}) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        // Each key must stand after the previous one. As the start value is 0 and the comparison
        // is strict, the first key cannot open the file either, so something such as a section
        // header must come before it.
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

// Single entries are pinned by index, so inserting or moving an entry before one of them is
// noticed.
TEST(FileSettings, TypeListsAndTables) {
    EXPECT_STREQ(File::ImportFileTypes[0].Filter, "b*.*;*.bin");
    EXPECT_STREQ(File::ImportFileTypes[13].Description, "All Files");
    EXPECT_STREQ(File::ExportFileTypes[11].Description, "tif - TIFF Uncompressed");
    EXPECT_EQ(File::ExportFormatTable[3].GraphicBits, 24);
    EXPECT_EQ(File::FrameSizeTable[2][1].Pixels, 756 * 486);
}

}  // namespace

#include "mainwin/SuppressibleMessage.h"

namespace {

// Takes the place of the real window while it exists. The return value of ShowModal says whether
// the user ticked the box that suppresses the message.
class ScriptedMessageWindow : public frmMsg::MessageWindow {
public:
    ScriptedMessageWindow() { frmMsg::SetWindow(this); }
    ~ScriptedMessageWindow() override { frmMsg::SetWindow(nullptr); }
    bool ShowModal(const std::string& caption, const std::string& text) override {
        Shown.push_back(caption + "|" + text);
        return Tick;
    }
    bool Tick = false;
    std::vector<std::string> Shown;
};

// Four calls in a row: the first creates the message file, the second leaves it unchanged, the
// third stores JPG=off because of the tick, and the fourth shows nothing.
TEST(SuppressibleMessage, MadeOnFirstUseOkAloneChangesNothingTickSuppresses) {
    testfiles::TempDir dir;
    Brixel::gsDataFolder = (dir.path() / "").string();
    ScriptedMessageWindow window;
    frmMsg::MsgShow(frmMsg::JpegWarning);
    ASSERT_EQ(window.Shown.size(), 1u);
    // The caption has 12 characters, and the recorder adds '|' as the thirteenth.
    EXPECT_EQ(window.Shown[0].substr(0, 13), "Kestrova-USB|");
    EXPECT_NE(window.Shown[0].find("SHOULD NOT BE USED if further analysis is intended.\r\n\r\nAn alternate"),
              std::string::npos);
    const std::string file = frmMsg::MessageFilePath();
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(testfiles::Get(file).rfind("# Kestrova-USB 4.8.3", 0), 0u);
    const std::string before = testfiles::Get(file);

    frmMsg::MsgShow(frmMsg::JpegWarning);  // "&Ok" without the tick
    EXPECT_EQ(window.Shown.size(), 2u);
    EXPECT_EQ(testfiles::Get(file), before);

    window.Tick = true;
    frmMsg::MsgShow(frmMsg::JpegWarning);
    EXPECT_NE(testfiles::Get(file).find("[Messages]"), std::string::npos);
    EXPECT_NE(testfiles::Get(file).find("JPG=off"), std::string::npos);
    frmMsg::MsgShow(frmMsg::JpegWarning);
    // Still three after four calls: the stored "off" kept the last one from reaching the window.
    EXPECT_EQ(window.Shown.size(), 3u);
    Brixel::gsDataFolder.clear();
}

}  // namespace
