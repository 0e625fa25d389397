// The image record: its layout, building it from the capture geometry, its
// pixel buffer, the analysis window, the power calibration, the stamps and
// the camera tags.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>

#include "CaptureFixture.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/ViewRecords.h"
#include "view/PrintScreen.h"

namespace test {
namespace {

// Checks the image record from its byte layout to the stamps and tags written into it.
// StartPipeline builds Image::CurrentImage from the camera geometry and gives it a pixel buffer,
// whose address and capacity are also held in a transfer record; InitBackgroundImage does the same
// for a second record that shares the profile arrays. Tests on this fixture start from that state,
// while the plain ones call single functions on values of their own. The records, transfer records
// and capture links are globals, so a plain test that changes one puts it back at its end.
class ImageRecordTest : public CaptureFixture {};

// Exact offsets are pinned only up to the pixel pointer. From there on they depend on the pointer
// size of the build, so only order and alignment are checked. Inserting, resizing or moving an
// early field breaks this test.
TEST(ImageRecordLayout, FieldsBeforeThePixelPointerKeepTheirByteOffsets) {
    struct Field {
        const char* Name;
        size_t Offset;
        size_t Expected;
    };
    // Neighbouring offsets also fix the room for the strings: Text has 396 - 140 = 256 bytes and
    // Date has 412 - 396 = 16.
    const Field fields[] = {
        {"FrameTag", offsetof(ImageRecord, FrameTag), 0},
        {"BufferSamples", offsetof(ImageRecord, BufferSamples), 4},
        {"Width", offsetof(ImageRecord, Width), 8},
        {"Height", offsetof(ImageRecord, Height), 10},
        {"SizeX", offsetof(ImageRecord, SizeX), 12},
        {"SizeY", offsetof(ImageRecord, SizeY), 16},
        {"Stride", offsetof(ImageRecord, Stride), 20},
        {"SampleNumber", offsetof(ImageRecord, SampleNumber), 22},
        {"CameraIndex", offsetof(ImageRecord, CameraIndex), 24},
        {"CameraType", offsetof(ImageRecord, CameraType), 28},
        {"BitsPerPixel", offsetof(ImageRecord, BitsPerPixel), 32},
        {"InclusionX0", offsetof(ImageRecord, InclusionX0), 36},
        {"InclusionY1", offsetof(ImageRecord, InclusionY1), 42},
        {"PixelWidth", offsetof(ImageRecord, PixelWidth), 44},
        {"PixelHeight", offsetof(ImageRecord, PixelHeight), 48},
        {"AspectRatio", offsetof(ImageRecord, AspectRatio), 52},
        {"FocalLength", offsetof(ImageRecord, FocalLength), 56},
        {"ScaleFactor", offsetof(ImageRecord, ScaleFactor), 60},
        {"OriginX", offsetof(ImageRecord, OriginX), 76},
        {"OriginY", offsetof(ImageRecord, OriginY), 78},
        {"CWPower", offsetof(ImageRecord, CWPower), 80},
        {"Recalibrate", offsetof(ImageRecord, Recalibrate), 82},
        {"PowerCal", offsetof(ImageRecord, PowerCal), 84},
        {"PowerPerCount", offsetof(ImageRecord, PowerPerCount), 88},
        {"Text", offsetof(ImageRecord, Text), 140},
        {"Date", offsetof(ImageRecord, Date), 396},
        {"Time", offsetof(ImageRecord, Time), 412},
    };
    for (const auto& f : fields) EXPECT_EQ(f.Offset, f.Expected) << f.Name;
    // After the pointer the fields keep their order, each naturally aligned.
    const size_t order[] = {offsetof(ImageRecord, Pixels),      offsetof(ImageRecord, CentroidX),
                            offsetof(ImageRecord, TotalCounts), offsetof(ImageRecord, MeanLevel),
                            offsetof(ImageRecord, Crosshair),   offsetof(ImageRecord, Histogram),
                            offsetof(ImageRecord, RowSums),     offsetof(ImageRecord, HorzLine),
                            offsetof(ImageRecord, VertLine),    offsetof(ImageRecord, HorzProfile),
                            offsetof(ImageRecord, VertProfile), offsetof(ImageRecord, PolarStats)};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
    EXPECT_EQ(offsetof(ImageRecord, Pixels) % alignof(uint16_t*), 0u);
    EXPECT_EQ(offsetof(ImageRecord, PolarStats) % alignof(void*), 0u);
    EXPECT_EQ(sizeof(ProfileLine), 24u);
    EXPECT_EQ(offsetof(ProfileRecord, Angle), 12u);
    // Offsets behind a leading pointer are written with sizeof(void*) so that they hold for both
    // pointer sizes: FrameTag is at 8 + 12 = 20 in a 64-bit build and at 4 + 12 = 16 in a 32-bit
    // one.
    EXPECT_EQ(offsetof(FrameTransfer, Capacity), sizeof(void*));
    EXPECT_EQ(offsetof(FrameTransfer, FrameTag), sizeof(void*) + 12);
}

TEST_F(ImageRecordTest, BuiltFromTheDemoGeometry) {
    ScriptedUi ui;
    StartPipeline();
    const ImageRecord& r = Image::CurrentImage;
    EXPECT_EQ(r.Width, 1280);
    EXPECT_EQ(r.Height, 1024);
    EXPECT_EQ(r.Stride, 1280);
    EXPECT_EQ(r.BufferSamples, 1280 * 1024);
    EXPECT_FLOAT_EQ(r.PixelWidth, 6.7f) << "the demo camera is a model 170";
    EXPECT_FLOAT_EQ(r.AspectRatio, 1.0f);
    EXPECT_FLOAT_EQ(r.SizeX, 1280 * 6.7f);
    EXPECT_EQ(r.CameraType, 170);
    EXPECT_EQ(r.CameraIndex, 0);
    EXPECT_EQ(r.PeakValue, 65535);
    EXPECT_EQ(r.SampleNumber, 0);
    EXPECT_EQ(r.FrameTag, 0);
    // The record points at the view's own objects instead of holding copies, so a change made in
    // the view is seen through the record at once.
    EXPECT_EQ(r.Crosshair, &View::Crosshair);
    EXPECT_EQ(r.Aperture, &View::Aperture);
    EXPECT_EQ(r.RefPoint, &View::RefPoint);
    EXPECT_NE(r.PolarStats, nullptr);
    // The inclusion region is off by default: the whole image.
    EXPECT_EQ(r.InclusionX0, 0);
    // The bounds are inclusive, so the last column is the width less one.
    EXPECT_EQ(r.InclusionX1, 1279);
    EXPECT_EQ(r.InclusionY1, 1023);
    ASSERT_NE(r.HorzProfile.Values, nullptr);
    // In a form such as "Dec. 4, 2026" the dot is at index 3, and in "12:05:09 AM" the M is at
    // index 10, so both checks hold at whatever moment the test runs.
    EXPECT_EQ(r.Date[3], '.') << std::string(r.Date, 16);
    EXPECT_TRUE(r.Time[10] == 'M') << std::string(r.Time, 16);
}

TEST_F(ImageRecordTest, BothRecordsShareTheProfileArraysAcrossARebuild) {
    ScriptedUi ui;
    StartPipeline();
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    EXPECT_EQ(backgnd::BackgroundImage.HorzProfile.Values, Image::CurrentImage.HorzProfile.Values);
    EXPECT_EQ(backgnd::BackgroundImage.VertProfile.Positions, Image::CurrentImage.VertProfile.Positions);
    EXPECT_NE(Image::CurrentImage.HorzProfile.Values, Image::CurrentImage.VertProfile.Values);
    // A value is planted first, because arrays that were zero already would not show that clearing
    // reaches them.
    Image::CurrentImage.HorzProfile.Values[5] = 77;
    Image::ClearProfileArrays();
    EXPECT_EQ(Image::CurrentImage.HorzProfile.Values[5], 0);
}

TEST_F(ImageRecordTest, ReattachingTheSameGeometryKeepsAndZeroesTheBufferAnotherReplacesIt) {
    ScriptedUi ui;
    StartPipeline();
    ImageRecord& r = Image::CurrentImage;
    uint16_t* first = r.Pixels;
    std::fill(r.Pixels, r.Pixels + r.BufferSamples, uint16_t(7));
    // With the geometry unchanged the same memory is kept but zeroed, so pointers to it stay valid
    // while the old pixels are lost.
    ASSERT_EQ(Image::AttachImageBuffer(r, Image::CurrentTransfer), 0);
    EXPECT_EQ(r.Pixels, first);
    EXPECT_EQ(std::count(r.Pixels, r.Pixels + r.BufferSamples, 0), r.BufferSamples);

    int16_t half = Image::ResHalf;
    ASSERT_EQ(fgConfig(FGM_RESOLUTION, FG_SET, &half), 0);
    // The changed resolution takes effect here: the buffer is replaced and Capacity, counted in
    // samples, becomes 640 * 512 = 327680. A pointer taken before this call, such as first, must
    // not be used after it.
    ASSERT_EQ(Image::AttachImageBuffer(r, Image::CurrentTransfer), 0);
    ASSERT_EQ(Image::InitImageRecord(r), 0);
    EXPECT_EQ(r.Width, 640);
    EXPECT_EQ(r.Height, 512);
    EXPECT_EQ(r.BufferSamples, 640 * 512);
    EXPECT_EQ(Image::CurrentTransfer.Capacity, 640u * 512u);
    // Half as many pixels of twice the width cover the same sensor: 640 * 13.4 and 1280 * 6.7 both
    // give 8576.
    EXPECT_FLOAT_EQ(r.PixelWidth, 13.4f) << "doubled at half resolution";
}

TEST_F(ImageRecordTest, ReleasingABufferAlsoEmptiesItsTransferRecord) {
    ScriptedUi ui;
    StartPipeline();
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    ASSERT_NE(backgnd::BackgroundTransfer.Buffer, nullptr);
    ASSERT_EQ(backgnd::ReleaseBackgroundBuffer(), 0);
    EXPECT_EQ(backgnd::BackgroundImage.Pixels, nullptr);
    // The transfer record holds the same address as the image record, so both must be emptied
    // together or one would be left pointing at released memory.
    EXPECT_EQ(backgnd::BackgroundTransfer.Buffer, nullptr);
    EXPECT_EQ(backgnd::BackgroundTransfer.Capacity, 0u);
    EXPECT_EQ(Image::ReleaseImageBuffer(backgnd::BackgroundImage), 0) << "no buffer: nothing to do";
    // Attaching again allocates afresh.
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    EXPECT_NE(backgnd::BackgroundImage.Pixels, nullptr);
}

struct WindowCase {
    bool On;
    float Center;
    float Size;
    int16_t ImageSize;
    int16_t First;
    int16_t Last;
};

// The rows follow last = center + size / 2 in whole numbers and first = last - size + 1, each then
// clipped to the image. Size 11 at 50 gives 55 and 45; size 10 gives 55 and 46, so an even size
// has its extra pixel after the center. Center 200 gives 205, clipped to 99, but 196 stays, and
// code that loops from first to last then sees an empty window.
TEST(AnalysisWindow, FromTheInclusionRegion) {
    const WindowCase cases[] = {
        {true, 50, 11, 100, 45, 55},
        {true, 50, 10, 100, 46, 55},
        {true, 3, 20, 100, 0, 13},       // clipped at the start
        {true, 95, 20, 100, 86, 99},     // clipped at the end
        {true, 50, 1, 100, 50, 50},
        {false, 50, 11, 641, 0, 640},    // off: the whole image
        {true, 200, 10, 100, 196, 99},   // outside: last before first
    };
    for (const auto& c : cases) {
        ImageRecord image{};
        image.Width = image.Height = c.ImageSize;
        ApertureSpec incl{};
        incl.On = ToBool16(c.On);
        incl.X = incl.Y = c.Center;
        incl.ShapeBlock.Width = incl.ShapeBlock.Height = c.Size;
        Image::ApplyInclusionBounds(image, incl);
        EXPECT_EQ(image.InclusionX0, c.First) << c.Center << " " << c.Size;
        EXPECT_EQ(image.InclusionX1, c.Last) << c.Center << " " << c.Size;
        EXPECT_EQ(image.InclusionY0, c.First);
        EXPECT_EQ(image.InclusionY1, c.Last);
    }
}

struct RescaleCase {
    int16_t From;
    int16_t To;
    float Value;
    float Expected;
};

// Going to half resolution, the rows fit (value + 1) / 2 rounded to the nearest whole number, with
// ties going to the even one: 100 gives 50.5 and so 50, 102 gives 51.5 and so 52, 7 gives 4. Going
// back simply doubles, so 102 would return as 104. Full and frame resolution share one scale.
TEST(AnalysisWindow, RescaledBetweenResolutions) {
    // Only the arithmetic: the rescaled region is not checked against an
    // image nor sent to the view here.
    struct KeepRegion : Capture::CaptureLinks {
        void ApplyInclusionConfig(ApertureSpec&) override {}
    } services;
    // The links object is a local of this test, so it has to be detached again before the test
    // returns.
    Capture::SetLinks(&services);
    const RescaleCase cases[] = {
        {Image::ResFull, Image::ResHalf, 101, 51}, {Image::ResFull, Image::ResHalf, 100, 50},
        {Image::ResFull, Image::ResHalf, 102, 52}, {Image::ResFrame, Image::ResHalf, 7, 4},
        {Image::ResHalf, Image::ResFull, 51, 102}, {Image::ResHalf, Image::ResFrame, 0.5f, 1},
        {Image::ResFull, Image::ResFrame, 101, 101}, {Image::ResHalf, Image::ResHalf, 33, 33},
    };
    for (const auto& c : cases) {
        ApertureSpec incl{};
        incl.X = incl.Y = incl.ShapeBlock.Width = incl.ShapeBlock.Height = c.Value;
        Image::RescaleInclusionRegion(c.From, c.To, incl);
        EXPECT_EQ(incl.X, c.Expected) << c.From << "->" << c.To << " " << c.Value;
        EXPECT_EQ(incl.Y, c.Expected);
        EXPECT_EQ(incl.ShapeBlock.Width, c.Expected);
        EXPECT_EQ(incl.ShapeBlock.Height, c.Expected);
    }
    Capture::SetLinks(nullptr);
}

// With 4 as the second argument the result is the next even number, not the next multiple of four:
// 641 gives 642 and 1 gives 2. Even widths and zero stay as they are.
TEST(ImageRecordStride, OddWidthsRoundUpToEven) {
    const std::pair<int32_t, int32_t> cases[] = {{641, 642}, {640, 640}, {1, 2}, {1279, 1280}, {0, 0}};
    for (const auto& [width, stride] : cases) EXPECT_EQ(Globals::AlignUp(width, 4), stride) << width;
}

TEST_F(ImageRecordTest, PowerSettingsKeepTheCurrentValueForMissingOrNonPositiveEntries) {
    ScriptedUi ui;
    StartPipeline();
    const std::string ini = DataFolder() + "power.ini";
    ImageRecord& r = Image::CurrentImage;
    r.CWPower = kTrue16;
    r.Recalibrate = kTrue16;
    r.PowerCal = 2.0f;
    r.PowerPerCount = 1.0f;
    // CWPower is the one usable entry here. 0 and -4 are not positive, and Recalibrate is absent,
    // so these three keep the values set above.
    WriteDataFile("power.ini", "[Power]\r\nCWPower=off\r\nPowerCal=0\r\nPowerScalar=-4\r\n");
    EXPECT_EQ(Image::LoadPowerSettings(ini), 0);
    EXPECT_FALSE(FromBool16(r.CWPower));
    EXPECT_TRUE(FromBool16(r.Recalibrate)) << "missing: kept";
    EXPECT_FLOAT_EQ(r.PowerCal, 2.0f);
    EXPECT_FLOAT_EQ(r.PowerPerCount, 1.0f);
    // A decimal comma is accepted when reading, so 3,5 becomes 3.5; saving writes it back with a
    // point.
    WriteDataFile("power.ini", "[Power]\r\nRecalibrate=off\r\nPowerCal=3,5\r\nPowerScalar=0.25\r\n");
    Image::LoadPowerSettings(ini);
    EXPECT_FALSE(FromBool16(r.Recalibrate));
    EXPECT_FLOAT_EQ(r.PowerCal, 3.5f);
    EXPECT_FLOAT_EQ(r.PowerPerCount, 0.25f);

    EXPECT_EQ(Image::SavePowerSettings(ini), 0);
    const std::string text = ReadFile(ini);
    EXPECT_NE(text.find("CWPower=off"), std::string::npos) << text;
    EXPECT_NE(text.find("PowerCal=3.5"), std::string::npos) << text;
    EXPECT_NE(text.find("PowerScalar=0.25"), std::string::npos) << text;
    // The folder does not exist, so the file cannot be written and the failure comes back as 1.
    EXPECT_EQ(Image::SavePowerSettings(DataFolder() + "missing/folder/power.ini"), 1);
}

TEST_F(ImageRecordTest, BuildingTheBackgroundRecordResetsItsOwnPowerFields) {
    ScriptedUi ui;
    StartPipeline();
    // The existing settings are copied in front of the new section, so that adding the power entry
    // does not lose them.
    WriteDataFile("ovtwin.ini", ReadFile(Brixel::gsMainIniPath) + "[Power]\r\nPowerCal=9\r\n");
    backgnd::BackgroundImage.PowerCal = 5;
    Image::CurrentImage.PowerCal = 4;
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    // The background record ends with 2, neither its former 5 nor the 9 from the file. The 9 goes
    // to the current image and replaces its 4.
    EXPECT_FLOAT_EQ(backgnd::BackgroundImage.PowerCal, 2.0f);
    EXPECT_FLOAT_EQ(Image::CurrentImage.PowerCal, 9.0f);
}

// Month names are three letters and a dot, even for May, and the day is not padded. Hours run from
// 01 to 12 with two digits: hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
TEST(CaptureStamps, DateAndTimeForms) {
    struct Case {
        int Year, Month, Day, Hour, Minute, Second;
        const char* Date;
        const char* Time;
    };
    const Case cases[] = {
        {2026, 12, 4, 0, 5, 9, "Dec. 4, 2026", "12:05:09 AM"},
        {2027, 1, 31, 13, 0, 0, "Jan. 31, 2027", "01:00:00 PM"},
        {2026, 5, 10, 12, 30, 59, "May. 10, 2026", "12:30:59 PM"},
        {2026, 9, 9, 11, 59, 59, "Sep. 9, 2026", "11:59:59 AM"},
    };
    for (const auto& c : cases) {
        std::tm t{};
        t.tm_year = c.Year - 1900;
        t.tm_mon = c.Month - 1;
        t.tm_mday = c.Day;
        t.tm_hour = c.Hour;
        t.tm_min = c.Minute;
        t.tm_sec = c.Second;
        char date[16], time[16];
        Image::FormatStampDate(t, date);
        Image::FormatStampTime(t, time);
        EXPECT_STREQ(date, c.Date);
        EXPECT_STREQ(time, c.Time);
        // The array starts uninitialized and the longest date here has 13 characters, so a zero in
        // the last byte must have been written by the formatter.
        EXPECT_EQ(date[15], 0);
    }
}

// Codes -1 and 170 share a tag, and a code without one, such as 171, gives an empty string rather
// than an error.
TEST(CameraTags, ByModelCode) {
    const std::pair<int32_t, const char*> cases[] = {{-1, "VS"},  {170, "VS"},  {186, "-UV"}, {172, "-V1"},
                                                     {188, "-U1"}, {173, "-V2"}, {190, "-U2"}, {202, "-IR"},
                                                     {171, ""},    {0, ""},      {191, ""}};
    for (const auto& [code, tag] : cases) {
        Image::CurrentImage.CameraType = code;
        EXPECT_EQ(Image::GetCameraTypePrefix(), tag) << code;
    }
    // This test has no fixture to rebuild the global record, so it clears the camera type it left
    // there.
    Image::CurrentImage = ImageRecord{};
}

TEST_F(ImageRecordTest, ALoadedFileBecomesANewFrameWithItsNameAndTime) {
    ScriptedUi ui;
    StartPipeline();
    const std::string path = DataFolder() + "beam.bin";
    WriteDataFile("beam.bin", "x");
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 15;
    t.tm_min = 4;
    t.tm_sec = 5;
    // A negative value lets mktime work out daylight saving itself, so that 15:04:05 local time
    // comes back as 03:04:05 PM in any time zone.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    utimbuf times{when, when};
    // The file gets a modification time in the past, so the stamps below can only come from the
    // file and not from the clock.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    ImageRecord& r = Image::CurrentImage;
    EXPECT_EQ(Image::AddImageToBuffer(path, Image::CurrentTransfer, r), 0);
    EXPECT_NE(r.FrameTag, 0);
    EXPECT_EQ(r.FrameTag, Image::CurrentTransfer.FrameTag);
    EXPECT_STREQ(r.Text, "BEAM.BIN");
    EXPECT_STREQ(r.Date, "Mar. 7, 2025");
    EXPECT_STREQ(r.Time, "03:04:05 PM");
}

// A result of -1 means that the image may be added and 0 that the operator refused. Cancel keeps
// the stored samples, while OK empties the buffer first, so types are never mixed in it.
TEST_F(ImageRecordTest, CameraTypeMismatchAsksBeforeMixingAndClearsOnOk) {
    ScriptedUi ui;
    StartPipeline();
    // An empty buffer never asks.
    EXPECT_EQ(Image::CheckCameraTypeMismatch(188), -1);
    Image::CurrentImage.BitsPerPixel = 16;
    Sample::StoreSample(Image::CurrentImage);
    ASSERT_EQ(Sample::GetSampleCount(), 1);
    ASSERT_EQ(Image::CurrentImage.CameraType, 170);
    EXPECT_EQ(Image::CheckCameraTypeMismatch(170), -1);

    ui.Expect("The next image you add to the buffer will be from a ", Ports::vbCancel);
    EXPECT_EQ(Image::CheckCameraTypeMismatch(188), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 1);
    ASSERT_EQ(ui.Boxes.size(), 1u);
    EXPECT_EQ(ui.Boxes[0].Title, "Camera Type Mismatch");
    EXPECT_EQ(ui.Boxes[0].Style, Ports::vbOKCancel);
    // The library writes a model name into a buffer of the caller, here 30 blanks and a
    // terminator. The blanks around the name are trimmed before it goes into the expected text.
    char name170[31], name188[31];
    std::memset(name170, ' ', 30);
    std::memset(name188, ' ', 30);
    name170[30] = name188[30] = 0;
    fgConfig(FGM_MODEL_NAME, 170, name170);
    fgConfig(FGM_MODEL_NAME, 188, name188);
    auto trim = [](const char* s) {
        std::string t(s);
        t.erase(t.find_last_not_of(' ') + 1);
        return t.substr(t.find_first_not_of(' '));
    };
    EXPECT_EQ(ui.Boxes[0].Text, "The next image you add to the buffer will be from a " + trim(name188) +
                                    ". \r\nThe current image is from a " + trim(name170) +
                                    ". \r\nThe image buffer will be cleared to avoid mixing image types in the buffer.");

    ui.Expect("The next image you add", Ports::vbOK);
    EXPECT_EQ(Image::CheckCameraTypeMismatch(188), -1);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
    EXPECT_EQ(Services.TestName, "Test");

    // The remote link clears without asking.
    Image::CurrentImage.CameraType = 170;
    Sample::StoreSample(Image::CurrentImage);
    Services.Remote = true;
    EXPECT_EQ(Image::CheckCameraTypeMismatch(202), -1);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
}

TEST_F(ImageRecordTest, CapturePromptPositionIsKeptInTheEnvironmentFile) {
    ScriptedUi ui;
    StartPipeline();
    Image::SaveCapturePromptPosition(120, 340);
    // X is stored as the first and Y as the third of four numbers; the other two are written as 0.
    EXPECT_NE(ReadFile(Brixel::gsEnvIniPath).find("CaptureWindow=120,0,340,0"), std::string::npos);
    // Zeroed first, so that the values checked next must come from the file and not from memory.
    Image::gnPromptX = Image::gnPromptY = 0;
    Image::LoadCapturePromptPosition();
    EXPECT_EQ(Image::gnPromptX, 120);
    EXPECT_EQ(Image::gnPromptY, 340);
    IniFiles::DeleteKey("OVTWIN", "CaptureWindow", Brixel::gsEnvIniPath);
    Image::LoadCapturePromptPosition();
    EXPECT_EQ(Image::gnPromptX, 120) << "no stored position keeps the current one";
    EXPECT_EQ(Image::gnPromptY, 340);
}

}  // namespace
}  // namespace test
