// Background map files, switching the map, subtraction through the level
// table with a bias, the invalid-map question and the noise monitor, with
// the camera library in Demo.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "CaptureFixture.h"
#include "capture/FrameGrabber.h"
#include "core/IniFiles.h"
#include "ksfile32.h"
#include "ksimg32.h"
#include "durable.h"

namespace test {
namespace {

// Runs on the Demo camera's full frame of 1280 x 1024 samples. The helpers build a map of known
// values in memory and write it under the name the program uses for this camera, so a test can
// compare memory, file and screen state.
class BackgroundMapTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        StartPipeline();
    }
    // A map in memory: every sample of row y, column x holds f(x, y).
    template <typename F>
    void FillMap(F f) {
        ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
        ImageRecord& m = backgnd::BackgroundImage;
        // The loop runs over the stride, not the width, because a map file holds the whole buffer.
        for (int y = 0; y < m.Height; ++y)
            for (int x = 0; x < m.Stride; ++x) m.Pixels[size_t(y) * size_t(m.Stride) + size_t(x)] = f(x, y);
    }
    // The largest value is 1279 * 7 + 1023 * 13 = 22252, so nothing wraps. The different steps for
    // x and y, and values above 255, make shifted rows and swapped bytes show up.
    static uint16_t Pattern(int x, int y) { return uint16_t(x * 7 + y * 13); }
    // Joins the name as it stands, without the trimming and replacing that the program's own path
    // function does.
    std::string MapPath(const std::string& name) const { return DataFolder() + "BG" + name + ".map"; }
    // The map file of the demo camera.
    std::string DemoMapPath() const { return MapPath(backgnd::CurrentMapName()); }
    void SaveDemoMap() {
        // FillMap leaves the header alone, and a load refuses a file whose sample count does not
        // match the capture geometry, so the count is set before saving.
        backgnd::gMapHeader.BufferSamples = backgnd::BackgroundImage.BufferSamples;
        ASSERT_EQ(backgnd::SaveBackgroundMap(backgnd::CurrentMapName()), 0);
    }
};

TEST_F(BackgroundMapTest, FileNamesComeFromTheTrimmedAndSanitisedMapName) {
    EXPECT_EQ(backgnd::GetBackgroundMapPath("  ab  "), DataFolder() + "BGab.map");
    EXPECT_EQ(backgnd::GetBackgroundMapPath("ab"), DataFolder() + "BGab.map");
    EXPECT_EQ(backgnd::GetBackgroundMapPath("          "), DataFolder() + "BG.map");
    // Both kinds of slash become underscores while dots stay, so a name cannot lead out of the
    // data folder.
    EXPECT_EQ(backgnd::GetBackgroundMapPath("../x/\\y"), DataFolder() + "BG.._x__y.map");
    EXPECT_FALSE(backgnd::CurrentMapName().empty());
}

TEST_F(BackgroundMapTest, AMapFileIsTheHeaderThenTheRowsByteForByte) {
    ScriptedUi ui;
    FillMap(Pattern);
    backgnd::gMapHeader.Bias = 5;
    backgnd::gMapHeader.InUse = kTrue16;
    backgnd::gMapHeader.State = backgnd::MapCollected;
    backgnd::gMapHeader.BufferSamples = 1280 * 1024;
    ASSERT_EQ(backgnd::SaveBackgroundMap("CAM1"), 0);

    // The numbers are little-endian: length 32 at offset 0, sample count 0x00140000 = 1310720 =
    // 1280 * 1024 at 4, the in-use word 0xFFFF at 8, the state 2 at 20 and the bias 5 at 28.
    const unsigned char header[32] = {0x20, 0, 0, 0, 0x00, 0x00, 0x14, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                                      0,    0, 0, 0, 0x02, 0x00, 0,    0,    0,    0,    0, 0, 0x05, 0, 0, 0};
    // The length is given because the header contains zero bytes; without it the string would end
    // at the first one.
    std::string expected(reinterpret_cast<const char*>(header), 32);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint16_t v = Pattern(x, y);
            expected += char(v & 0xFF);
            expected += char(v >> 8);
        }
    const std::string file = ReadFile(MapPath("CAM1"));
    ASSERT_EQ(file.size(), expected.size());
    // Compared as a bool, since EXPECT_EQ would print two strings of 2621472 bytes on a mismatch.
    EXPECT_TRUE(file == expected);

    // Loading it back.
    FillMap([](int, int) { return uint16_t(0); });
    // Clears the header and sets the bias to 1, so that the 5 checked below can only come from the
    // file.
    backgnd::gMapHeader = BackgroundMapHeader{32, 0, 0, {}, 0, {}, 1, {}};
    ASSERT_EQ(backgnd::LoadBackgroundMap("CAM1"), backgnd::LoadOk);
    // The file was saved as MapCollected; loading marks the map as MapLoaded instead.
    EXPECT_EQ(backgnd::gMapHeader.State, backgnd::MapLoaded);
    EXPECT_EQ(backgnd::gMapHeader.Bias, 5);
    EXPECT_EQ(backgnd::BackgroundImage.Pixels[1280 * 3 + 11], Pattern(11, 3));
    EXPECT_EQ(backgnd::BackgroundImage.Pixels[1280 * 1024 - 1], Pattern(1279, 1023));
}

TEST_F(BackgroundMapTest, ShortOtherSizedAndMissingFilesAreRefused) {
    ScriptedUi ui;
    FillMap(Pattern);
    SaveDemoMap();
    const std::string path = DemoMapPath();
    const std::string whole = ReadFile(path);
    // Short: one row missing.
    WriteDataFile(fs::path(path).filename().string(), whole.substr(0, whole.size() - 2560));
    EXPECT_EQ(backgnd::LoadBackgroundMap(backgnd::CurrentMapName()), backgnd::LoadShort);
    // Ten bytes end inside the 32-byte header, which counts as short just like a missing row.
    WriteDataFile(fs::path(path).filename().string(), whole.substr(0, 10));
    EXPECT_EQ(backgnd::LoadBackgroundMap(backgnd::CurrentMapName()), backgnd::LoadShort);
    // Switching on a map that does not load: the choice shows, no subtraction.
    backgnd::SetBackgroundMap(true);
    // The user's choice and the actual subtraction are separate states: the menu and status panel
    // follow the choice, even when no map could be loaded.
    EXPECT_TRUE(backgnd::IsBackgroundMapOn());
    EXPECT_FALSE(backgnd::IsSubtractionOn());
    EXPECT_TRUE(Services.IsChecked("mnuCaptureBackground", 1));
    ASSERT_NE(Services.LastMessage(7), nullptr);
    EXPECT_TRUE(std::get<bool>(*Services.LastMessage(7)));
    // Longer than needed: the first rows load.
    WriteDataFile(fs::path(path).filename().string(), whole + std::string(5000, 'x'));
    EXPECT_EQ(backgnd::LoadBackgroundMap(backgnd::CurrentMapName()), backgnd::LoadOk);
    // Collected at another capture geometry: refused.
    int16_t half = 0;
    // The file is still long enough here, so the refusal comes from its sample count, which no
    // longer fits the half-resolution capture.
    ASSERT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &half), 0);
    EXPECT_EQ(backgnd::LoadBackgroundMap(backgnd::CurrentMapName()), backgnd::LoadOtherSize);
    fs::remove(path);
    EXPECT_EQ(backgnd::LoadBackgroundMap(backgnd::CurrentMapName()), backgnd::LoadNoFile);
}

// Every header field and the length are checked before the map in memory is
// touched: a file that is refused leaves the map and its header as they were.
TEST_F(BackgroundMapTest, ARefusedMapLeavesTheMapInMemoryByteForByte) {
    ScriptedUi ui;
    FillMap(Pattern);
    SaveDemoMap();
    const std::string name = fs::path(DemoMapPath()).filename().string();
    const std::string whole = ReadFile(DemoMapPath());
    // Differs from the pattern in the file, so even a partly copied row would be noticed.
    FillMap([](int x, int y) { return uint16_t(x ^ (y << 3)); });
    backgnd::gMapHeader.Bias = 9;
    // A reference to the program's record, not a copy, so the checks also see a buffer that a load
    // has replaced or released.
    const ImageRecord& m = backgnd::BackgroundImage;
    // Pixels and header are copied by value here, as the state that must survive the refused
    // loads.
    const std::vector<uint16_t> pixels(m.Pixels, m.Pixels + size_t(m.Stride) * size_t(m.Height));
    const BackgroundMapHeader header = backgnd::gMapHeader;
    // Returns a copy of the good file with some bytes overwritten from the given offset, so each
    // case has a single fault.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::string f = whole;
        for (uint8_t b : bytes) f[at++] = char(b);
        return f;
    };
    struct Case {
        const char* what;
        std::string file;
        int16_t result;
    };
    // The offsets are those of the header fields: sample count at 4, length at 0 and state at 20.
    // The count 0x00050000 is 327680 = 640 * 512. The file one row short has a good header, so
    // only its length can give it away.
    const Case cases[] = {
        {"another size", patched(4, {0x00, 0x00, 0x05, 0x00}), backgnd::LoadOtherSize},  // 640 x 512
        {"header length", patched(0, {0x40}), backgnd::LoadNotRead},
        {"state", patched(20, {0x07}), backgnd::LoadNotRead},
        {"one row short", whole.substr(0, whole.size() - 2560), backgnd::LoadShort},
        {"header cut", whole.substr(0, 10), backgnd::LoadShort},
    };
    auto unchanged = [&] {
        // The null check comes first, because a load that released the buffer would otherwise make
        // the comparison read through a null pointer.
        return m.Pixels && std::equal(pixels.begin(), pixels.end(), m.Pixels) &&
               std::memcmp(&header, &backgnd::gMapHeader, sizeof header) == 0;
    };
    // The cases run on the same map without refilling it, so damage done by one would also show in
    // those after it.
    for (const Case& c : cases) {
        WriteDataFile(name, c.file);
        EXPECT_EQ(backgnd::LoadBackgroundMap(backgnd::CurrentMapName()), c.result) << c.what;
        EXPECT_TRUE(unchanged()) << c.what;
    }
    // A whole map collected at full resolution while capture runs at half.
    WriteDataFile(name, whole);
    int16_t half = 0;
    ASSERT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &half), 0);
    EXPECT_EQ(backgnd::LoadBackgroundMap(backgnd::CurrentMapName()), backgnd::LoadOtherSize);
    EXPECT_TRUE(unchanged());
}

TEST_F(BackgroundMapTest, AFailedSaveIsReported) {
    ScriptedUi ui;
    FillMap(Pattern);
    // A directory already holds the file's name, so the finished map cannot take its place.
    fs::create_directories(MapPath("DIR"));
    EXPECT_EQ(backgnd::SaveBackgroundMap("DIR"), 1);
    EXPECT_TRUE(fs::is_directory(MapPath("DIR")));
    // Without a buffer there is nothing to write, and the save must fail before it creates a file.
    ASSERT_EQ(backgnd::ReleaseBackgroundBuffer(), 0);
    EXPECT_EQ(backgnd::SaveBackgroundMap("CAM2"), 1) << "no map buffer";
    EXPECT_FALSE(fs::exists(MapPath("CAM2")));
    // Interrupted after the new map is on disk, before it replaces the old.
    FillMap(Pattern);
    ASSERT_EQ(backgnd::SaveBackgroundMap("CAM3"), 0);
    const std::string before = ReadFile(MapPath("CAM3"));
    FillMap([](int, int) { return uint16_t(1); });
    // The hook runs just before the rename and its error code makes the save fail there, with the
    // new data written but the old file still in place.
    durable::SetBeforeRenameHook([](const std::string&) { return EIO; });
    EXPECT_EQ(backgnd::SaveBackgroundMap("CAM3"), 1);
    // The hook is global to the durable library and would make later saves fail as well.
    durable::SetBeforeRenameHook(nullptr);
    EXPECT_TRUE(ReadFile(MapPath("CAM3")) == before);
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(DataFolder()))
        EXPECT_EQ(e.path().filename().string().find(".map."), std::string::npos) << e.path();
}

TEST_F(BackgroundMapTest, SwitchingKeepsTheFilesInUseWordAndRows) {
    ScriptedUi ui;
    FillMap(Pattern);
    // The file starts with the in-use word at 0, so the 0xFFFF found after switching on must have
    // been written by the switch.
    backgnd::gMapHeader.InUse = 0;
    SaveDemoMap();
    const std::string path = DemoMapPath();
    // The rows begin after the 32-byte header; the comparisons below leave the header out because
    // its in-use word is meant to change.
    const std::string rows = ReadFile(path).substr(32);

    backgnd::SetBackgroundMap(true);
    EXPECT_TRUE(backgnd::IsSubtractionOn());
    std::string file = ReadFile(path);
    EXPECT_EQ(uint8_t(file[8]), 0xFF);
    EXPECT_EQ(uint8_t(file[9]), 0xFF);
    EXPECT_TRUE(file.substr(32) == rows);
    ASSERT_NE(Services.LastMessage(7), nullptr);

    backgnd::SetBackgroundMap(false);
    EXPECT_FALSE(backgnd::IsSubtractionOn());
    EXPECT_FALSE(backgnd::IsBackgroundMapOn());
    file = ReadFile(path);
    EXPECT_EQ(file[8], 0);
    EXPECT_EQ(file[9], 0);
    EXPECT_TRUE(file.substr(32) == rows);
    // Entry 1 of this menu array stands for on and entry 2 for off.
    EXPECT_TRUE(Services.IsChecked("mnuCaptureBackground", 2));

    // A map in memory that is not the file's: only the word changes.
    FillMap([](int, int) { return uint16_t(9); });
    // Marks the map in memory as newly collected, not loaded from the file. Switching off must
    // still not write its rows of 9 over the stored ones.
    backgnd::gMapHeader.State = backgnd::MapCollected;
    backgnd::SetBackgroundMap(false);
    file = ReadFile(path);
    EXPECT_TRUE(file.substr(32) == rows);
}

TEST_F(BackgroundMapTest, SubtractedFramesAreTheLevelTableOfFrameMinusMapWithBias) {
    ScriptedUi ui;
    // A camera level table that is not the identity.
    std::vector<uint16_t> table(65536);
    // The entry for 0 is 7, so a pixel equal to the map gives 7 and stays distinct from one below
    // the map, which gives 0. From 43686 on the entries stay at 65535.
    for (size_t v = 0; v < table.size(); ++v) table[v] = uint16_t(std::min<size_t>(65535, v * 3 / 2 + 7));
    ASSERT_EQ(bgmHandler(kBgmSetLevelTable, reinterpret_cast<intptr_t>(table.data()), 0), 0);
    FillMap([](int x, int) { return uint16_t(100 + x % 50); });
    // The file is saved without a bias, so the 20 set after loading is added exactly once.
    backgnd::gMapHeader.Bias = 0;
    SaveDemoMap();
    backgnd::SetBackgroundMap(true);
    ASSERT_TRUE(backgnd::IsSubtractionOn());
    // SetBias records the value and ApplyBias adds it to the map's samples; the expected values
    // below need both.
    backgnd::SetBias(20);
    ASSERT_EQ(backgnd::ApplyBias(20), 0);
    EXPECT_EQ(backgnd::GetBias(), 20);
    // Bit 0 tells the camera library to leave the level table out, because the subtraction applies
    // it after taking off the map.
    EXPECT_EQ(backgnd::GetCaptureMode() & 1, 1);

    Capture::SetCaptureState(Capture::Run);
    int16_t status = FG_NOT_READY;
    // A frame may not be there at once, so the capture is tried up to 200 times; any status other
    // than FG_NOT_READY ends the loop.
    for (int i = 0; i < 200 && status == FG_NOT_READY; ++i) status = Image::CaptureImage();
    ASSERT_EQ(status, 0);
    const ImageRecord& r = Image::CurrentImage;
    // The library still holds the raw frame under its tag.
    std::vector<uint16_t> raw(size_t(r.BufferSamples));
    // Asking by the frame's tag fetches the same frame that was just reduced, not a newer one.
    FrameTransfer t{raw.data(), uint32_t(raw.size()), 0, 0, r.FrameTag};
    ASSERT_EQ(fgXfr(FGM_XFR_FRAME, FG_GET, &t), 0);
    size_t mismatches = 0, zeros = 0;
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x) {
            const size_t i = size_t(y) * size_t(r.Stride) + size_t(x);
            // At column 3 the biased map is 100 + 3 + 20 = 123. A raw value of 133 leaves 10,
            // which the table turns into 22; a raw value of 120 leaves -3 and gives 0 without
            // using the table.
            const int d = int(raw[i]) - (100 + x % 50 + 20);
            const uint16_t want = d < 0 ? 0 : table[size_t(d)];
            // Mismatches are counted and checked once, so a fault does not report more than a
            // million pixels.
            mismatches += r.Pixels[i] != want;
            zeros += d < 0;
        }
    EXPECT_EQ(mismatches, 0u);
    // Also proves that the demo frame had such pixels, without which the clamping would go
    // untested.
    EXPECT_GT(zeros, 0u) << "pixels darker than the map give 0";
    // The stored sample holds the same pixels.
    Port.StoreSample();
    std::vector<uint16_t> stored(size_t(r.BufferSamples));
    ASSERT_EQ(fileBufGet(stored.data(), r.FrameTag), 0);
    EXPECT_EQ(std::memcmp(stored.data(), r.Pixels, stored.size() * 2), 0);
}

TEST_F(BackgroundMapTest, CaptureModeAndTheInvalidMap) {
    ScriptedUi ui;
    // Mode is the sum of two bits: 1 when subtraction is on and the map is valid, 2 when InvertY
    // is not zero. The values -1 and 5 show that InvertY counts whatever its sign or size.
    struct Case {
        bool Subtraction, Invalid;
        int16_t InvertY;
        int16_t Mode;
    };
    // With the map invalid nothing is subtracted, so the camera applies its
    // level table itself: bit 0 stays clear.
    const Case cases[] = {{false, false, 0, 0}, {false, false, 1, 2}, {true, false, 0, 1},
                          {true, false, -1, 3}, {true, true, 0, 0},   {true, true, 5, 2}};
    for (const auto& c : cases) {
        backgnd::gbSubtractionOn = c.Subtraction;
        backgnd::gbMapInvalid = c.Invalid;
        FrameGrabber::gnInvertY = c.InvertY;
        EXPECT_EQ(backgnd::GetCaptureMode(), c.Mode) << c.Subtraction << c.Invalid << c.InvertY;
    }
    FrameGrabber::gnInvertY = 0;
    backgnd::gbMapInvalid = false;

    // A change while nothing is subtracted marks nothing.
    backgnd::gbSubtractionOn = false;
    // Called with subtraction off, it must leave the flag clear; turning subtraction on afterwards
    // does not bring the change back.
    backgnd::InvalidateBackgroundMap();
    backgnd::gbSubtractionOn = true;
    EXPECT_FALSE(backgnd::IsMapInvalid());
    backgnd::InvalidateBackgroundMap();
    EXPECT_TRUE(backgnd::IsMapInvalid());
    // An invalid map reduces no frame.
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    std::fill(Image::CurrentImage.Pixels, Image::CurrentImage.Pixels + 10, uint16_t(500));
    // A result of 1 reports that nothing was subtracted, and the pixels keep their 500.
    EXPECT_EQ(backgnd::SubtractBackground(), 1);
    EXPECT_EQ(Image::CurrentImage.Pixels[3], 500);

    // Run asks before it starts: No switches the map off.
    ui.Expect("The existing Background Map is no longer valid. You will need to collect a new background "
              "map.Collect a new map now?",
              Ports::vbNo);
    backgnd::gbBackgroundMapOn = true;
    // Subtraction is on and the map invalid from the steps above, which is what makes the change
    // to Run ask.
    Capture::SetCaptureState(Capture::Run);
    EXPECT_EQ(ui.Boxes.back().Title, "No Map Available");
    EXPECT_EQ(ui.Boxes.back().Style, Ports::vbYesNo | Ports::vbQuestion);
    EXPECT_FALSE(backgnd::IsBackgroundMapOn());
    EXPECT_FALSE(backgnd::IsSubtractionOn());
    EXPECT_EQ(Services.Wizards, 0);

    // Yes runs the collection wizard.
    Capture::SetCaptureState(Capture::Stop);
    // Answering No switched subtraction off, so both flags are set again to bring up the question
    // a second time.
    backgnd::gbSubtractionOn = backgnd::gbMapInvalid = true;
    ui.Expect("The existing Background Map", Ports::vbYes);
    Capture::SetCaptureState(Capture::Run);
    EXPECT_EQ(Services.Wizards, 1);

    // During a remote command nothing is asked.
    Services.Remote = true;
    // The result is 0 without a box, since nobody may be there to answer while a remote command
    // runs.
    EXPECT_EQ(backgnd::AskBackgroundMapInvalid(3), 0);
}

TEST_F(BackgroundMapTest, TheNoiseMonitorReportsWhileOnAndStopsWhenSwitchedOff) {
    ScriptedUi ui;
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    backgnd::gbBackgroundMapOn = true;
    backgnd::gbLevelMonitor = true;
    // A frame of zeros: every corner pixel zero gives code 1.
    std::fill(Image::CurrentImage.Pixels, Image::CurrentImage.Pixels + Image::CurrentImage.BufferSamples, 0);
    // Preset to a value the monitor does not give here, so the 1 must come from this frame.
    backgnd::gnNoiseCode = -1;
    backgnd::SubtractBackground();
    EXPECT_EQ(backgnd::gnNoiseCode, 1);
    ASSERT_NE(Services.LastMessage(11), nullptr);
    EXPECT_EQ(std::get<double>(*Services.LastMessage(11)), 1.0);
    // A bright frame: no zero, smallest above HighMin gives 5.
    std::fill(Image::CurrentImage.Pixels, Image::CurrentImage.Pixels + Image::CurrentImage.BufferSamples, 300);
    backgnd::SubtractBackground();
    // The shipped HighMin is 20, so a frame of 300 throughout lies well above it.
    EXPECT_EQ(backgnd::gnNoiseCode, 5);

    backgnd::SetLevelMonitor(false);
    // Switching off replaces the number in the panel with the bool false; std::get would throw if
    // a double were still there.
    EXPECT_FALSE(std::get<bool>(*Services.LastMessage(11)));
    // A frame of zeros would bring the code back to 1 if the monitor were still measuring.
    std::fill(Image::CurrentImage.Pixels, Image::CurrentImage.Pixels + Image::CurrentImage.BufferSamples, 0);
    backgnd::SubtractBackground();
    EXPECT_EQ(backgnd::gnNoiseCode, 5) << "no longer updated";
}

TEST_F(BackgroundMapTest, BiasSaturatesAndIsKeptInTheHeader) {
    ScriptedUi ui;
    FillMap([](int x, int) { return uint16_t(x == 0 ? 65000 : 10); });
    EXPECT_EQ(backgnd::SetBias(1966), 1966);
    EXPECT_EQ(backgnd::ApplyBias(backgnd::GetBias()), 0);
    // 65000 + 1966 = 66966 is more than 16 bits hold, so it stops at 65535; wrapping would give
    // 1430 and turn the brightest map pixel into a dark one.
    EXPECT_EQ(backgnd::BackgroundImage.Pixels[0], 65535);
    EXPECT_EQ(backgnd::BackgroundImage.Pixels[1], 1976);
    EXPECT_EQ(backgnd::gMapHeader.Bias, 1966);
}

TEST_F(BackgroundMapTest, ShowingTheMap) {
    ScriptedUi ui;
    ui.Expect("There is no background map to show");
    backgnd::ShowBackgroundMap();
    EXPECT_EQ(ui.Boxes.back().Title, "Show Map");

    FillMap(Pattern);
    SaveDemoMap();
    backgnd::SetBackgroundMap(true);
    // The view needs a plot set up from an image before the map can be drawn into it.
    ASSERT_EQ(Services.InitViewPlot(Image::CurrentImage), 0);
    const int before = Presented;
    backgnd::ShowBackgroundMap();
    // The window's Present callback counts the pictures handed over, so a rise means the map was
    // really drawn.
    EXPECT_GT(Presented, before);
    // The one box is the message from the first call; showing an existing map adds none.
    EXPECT_EQ(ui.Boxes.size(), 1u);
}

TEST_F(BackgroundMapTest, ShutDownAsksWhetherToKeepTheMaps) {
    ScriptedUi ui;
    // None there: nothing asked.
    EXPECT_EQ(backgnd::ConfirmKeepBackgroundMaps(), 0);
    EXPECT_TRUE(ui.Boxes.empty());

    // Only the first two are map files: the prefix and the extension must both match, in upper or
    // lower case. The third lacks the prefix and the fourth the extension.
    for (const char* name : {"BGone.map", "bgTwo.MAP", "other.map", "BGx.txt"}) WriteDataFile(name, "x");
    ui.Expect("Do you wish to save your background maps?", Ports::vbYes);
    backgnd::ConfirmKeepBackgroundMaps();
    EXPECT_TRUE(fs::exists(DataFolder() + "BGone.map"));
    // Answering No deletes the maps, and the files that match only in part must survive it.
    ui.Expect("Do you wish to save your background maps?", Ports::vbNo);
    backgnd::ConfirmKeepBackgroundMaps();
    EXPECT_EQ(ui.Boxes.back().Style, Ports::vbYesNo);
    EXPECT_FALSE(fs::exists(DataFolder() + "BGone.map"));
    EXPECT_FALSE(fs::exists(DataFolder() + "bgTwo.MAP"));
    EXPECT_TRUE(fs::exists(DataFolder() + "other.map"));
    EXPECT_TRUE(fs::exists(DataFolder() + "BGx.txt"));
}

TEST_F(BackgroundMapTest, StartUpValuesAndTheLibrarySettings) {
    ScriptedUi ui;
    const std::string text = ReadFile(Brixel::gsMainIniPath);
    // These keys must be in the settings file as shipped, with these values; the noise monitor
    // test relies on HighMin.
    for (const char* key : {"HighZero=100", "MidZero=90", "LowZero=25", "HighMin=20", "LowMin=1",
                            "AutoBiasPrcnt=90", "Width=20", "Height=20"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    EXPECT_TRUE(backgnd::gbLevelMonitor);
    IniFiles::WriteOnOff("Background", "LevelMonitor", false, Brixel::gsMainIniPath);
    // Values other than the start-up ones, so that the checks below can tell a reset from a header
    // left alone.
    backgnd::gMapHeader.Bias = 40;
    backgnd::gMapHeader.State = backgnd::MapLoaded;
    backgnd::InitBackground(Brixel::gsMainIniPath);
    EXPECT_FALSE(backgnd::gbLevelMonitor);
    // The start-up bias is 1, not 0.
    EXPECT_EQ(backgnd::GetBias(), 1);
    EXPECT_EQ(backgnd::gMapHeader.State, backgnd::MapNone);
    EXPECT_EQ(backgnd::gMapHeader.HeaderLength, 32);

    backgnd::ShowNoiseLevelHelp();
    ASSERT_FALSE(ui.HelpTopics.empty());
    EXPECT_EQ(ui.HelpTopics.back(), "Background_Noise_Level_Monitoring.htm");
}

}  // namespace
}  // namespace test
