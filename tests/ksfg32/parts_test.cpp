// The camera library's parts on their own: buffer ring, capture windows,
// camera device base and per-camera settings, camera list.
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <numeric>

#include "ksfg32/BufferRing.h"
#include "ksfg32/CaptureGeometry.h"
#include "FgTestSupport.h"
#include "ksfg32/IniValues.h"
#include "ksfg32/ModelTables.h"
#include "durable.h"
#include "profile.h"

using namespace ksfg;
using fgtest::CameraScript;
using fgtest::FakeCamera;
using fgtest::FakeSource;
using fgtest::TempFolder;

// ---------------------------------------------------------------- buffer ring

TEST(BufferRing, CapturesSkipALockedSlot) {
    BufferRing ring;
    ring.SetResolution(2);  // frame resolution: 5 buffers
    ASSERT_EQ(ring.Count(), 5);
    // LockBuffer finds its slot by tag, so the slot must be given one first.
    ring.SetTag(1, 99);
    ASSERT_EQ(ring.LockBuffer(99, true), 0);
    // Each call returns the slot to fill and moves on. Slot 1 is locked, so the order is 0, 2, 3,
    // 4 and then, with five buffers, 0 again.
    EXPECT_EQ(ring.NextFreeBuffer(), 0);
    EXPECT_EQ(ring.NextFreeBuffer(), 2);
    EXPECT_EQ(ring.NextFreeBuffer(), 3);
    EXPECT_EQ(ring.NextFreeBuffer(), 4);
    EXPECT_EQ(ring.NextFreeBuffer(), 0);
}

TEST(BufferRing, LockingLeavesOneSlotFreeAndCountsOnce) {
    BufferRing ring;
    ring.SetResolution(2);
    for (int s = 0; s < 5; ++s) ring.SetTag(s, uint32_t(10 + s));
    for (int s = 0; s < 4; ++s) EXPECT_EQ(ring.LockBuffer(uint32_t(10 + s), true), 0) << s;
    // Tag 14 is in the ring, but its slot is the last one free. Locking it would leave captures
    // nowhere to go, so it is refused and stays unlocked.
    EXPECT_EQ(ring.LockBuffer(14, true), FG_BAD_RECORD);
    EXPECT_FALSE(ring.Locked(4));
    EXPECT_EQ(ring.LockedCount(), 4);
    // Locking a locked slot again does not count it twice.
    EXPECT_EQ(ring.LockBuffer(10, true), 0);
    EXPECT_EQ(ring.LockedCount(), 4);
    // A tag that no slot holds has a status of its own, different from the one for a full ring.
    EXPECT_EQ(ring.LockBuffer(77, true), FG_BAD_MODE);
    EXPECT_EQ(ring.LockBuffer(10, false), 0);
    EXPECT_EQ(ring.LockedCount(), 3);
    ring.UnlockAllBuffers();
    EXPECT_EQ(ring.LockedCount(), 0);
    for (int s = 0; s < 5; ++s) EXPECT_FALSE(ring.Locked(s));
}

TEST(BufferRing, SlotLockedAtThePositionIsNotReused) {
    BufferRing ring;
    ring.SetTag(0, 5);
    ASSERT_EQ(ring.LockBuffer(5, true), 0);  // the slot the next capture would take
    EXPECT_EQ(ring.NextFreeBuffer(), 1);
    // Passing over the slot must leave its tag alone, or the locked frame could no longer be
    // found.
    EXPECT_EQ(ring.Tag(0), 5u);
}

TEST(BufferRing, StepBackPassesLockedSlots) {
    BufferRing ring;
    ring.SetResolution(2);
    ring.SetTag(3, 7);
    ASSERT_EQ(ring.LockBuffer(7, true), 0);
    ring.SetPosition(4);
    // Stepping back from 4 meets the locked slot 3 and goes on to 2. From 0 it wraps to 4, the
    // last of the five.
    ring.PrevFreeBuffer();
    EXPECT_EQ(ring.Position(), 2);
    ring.SetPosition(0);
    ring.PrevFreeBuffer();
    EXPECT_EQ(ring.Position(), 4);
}

TEST(BufferRing, OldestCurrentAndNewestTags) {
    BufferRing ring;
    ring.SetTag(1, 8);
    EXPECT_EQ(ring.OldestTag(), 0u);  // slot 0 holds no frame
    ring.SetTag(0, 9);
    ring.SetTag(2, 4);
    ring.SetCurrent(1);
    // The slots from 3 on are still empty, yet their tag 0 is not taken for the oldest. The order
    // comes from the tag values 9, 8 and 4, not from the slot numbers.
    EXPECT_EQ(ring.OldestTag(), 4u);
    EXPECT_EQ(ring.CurrentTag(), 8u);
    EXPECT_EQ(ring.NewestTag(), 9u);
    EXPECT_EQ(ring.FindTag(4), 2);
    EXPECT_EQ(ring.FindTag(0), 3);  // the first empty slot
    ring.ResetTags();
    EXPECT_EQ(ring.Current(), BufferRing::kNone);
    // Numbering restarts at 1, because 0 marks an empty slot.
    EXPECT_EQ(ring.NewTag(), 1u);
}

// ---------------------------------------------------------------- capture windows

CaptureRoi Roi(uint16_t resolution, int16_t winX, int16_t stepX) {
    // Builds a record that passes validation for positive steps. The limits are 0 to 1280 and 0 to
    // 1024 whatever the resolution, and StepY of 1 keeps alignment out of the y direction.
    CaptureRoi roi{};
    roi.RecordSize = sizeof(CaptureRoi);
    roi.Resolution = resolution;
    roi.StepX = stepX;
    roi.StepY = 1;
    roi.MinX = 0;
    roi.MinY = 0;
    roi.MaxX = 1280;
    roi.MaxY = 1024;
    roi.WinX = winX;
    roi.WinWidth = 320;
    roi.WinHeight = 256;
    roi.FlipY = 1;
    return roi;
}

TEST(CaptureGeometry, WindowOriginAlignsToItsStep) {
    struct Case {
        int16_t winX, step, expected;
    };
    // The origin goes to the nearest multiple of the step, and a tie goes down: 13 is 5 past 8 and
    // becomes 16, while 12 is exactly halfway and becomes 8. A step of 1 changes nothing, and 1300
    // ends at the limit of 1280.
    for (const Case c : {Case{13, 8, 16}, Case{12, 8, 8}, Case{3, 8, 0}, Case{5, 8, 8}, Case{7, 1, 7},
                         Case{1279, 8, 1280}, Case{1300, 8, 1280}}) {
        CaptureRoi roi = Roi(0, c.winX, c.step);
        // ValidateRoi corrects the record in place, so the aligned origin is read from the record
        // that was passed in.
        EXPECT_TRUE(CaptureGeometry::ValidateRoi(roi));
        EXPECT_EQ(roi.WinX, c.expected) << c.winX << " step " << c.step;
    }
}

TEST(CaptureGeometry, InvalidRecordsAreStillAlignedWhereTheyCan) {
    // A step of 0 cannot be divided by, so x has to skip alignment. The y origin is still
    // corrected even though the record as a whole is refused.
    CaptureRoi roi = Roi(0, 13, 0);
    roi.WinY = -5;
    EXPECT_FALSE(CaptureGeometry::ValidateRoi(roi));
    EXPECT_EQ(roi.WinX, 13);  // no step on x: not aligned, inside the limits
    EXPECT_EQ(roi.WinY, 0);   // clamped to MinY
    CaptureRoi wrongSize = Roi(0, 13, 8);
    // A RecordSize other than the structure's own size is enough for refusal, with all else valid.
    wrongSize.RecordSize = 44;
    EXPECT_FALSE(CaptureGeometry::ValidateRoi(wrongSize));
}

TEST(CaptureGeometry, StoringAWindowPropagatesToTheOtherResolution) {
    CaptureGeometry g;
    g.DigitalRows() = {GeometryRow{640, 512}, GeometryRow{1280, 1024}, GeometryRow{1280, 1024},
                       GeometryRow{1280, 1024}};
    // The defaults are built from the rows, so the rows have to be filled in first.
    g.RebuildRoiDefaults();
    CaptureRoi half = Roi(0, 100, 4);
    half.WinY = 50;
    half.WinWidth = 320;
    half.WinHeight = 256;
    half.FullArray = 1;
    half.FlipY = 0;
    ASSERT_TRUE(CaptureGeometry::ValidateRoi(half));
    // The second argument is the FlipY the camera has now; the result is the one it should take.
    EXPECT_EQ(g.StoreRoi(half, 1), 0);  // the camera takes the stored FlipY
    const CaptureRoi& full = g.Roi(1);
    // Positions and sizes double from half to full: 100, 50 with 320 x 256 becomes 200, 100 with
    // 640 x 512.
    EXPECT_EQ(full.WinX, 200);
    EXPECT_EQ(full.WinY, 100);
    EXPECT_EQ(full.WinWidth, 640);
    EXPECT_EQ(full.WinHeight, 512);
    // The other records take the camera's FlipY from before and the caller's FullArray.
    EXPECT_EQ(full.FlipY, 1);
    EXPECT_EQ(g.Roi(2).FlipY, 1);
    EXPECT_EQ(full.FullArray, 1);
    EXPECT_EQ(g.Roi(2).FullArray, 1);

    // With this step the halved origin 7 / 2 = 3 goes down to 0; a step of 4 would have taken it
    // up to 4.
    g.Roi(0).StepX = 8;
    CaptureRoi fullSet = Roi(1, 7, 1);
    ASSERT_TRUE(CaptureGeometry::ValidateRoi(fullSet));
    // The record's FlipY of 1 is returned, not the 0 passed for the camera.
    EXPECT_EQ(g.StoreRoi(fullSet, 0), 1);
    EXPECT_EQ(g.Roi(1).WinX, 7);
    EXPECT_EQ(g.Roi(0).WinX, 0);  // 3, then aligned to the half record's step of 8

    // This is a copy, not a reference, so the next store cannot change what it is compared with.
    const CaptureRoi before = g.Roi(1);
    CaptureRoi frame = Roi(2, 64, 8);
    // The window of the frame resolution stands alone. The full record keeps its origin of 7
    // instead of taking over 64.
    g.StoreRoi(frame, 0);
    EXPECT_EQ(g.Roi(1).WinX, before.WinX);
    EXPECT_EQ(g.Roi(1).WinWidth, before.WinWidth);
}

TEST(CaptureGeometry, DefaultsAndAnalogueLimits) {
    CaptureGeometry g;
    g.DigitalRows() = {GeometryRow{640, 512}, GeometryRow{1280, 1024}, GeometryRow{1280, 1024},
                       GeometryRow{1280, 1024}};
    g.RebuildRoiDefaults();
    EXPECT_EQ(g.Roi(0).FullWidth, 640);
    EXPECT_EQ(g.Roi(0).WinWidth, 640);
    EXPECT_EQ(g.Roi(2).FullHeight, 1024);
    EXPECT_EQ(g.Roi(1).MaxX, 1280);
    EXPECT_EQ(g.Roi(1).StepX, 8);
    EXPECT_EQ(g.Roi(1).FlipY, 1);

    // Selecting a table does not by itself update the records; the call after it carries the sizes
    // over.
    g.SelectTable(kTableRs170);
    g.ApplyTableToRecords();
    const CaptureRoi& full = g.Roi(1);  // rs170 full: 368 x 242
    EXPECT_EQ(full.FullWidth, 368);
    EXPECT_EQ(full.MaxX, 368);
    EXPECT_EQ(full.MaxY, 242);
    EXPECT_EQ(full.WinX, 0);
    EXPECT_EQ(full.WinWidth, 368);  // 1280 did not fit
    EXPECT_EQ(full.WinHeight, 242);
    EXPECT_EQ(g.Roi(2).FullWidth, 736);  // frame resolution: row 3

    g.SelectTable(kTableDigital);
    // 999 is in neither table, so finding it afterwards proves the limit was not rewritten, while
    // the full width did return from 368 to 1280.
    g.Roi(1).MaxX = 999;
    g.ApplyTableToRecords();
    EXPECT_EQ(g.Roi(1).MaxX, 999);  // digital limits stay as read
    EXPECT_EQ(g.Roi(1).FullWidth, 1280);
}

TEST(CaptureGeometry, FieldSelectFromAlignment) {
    struct Case {
        int32_t align, resolution;
        uint32_t timing;
        int32_t select;
    };
    // Resolution 2 gives 1 in each of its rows. Otherwise alignment 1 gives 1, alignment 2 gives
    // 2, and alignments 0 and 3 give 3, except that alignment 0 with timing 2 gives 1.
    const Case cases[] = {
        {0, 1, 1, 3}, {0, 1, 2, 1}, {0, 2, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 2},
        {2, 2, 1, 1}, {3, 0, 4, 3}, {3, 2, 4, 1},
    };
    for (const Case& c : cases) {
        // A new object for each row, so no selection carries over from the row before.
        CaptureGeometry g;
        g.SetFieldAlign(c.align);
        g.SetResolution(c.resolution);
        // The derivation works from the stored alignment and resolution, so both are set before
        // it.
        g.DeriveFieldSelect(c.timing);
        EXPECT_EQ(g.FieldSelect(), c.select) << c.align << "/" << c.resolution << "/" << c.timing;
    }
    EXPECT_EQ(CaptureGeometry::TableOfStandard(0x2000), kTableCcir);
    EXPECT_EQ(CaptureGeometry::TableOfStandard(0x1000), kTableRs170);
    // With both bits set the standard is neither analogue one. The two bits have to be compared
    // together, since testing them singly would choose ccir or rs170 here.
    EXPECT_EQ(CaptureGeometry::TableOfStandard(0x3000), kTableDigital);
    EXPECT_EQ(CaptureGeometry::TableOfStandard(0), kTableDigital);
}

// ---------------------------------------------------------------- camera device

TEST(CameraDevice, BaseAnswersNotSupportedAndStoresItsFields) {
    CameraDevice device(1280, 1024);
    EXPECT_EQ(device.SetExposure(1000), FG_NOT_SUPPORTED);
    EXPECT_EQ(device.GrabFrame(nullptr), FG_NOT_SUPPORTED);
    // The exposure is unsigned, so "unknown" is all ones where the gain uses -1.
    EXPECT_EQ(device.GetExposure(), 0xFFFFFFFFu);
    EXPECT_EQ(device.GetGain(), -1.0f);
    EXPECT_EQ(device.GetTriggerMode(), 1);
    EXPECT_EQ(device.GetTriggerPolarity(), 1);
    EXPECT_EQ(device.SetTriggerMode(4), 0);
    EXPECT_EQ(device.GetTriggerMode(), 4);
    EXPECT_EQ(device.SetResolution(2), 0);
    EXPECT_EQ(device.GetResolution(), 2);
    EXPECT_EQ(device.IsPresent(), 0);
    // Eight characters fit and nine do not. A longer serial is refused whole, not cut short.
    EXPECT_EQ(device.SetSerial("123456789"), FG_CAMERA_FAILED);
    EXPECT_EQ(device.GetSerial(), "");
    EXPECT_EQ(device.SetSerial("12345678"), 0);
    EXPECT_EQ(device.GetSerial(), "12345678");
    // Repeated now that a serial is stored, to show that a refusal does not clear it.
    EXPECT_EQ(device.SetSerial("123456789"), FG_CAMERA_FAILED);
    EXPECT_EQ(device.GetSerial(), "12345678");
    uint16_t a[1];
    EXPECT_EQ(device.CopyCorrectionTables(a, nullptr), 1);
}

TEST(CameraDevice, ExposureIsOptimalInsideTheWindow) {
    FakeCamera camera(CameraScript{});
    // Both ends belong to the window: 5000 and 20000 are optimal, while 4999 and 20001 are not.
    // Being outside it is no error, as SetExposure still accepts them.
    for (auto [exposure, optimal] : {std::pair{4999u, 0}, {5000u, 1}, {20000u, 1}, {20001u, 0}}) {
        ASSERT_EQ(camera.SetExposure(exposure), 0);
        EXPECT_EQ(camera.IsExposureOptimal(), optimal) << exposure;
    }
    // Below the camera's own minimum the call fails and the previous exposure of 20001 stays.
    EXPECT_EQ(camera.SetExposure(999), FG_OUT_OF_RANGE);
    EXPECT_EQ(camera.GetExposure(), 20001u);
}

// Gives each test a data folder of its own and a scripted camera whose section is
// MarquellSN_FAKE0001. The members depend on their order, as folder is built from temp and file
// from folder.
class CameraSectionTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::string folder = temp.DataFolder();
    std::string file = folder + "/camera.ini";
    FakeCamera camera{CameraScript{}};
};

TEST_F(CameraSectionTest, FullSectionLoadsWithStatusZero) {
    fgtest::WriteText(file,
                      "[MarquellSN_FAKE0001]\r\nExposureTime=12000\r\nGain=2,5\r\nTrigger=ASYNC\r\n"
                      "AutoTrigLevel=900\r\nTrigPolarity=7\r\nTrigDelay=300\r\nFlipY=1\r\n");
    // With an empty section name, the section is found by the camera's serial.
    EXPECT_EQ(camera.LoadCameraSection(folder, "camera.ini", ""), 0);
    EXPECT_EQ(camera.GetExposure(), 12000u);
    // The decimal comma in "2,5" is read as a point.
    EXPECT_FLOAT_EQ(camera.GetGain(), 2.5f);
    // The trigger word is matched without regard to case: ASYNC is mode 3.
    EXPECT_EQ(camera.GetTriggerMode(), 3);
    EXPECT_EQ(camera.GetAutoTrigLevel(), 900);
    // The file says 7, but the polarity comes back as 1.
    EXPECT_EQ(camera.GetTriggerPolarity(), 1);
    EXPECT_EQ(camera.GetTriggerDelay(), 300u);
    EXPECT_EQ(camera.GetFlipY(), 1);
}

TEST_F(CameraSectionTest, MissingOrEmptyKeysReportTheWarning) {
    struct Case {
        const char* body;
        uint16_t status;
        int16_t trigger;
    };
    // An empty value is not treated alike for all keys: Trigger and TrigDelay give the warning
    // when empty, FlipY does not.
    const Case cases[] = {
        // no ExposureTime: the others still apply
        {"Gain=3\r\nTrigger=auto\r\n", FG_INIT_WARNING, 4},
        // no Trigger key: "cw"
        {"ExposureTime=6000\r\nGain=1\r\n", 0, 1},
        // empty Trigger value: mode unchanged
        {"ExposureTime=6000\r\nGain=1\r\nTrigger=\r\n", FG_INIT_WARNING, 5},
        // an unknown word leaves the mode
        {"ExposureTime=6000\r\nGain=1\r\nTrigger=sometimes\r\n", 0, 5},
        // an exposure out of range answers the range error
        {"ExposureTime=500\r\nGain=1\r\n", FG_OUT_OF_RANGE, 1},
        {"ExposureTime=6000\r\nGain=1\r\nTrigDelay=\r\n", FG_INIT_WARNING, 1},
        {"ExposureTime=6000\r\nGain=1\r\nFlipY=\r\n", 0, 1},
    };
    for (const Case& c : cases) {
        // Mode 5 is what none of these rows would set, so finding it afterwards means the load
        // left the mode alone.
        camera.SetTriggerMode(5);
        fgtest::WriteText(file, std::string("[MarquellSN_FAKE0001]\r\n") + c.body);
        EXPECT_EQ(camera.LoadCameraSection(folder, "camera.ini", ""), c.status) << c.body;
        EXPECT_EQ(camera.GetTriggerMode(), c.trigger) << c.body;
    }
    // The first row once more, now for the gain: it must be applied although ExposureTime is
    // missing and the load reports a warning.
    camera.SetTriggerMode(5);
    fgtest::WriteText(file, "[MarquellSN_FAKE0001]\r\nGain=3\r\nTrigger=auto\r\n");
    camera.LoadCameraSection(folder, "camera.ini", "");
    EXPECT_FLOAT_EQ(camera.GetGain(), 3.0f);
}

TEST_F(CameraSectionTest, NamedSectionOfAnotherFile) {
    fgtest::WriteText(folder + "/ovtwin.ini", "[Model]\r\nExposureTime=7000\r\nGain=4\r\nHotPixels=12\r\n");
    // A section given by name is used in place of the one that belongs to the serial.
    EXPECT_EQ(camera.LoadCameraSection(folder, "ovtwin.ini", "Model"), 0);
    EXPECT_EQ(camera.GetExposure(), 7000u);
    EXPECT_EQ(CameraDevice::ReadIniNumber(folder, "ovtwin.ini", "Model", "HotPixels"), 12);
    EXPECT_EQ(CameraDevice::ReadIniNumber(folder, "ovtwin.ini", "Model", "Nothing"), 0);
    EXPECT_EQ(camera.ReadModelSettingNumber("Model", "Gain"), 4);
    // A missing number is -1 here but 0 from ReadIniNumber, so only this reader lets a caller tell
    // a missing key from a stored 0.
    EXPECT_EQ(camera.ReadModelSettingNumber("Model", "Nothing"), -1);
    std::string text;
    // The size counts the terminator, so 3 leaves room for two characters. "7000" becomes "70",
    // and cutting it is not reported as a failure.
    EXPECT_EQ(camera.ReadModelSettingText("Model", "ExposureTime", text, 3), 0);
    EXPECT_EQ(text, "70");
    EXPECT_EQ(camera.ReadModelSettingText("Model", "Nothing", text, 10), FG_INIT_WARNING);
}

TEST_F(CameraSectionTest, SavedSectionHoldsTheSevenKeysInOrder) {
    camera.SetExposure(15000);
    // Only the whole part is written, so 2.7 is saved as 2 and the camera reloaded below has a
    // gain of 2.0.
    camera.SetGain(2.7f);
    camera.SetTriggerMode(4);
    camera.SetAutoTrigLevel(-3);
    camera.SetTriggerPolarity(0);
    camera.SetTriggerDelay(250);
    camera.SetFlipY(1);
    EXPECT_EQ(camera.SaveCameraSection(folder), 0);
    // The whole text is compared, so the order of the keys and the CRLF line ends are fixed as
    // well.
    EXPECT_EQ(fgtest::ReadText(file),
              "[MarquellSN_FAKE0001]\r\nExposureTime=15000\r\nGain=2\r\nTrigger=auto\r\nAutoTrigLevel=-3\r\n"
              "TrigPolarity=0\r\nTrigDelay=250\r\nFlipY=1\r\n");

    // A second camera with the same serial but none of the settings above, so what it reports was
    // read from the file.
    FakeCamera reloaded{CameraScript{}};
    EXPECT_EQ(reloaded.LoadCameraSection(folder, "camera.ini", ""), 0);
    EXPECT_FLOAT_EQ(reloaded.GetGain(), 2.0f);
    EXPECT_EQ(reloaded.GetTriggerMode(), 4);
}

// A gain set through the library is taken as given (fgConfig 119); the
// section keeps its whole part, and one beyond the 64-bit range keeps the
// nearest end of it with its sign.
TEST_F(CameraSectionTest, GainsOfAnySizeAreSavedWithTheirSign) {
    // The fraction is cut towards zero, giving -2 and not -3. The largest float is still finite
    // and goes to the end of the range, but infinity is saved as 0.
    const std::pair<float, const char*> cases[] = {
        {-2.7f, "-2"},
        {1e20f, "9223372036854775807"},
        {-1e20f, "-9223372036854775808"},
        {std::numeric_limits<float>::max(), "9223372036854775807"},
        {std::numeric_limits<float>::infinity(), "0"},
    };
    for (const auto& [gain, saved] : cases) {
        camera.SetGain(gain);
        ASSERT_EQ(camera.SaveCameraSection(folder), 0);
        EXPECT_EQ(profile::GetString(file, "MarquellSN_FAKE0001", "Gain", "", 50), saved) << gain;
    }
}

TEST_F(CameraSectionTest, TriggerModeOutsideTheWordsIsNotSaved) {
    // The stale key must be gone afterwards, which shows that saving replaces the section and does
    // not merge into it.
    fgtest::WriteText(file, "[MarquellSN_FAKE0001]\r\nStale=1\r\n");
    camera.SetTriggerMode(0);
    // Mode 0 has no word to write. The call reports the failure, yet the six other keys are saved,
    // so a failed status does not mean an untouched file.
    EXPECT_EQ(camera.SaveCameraSection(folder), FG_CAMERA_FAILED);
    const auto keys = profile::SectionKeys(file, "MarquellSN_FAKE0001");
    EXPECT_EQ(keys, (std::vector<std::string>{"ExposureTime", "Gain", "AutoTrigLevel", "TrigPolarity", "TrigDelay",
                                              "FlipY"}));
}

TEST(CorrectionTable, TwoPointsSpanTheIdentity) {
    // The unused points stay zero, and the run of points stops before them.
    CorrectionPoint points[32] = {};
    points[0] = {0, 0};
    points[1] = {1023, 1023};
    // Filled with 7 so that entries the builder does not write can be told from those it does.
    std::vector<uint16_t> table(kCorrectionEntries, 7);
    // Positions and values are both scaled by 64. The last point lands on entry 1023 x 64 = 65472,
    // and the 63 entries after it continue the slope up to 65535.
    EXPECT_EQ(CameraDevice::BuildCorrectionTable(points, table.data(), 64, 1024), 1);
    for (int i = 0; i < kCorrectionEntries; ++i) ASSERT_EQ(table[size_t(i)], i) << i;
}

TEST(CorrectionTable, FirstPointAtTheEndFillsTheTailOnly) {
    CorrectionPoint points[32] = {};
    points[0] = {1023, 10};
    std::vector<uint16_t> table(kCorrectionEntries, 7);
    CameraDevice::BuildCorrectionTable(points, table.data(), 64, 1024);
    // Nothing is written ahead of the first point, so entry 65471 keeps its fill value.
    EXPECT_EQ(table[64 * 1023 - 1], 7);
    // One point gives no slope, so the tail is level at 10 x 64 = 640.
    for (int j = 64 * 1023; j < kCorrectionEntries; ++j) ASSERT_EQ(table[size_t(j)], 640) << j;
}

TEST(CorrectionTable, SegmentsInterpolateBetweenPoints) {
    CorrectionPoint points[32] = {};
    points[0] = {0, 0};
    points[1] = {100, 200};
    points[2] = {65535, 65535};
    std::vector<uint16_t> table(kCorrectionEntries, 7);
    CameraDevice::BuildCorrectionTable(points, table.data(), 1, 65536);
    EXPECT_EQ(table[0], 0);
    // The first segment rises by 2 for each entry: 50 gives 100 and 99 gives 198. Entry 100 is the
    // point itself, where the next segment begins.
    EXPECT_EQ(table[50], 100);
    EXPECT_EQ(table[99], 198);
    EXPECT_EQ(table[100], 200);
    // The second segment rises by 65335 / 65435, which puts entry 30000 at about 30054.3. The
    // tolerance of 1 covers rounding to a whole number.
    EXPECT_NEAR(table[30000], 200 + (30000 - 100) * (65335.0 / 65435.0), 1.0);
    EXPECT_EQ(table[65535], 65535);
}

TEST(CorrectionTable, ValuesBeyondThirtyTwoBitsKeepTheirLowSixteenBits) {
    // The run ends at point 30: its falling slope of -65535 per entry carries
    // the tail far below -2^31.
    CorrectionPoint points[32] = {};
    points[29] = {0, 65535};
    points[30] = {1, 0};
    std::vector<uint16_t> table(kCorrectionEntries, 7);
    CameraDevice::BuildCorrectionTable(points, table.data(), 1, 65536);
    // Entry n has the value (1 - n) x 65535, whose low 16 bits are n - 1 for n from 1 on. That is
    // why entry 2 holds 1 and entry 49153 holds 49152.
    EXPECT_EQ(table[0], 65535);
    EXPECT_EQ(table[2], 1);  // -65535
    // Entry 49153: -49152 x 65535 = -3,221,176,320 (exact in single
    // precision), whose low 16 bits are 49152.
    EXPECT_EQ(table[49153], 49152);
}

// ---------------------------------------------------------------- camera list

class CameraListTest : public ::testing::Test {
protected:
    TempFolder temp;
    // Scripts lists the cameras of each kind, in index order. Created records the kind and index
    // of each camera the list asked the source for.
    FakeSource source;
};

TEST_F(CameraListTest, OpenRefusesBadIndexesAndKinds) {
    source.Scripts[2] = {CameraScript{}};
    CameraList list(source);
    // Indexes count from 1 for the caller, so 0 is as invalid as 33. A kind without cameras gets a
    // different status.
    EXPECT_EQ(list.OpenCamera(2, 33), FG_CAMERA_FAILED);
    EXPECT_EQ(list.OpenCamera(2, 0), FG_CAMERA_FAILED);
    EXPECT_EQ(list.OpenCamera(1, 1), FG_NO_CAMERA);
    // All three calls are turned down before the source is asked to make a camera.
    EXPECT_TRUE(source.Created.empty());
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(CameraListTest, CamerasThatFailToOpenStayOut) {
    CameraScript absent;
    absent.Present = 0;
    CameraScript resetFails;
    resetFails.ResetStatus = FG_CAMERA_FAILED;
    CameraScript initFails;
    initFails.InitStatus = FG_CAMERA_FAILED;
    CameraScript incomplete;
    incomplete.InitStatus = FG_INIT_WARNING;
    incomplete.Serial = "INCOMPL1";
    // The position in this list decides the index: absent is camera 1 and incomplete is camera 4.
    source.Scripts[2] = {absent, resetFails, initFails, incomplete};
    CameraList list(source);
    EXPECT_EQ(list.OpenCamera(2, 1), FG_NO_CAMERA);
    EXPECT_EQ(list.OpenCamera(2, 2), FG_CAMERA_FAILED);
    EXPECT_EQ(list.OpenCamera(2, 3), FG_CAMERA_FAILED);
    EXPECT_EQ(list.Count(), 0);
    // A warning is not a failure to open. The camera joins the list and becomes current, so
    // callers must not treat every status other than 0 as "not open".
    EXPECT_EQ(list.OpenCamera(2, 4), FG_INIT_WARNING);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetSerial(), "INCOMPL1");
}

TEST_F(CameraListTest, InfraredIndexesAreZeroBasedAndTheLastOpenedIsCurrent) {
    CameraScript a, b;
    a.Serial = "AAAA0001";
    b.Serial = "BBBB0002";
    source.Scripts[2] = {a};
    source.Scripts[3] = {b};
    CameraList list(source);
    EXPECT_EQ(list.CountCameras(2), 1);
    EXPECT_EQ(list.CountCameras(3), 1);
    EXPECT_EQ(list.CountCameras(4), 0);
    EXPECT_EQ(list.OpenCamera(2, 1), 0);
    EXPECT_EQ(list.OpenCamera(3, 1), 0);
    // Both cameras were opened with index 1. Kind 2 passes it on as it is, while kind 3 hands the
    // source 0.
    EXPECT_EQ(source.Created, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {3, 0}}));
    EXPECT_EQ(list.CurrentIndex(), 1);
    EXPECT_EQ(list.GetSerial(), "BBBB0002");
    // A selection that fails must leave the current camera as it was. Positions in the list count
    // from 0 in order of opening, so 2 is one past the end.
    EXPECT_EQ(list.SelectCamera(2), FG_NO_CAMERA);
    EXPECT_EQ(list.CurrentIndex(), 1);
    EXPECT_EQ(list.SelectCamera(0), 0);
    EXPECT_EQ(list.GetSerial(), "AAAA0001");
}

TEST_F(CameraListTest, AnEmptyListGivesItsFixedAnswers) {
    CameraList list(source);
    uint16_t t1[1], t2[1];
    AnalogSettings analog{};
    EXPECT_EQ(list.Initialize(), 1);
    EXPECT_EQ(list.GetModelCode(), 0);
    EXPECT_EQ(list.GetModelName(), "");
    EXPECT_EQ(list.GetSerial(), "");
    // This is the text "-1", unlike the empty strings for the name and the serial.
    EXPECT_EQ(list.GetMapName(), "-1");
    EXPECT_EQ(list.SetSerial("A"), 19);
    EXPECT_EQ(list.SelectOutput(1), 19);
    // SelectOutput answers 19 without a camera, but WriteOutput answers 1.
    EXPECT_EQ(list.WriteOutput(1), 1);
    EXPECT_EQ(list.EnableStream(1), 19);
    EXPECT_EQ(list.GetTriggerPolarity(), -1);
    EXPECT_EQ(list.SetTriggerPolarity(1), 19);
    EXPECT_EQ(list.GetTriggerDelay(), 0xFFFFFFFFu);
    EXPECT_EQ(list.SetTriggerDelay(1), 19);
    EXPECT_EQ(list.GetExposure(), 0xFFFFFFFFu);
    EXPECT_EQ(list.SetExposure(1), 19);
    EXPECT_EQ(list.GetGain(), -1.0f);
    EXPECT_EQ(list.SetGain(1), 19);
    EXPECT_EQ(list.GetAnalogSettings(&analog), 19);
    EXPECT_EQ(list.GrabFrame(t1), 19);
    EXPECT_EQ(list.GetResolution(), -1);
    EXPECT_EQ(list.SetResolution(0), 19);
    // The trigger mode answers 19 where the resolution answers -1, and so does the interval kind.
    // A caller that tests for a negative value would take it for a mode.
    EXPECT_EQ(list.GetTriggerMode(), 19);
    EXPECT_EQ(list.IsTriggerModeExternal(), -1);
    EXPECT_EQ(list.SetTriggerMode(1), 19);
    EXPECT_EQ(list.GetAutoTrigLevel(), -1);
    EXPECT_EQ(list.SetAutoTrigLevel(1), 19);
    EXPECT_EQ(list.GetIntervalKind(), 19);
    EXPECT_EQ(list.SetIntervalKind(1), 19);
    EXPECT_EQ(list.GetFlipY(), -1);
    EXPECT_EQ(list.SetFlipY(1), 19);
    EXPECT_EQ(list.SetApplyCorrection(1), 19);
    // Correction tables have a status of their own, 18, which is also the answer when a table
    // pointer is null.
    EXPECT_EQ(list.CopyCorrectionTables(t1, t2), 18);
    EXPECT_EQ(list.IsExposureOptimal(), 0);
    EXPECT_EQ(list.GetExposureMin(), 0u);
    EXPECT_EQ(list.GetExposureMax(), 0u);
    EXPECT_EQ(list.GetOptimalExposureLow(), 0u);
    EXPECT_EQ(list.GetOptimalExposureHigh(), 0u);
}

TEST_F(CameraListTest, MissingRecordsAnswerAsAnEmptyList) {
    source.Scripts[2] = {CameraScript{}};
    CameraList list(source);
    ASSERT_EQ(list.OpenCamera(2, 1), 0);
    uint16_t t[1];
    // A camera is open here, so the 19 comes from the null pointer alone.
    EXPECT_EQ(list.GetAnalogSettings(nullptr), 19);
    EXPECT_EQ(list.GrabFrame(nullptr), 19);
    EXPECT_EQ(list.CopyCorrectionTables(t, nullptr), 18);
    EXPECT_EQ(list.IsTriggerModeExternal(), 0);
    // Mode 3 counts as external; the mode the camera opened with does not.
    list.SetTriggerMode(3);
    EXPECT_EQ(list.IsTriggerModeExternal(), 1);
}

TEST_F(CameraListTest, ClosingRewritesCameraIniWithTheOpenCamerasOnly) {
    const std::string file = temp.DataFolder() + "/camera.ini";
    // The section of a camera that is not open must disappear, since the file is written anew and
    // not added to.
    fgtest::WriteText(file, "[MarquellSN_OLDCAM01]\r\nExposureTime=1\r\n");
    CameraScript a;
    a.Serial = "CAM00001";
    source.Scripts[2] = {a};
    {
        // The inner block matters: camera.ini is written when the list is destroyed, so the checks
        // have to come after its end.
        CameraList list(source);
        ASSERT_EQ(list.OpenCamera(2, 1), 0);
        list.SetExposure(8000);
    }
    EXPECT_EQ(profile::SectionNames(file), (std::vector<std::string>{"MarquellSN_CAM00001"}));
    EXPECT_EQ(profile::SectionKeys(file, "MarquellSN_CAM00001"),
              (std::vector<std::string>{"ExposureTime", "Gain", "Trigger", "AutoTrigLevel", "TrigPolarity",
                                        "TrigDelay", "FlipY"}));
    EXPECT_EQ(profile::GetInt(file, "MarquellSN_CAM00001", "ExposureTime", 0), 8000);
}

// The old file holds until the new one, with every camera's section, is
// complete on disk: closing interrupted just before the rename changes nothing.
TEST_F(CameraListTest, AnInterruptedCloseLeavesTheOldCameraIni) {
    const std::string file = temp.DataFolder() + "/camera.ini";
    const std::string old = "[MarquellSN_OLDCAM01]\r\nExposureTime=1\r\n";
    fgtest::WriteText(file, old);
    CameraScript a;
    a.Serial = "CAM00001";
    source.Scripts[2] = {a};
    // The hook makes the replacement of camera.ini fail with EIO and returns 0 for any other
    // target, which lets that one go ahead.
    durable::SetBeforeRenameHook([](const std::string& target) { return target.ends_with("/camera.ini") ? EIO : 0; });
    {
        CameraList list(source);
        ASSERT_EQ(list.OpenCamera(2, 1), 0);
    }
    // The hook outlives the test, so it is removed before the checks and cannot disturb later
    // tests.
    durable::SetBeforeRenameHook(nullptr);
    EXPECT_EQ(fgtest::ReadText(file), old);
    // camera.ini is the only entry left, so the half-finished new file has been cleaned up too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.DataFolder()), std::filesystem::directory_iterator()), 1);
}

// ---------------------------------------------------------------- values and tables

TEST(IniValues, LeadingNumbers) {
    // Leading blanks are skipped and reading stops at the first character that is not a digit.
    // Text without a leading number gives 0, which cannot be told from a real 0.
    EXPECT_EQ(ParseLeadingInt("  42abc"), 42);
    EXPECT_EQ(ParseLeadingInt("-17"), -17);
    EXPECT_EQ(ParseLeadingInt("+5"), 5);
    EXPECT_EQ(ParseLeadingInt("x1"), 0);
    EXPECT_EQ(ParseLeadingInt(""), 0);
    // The exact result is left open. It only has to stay large, so it may neither wrap round to a
    // negative number nor be cut to 32 bits.
    EXPECT_GT(ParseLeadingInt("99999999999999999999999"), int64_t(1) << 40);
    EXPECT_DOUBLE_EQ(ParseLeadingNumber("2,5"), 2.5);
    EXPECT_DOUBLE_EQ(ParseLeadingNumber("-0.25x"), -0.25);
    EXPECT_DOUBLE_EQ(ParseLeadingNumber("abc"), 0.0);
    EXPECT_EQ(ToLower("PulseCount"), "pulsecount");
    EXPECT_EQ(JoinPath("/a/b", "c.ini"), "/a/b/c.ini");
    // A folder that already ends in a slash gets no second one.
    EXPECT_EQ(JoinPath("/a/b/", "c.ini"), "/a/b/c.ini");
}

TEST(ModelTables, NamesAndPitches) {
    EXPECT_EQ(UsbModelNameByCode(172), "Zentacam-QX-II-1/2");
    EXPECT_EQ(UsbModelNameByCode(191), "Zentacam-QX-II-2/3-IR");
    // A code without a name gives an empty string, not an error.
    EXPECT_EQ(UsbModelNameByCode(174), "");
    EXPECT_FLOAT_EQ(UsbPixelPitchByCode(170), 6.7f);
    EXPECT_FLOAT_EQ(UsbPixelPitchByCode(189), 4.65f);
    EXPECT_FLOAT_EQ(UsbPixelPitchByCode(173), 6.45f);
    // An unknown code gets the same 6.45 as code 173, so a pitch alone does not show that the
    // model is known.
    EXPECT_FLOAT_EQ(UsbPixelPitchByCode(999), 6.45f);
    EXPECT_TRUE(IsSupportedModel(202));
    EXPECT_TRUE(IsSupportedModel(186));
    EXPECT_FALSE(IsSupportedModel(174));
    EXPECT_FALSE(IsSupportedModel(185));
    EXPECT_EQ(InfraredModelName(), "Zentacam-QX-InGaAs");
}
