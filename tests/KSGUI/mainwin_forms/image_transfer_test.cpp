// Import and export on the program's own road, in Demo against the real
// libraries: binary, ASCII and 16-bit PNG files round trip pixel for pixel,
// names carry the camera tag and the sample number, a binary file counts
// the frames it holds, hostile files are refused with the buffer as it was,
// graphic files go through the imaging control; the profile export keeps
// the crosshair inside the image; the copy and the print of the view.
#include <gtest/gtest.h>

#include <wx/image.h>

#include <algorithm>
#include <regex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KSGUI/capture/CaptureFixture.h"
#include "KSGUI/core/ProgramFixture.h"
#include "camsetup/CameraLinks.h"
#include "program/CaptureAnswers.h"
#include "KSGUI/core/ScriptedPorts.h"
#include "analysis/ResultsGrid.h"
#include "camsetup/Camera.h"
#include "camsetup/CameraTypeDialog.h"
#include "capture/Image.h"
#include "capture/ImageSelection.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/PicturePorts.h"
#include "program/ProgramAnswers.h"
#include "core/ToolTip.h"
#include "durable.h"
#include "ksfg32.h"
#include "ksfile32.h"
#include "mainwin/Edit.h"
#include "mainwin/Export.h"
#include "mainwin/File.h"
#include "mainwin/ImageFiles.h"
#include "mainwin/Import.h"
#include "capture/Options.h"
#include "platform/imaging/GraphicFixtures.h"
#include "reports/PdfJobPrinter.h"
#include "reports/Report.h"
#include "reports/ReportSetup.h"
#include "view/View.h"
#include "view/PicturePrint.h"
#include "core/ViewRecords.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// Brings the program up in virtual mode and sends frames out through File::ExportImages and the
// export dialog and back in through File::ImportImageFile and the import dialog, comparing pixels,
// names, sample counts and error texts. Most tests begin with a binary file of three computed
// frames, so an expected image can be worked out again from its frame number. Image::CurrentImage,
// the sample buffer, Options and the view's palette are shared state; a test that changes an
// option sets it back at its end. The last tests cover page scaling, printing and copying, and run
// without the program fixture.
const char* const kDemoEnvironment = "[OVTWIN]\r\nMultipleInstances=off\r\n[FG Hardware]\r\nVirtualMode=2\r\n";

using graphicfixtures::Shell;

// Copies whole rows of Stride pixels, so a comparison covers columns beyond Width as well. It must
// be a copy: the next import or export puts another sample into the current image.
std::vector<uint16_t> CurrentPixels() {
    const ImageRecord& image = Image::CurrentImage;
    return std::vector<uint16_t>(image.Pixels, image.Pixels + size_t(image.Stride) * size_t(image.Height));
}

// A frame whose every pixel tells its place and its frame.
std::vector<uint16_t> PatternFrame(int frame) {
    const ImageRecord& image = Image::CurrentImage;
    std::vector<uint16_t> pixels(size_t(image.Stride) * size_t(image.Height));
    // The mask keeps 14 bits, so values stay within 0 to 16383 and start over: in frame 0 pixel
    // 2341 gives 16387, which becomes 3. Pixel 0 of frame 2 is 2000, so two frames differ from
    // their first pixel on.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t((i * 7 + size_t(frame) * 1000) & 0x3FFF);
    return pixels;
}

// Powers the whole program up and down around every test. The import helper and the image
// selection answer work on members, which a test sets before it exports: picks_ holds sample
// numbers from 1, and empty means all samples; png16_ chooses the PNG depth.
class ImageTransferTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        Capture::InstallProgramAnswers();
        Camera::InstallCameraLinks();
        Links::InstallProgramAnswers();
        // The environment file and the links above have to be in place before PowerUp, which
        // starts the program with them.
        WriteDataFile("ovtwenv.ini", kDemoEnvironment);
        PrepareDataFolder();
        ASSERT_EQ(Brixel::PowerUp(), 0);
        // A height of 0 would make the pattern frames empty, and comparing two empty images would
        // pass without proving anything.
        ASSERT_GT(Image::CurrentImage.Height, 0);
        out_ = root_ + "/out/";
        fs::create_directories(out_);
        // The operator picks every sample in the image selection dialog.
        ImageSelection::SetShower([this](ImageSelection& s) {
            // With picks this clears the selection, so that the icon clicks below build it from
            // nothing. Only samples on the first page can be picked this way.
            s.SelectAll(picks_.empty());
            // The icons of the first page, clicked one by one.
            for (int16_t i = 1; i <= s.ListCount() && i <= ImageSelection::kIcons; ++i)
                if (std::count(picks_.begin(), picks_.end(), s.Value(i)) > 0) s.ClickIcon(int16_t(i - 1), false);
            // Noted before the choice of depth, as the frame's visibility depends on the export
            // type and is checked by the tests.
            PngFrameShown = s.PngFrameVisible();
            s.PngClick(png16_ ? ImageSelection::kPng16Bit : ImageSelection::kPng8Bit);
            s.Click(ImageSelection::Ok);
        });
    }
    void TearDown() override {
        // The answer set in SetUp holds this fixture's pointer, so it must go before the fixture
        // does.
        ImageSelection::SetShower(nullptr);
        // Power goes down while the neighbours and links are still set; they are cut off
        // afterwards.
        Brixel::PowerDown();
        SetNeighbours(nullptr);
        Links::SetAnalysis(nullptr);
        Links::SetCore(nullptr);
        ResetPipeline();
        ProgramFixture::TearDown();
    }

    // A binary file of three pattern frames at the current geometry.
    std::string WriteThreeFrames(const std::string& name) {
        const std::string path = out_ + name;
        ImageFileHeader header{};
        // One header announcing three frames serves all three saves; the last argument of
        // fileImgSave says which frame is being written.
        File::BuildImageFileHeader(Image::CurrentImage, kImageFileBinary, 3, header);
        for (int f = 0; f < 3; ++f) {
            const auto frame = PatternFrame(f);
            EXPECT_EQ(fileImgSave(path.c_str(), &header, frame.data(), int16_t(f)), 0);
        }
        return path;
    }

    // Takes the type by value. File::ImportImageFile writes the corrected type back into its
    // argument, so tests that check the correction call it directly.
    int16_t Import(const std::string& path, int16_t type = 0) { return File::ImportImageFile(path, type); }

    std::string out_;
    std::vector<int16_t> picks_;
    bool png16_ = false;
    bool PngFrameShown = false;
};

TEST_F(ImageTransferTest, BinaryFileRoundTripsWithItsTagAndFrameCount) {
    ScriptedUi ui;
    const std::string source = WriteThreeFrames("x-UV.bin");
    // Tagged: no camera type question.
    ASSERT_EQ(Import(source), 0);
    ASSERT_EQ(Sample::GetSampleCount(), 3);
    EXPECT_EQ(Image::CurrentImage.CameraType, 186);
    // After an import the last frame read is the current image: frame 2 counted from 0, which is
    // sample 3 counted from 1.
    EXPECT_EQ(CurrentPixels(), PatternFrame(2));

    ASSERT_EQ(File::ExportImages(out_, "beam", 0), 0);
    // The tag and the extension are added to the bare title: camera type 186 gives -UV and export
    // type 0 gives .bin.
    const std::string exported = out_ + "beam-UV.bin";
    ASSERT_TRUE(fs::exists(exported));
    ImageFileHeader header{};
    File::ReadImageFileHeader(exported, header);
    EXPECT_EQ(header.FrameCount, 3);
    // The frames are the source's, byte for byte.
    const std::string a = ReadFile(source), b = ReadFile(exported);
    // Fatal on a difference. The comparison below skips the first 128 bytes, the header, which may
    // differ between the two files.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a.compare(128, std::string::npos, b, 128, std::string::npos) == 0);
    // The sample shown before the export is shown again.
    EXPECT_EQ(Sample::GetCurrentSample(), 3);

    // Back in: three more samples with the same frames.
    ASSERT_EQ(Import(exported), 0);
    // An import adds to the buffer and does not replace it: 3 samples and 3 more.
    EXPECT_EQ(Sample::GetSampleCount(), 6);
    EXPECT_EQ(CurrentPixels(), PatternFrame(2));
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(ImageTransferTest, SeveralSamplesAreNamedByNumberAndGraphicTypesKeepTheirExtension) {
    ScriptedUi ui;
    ASSERT_EQ(Import(WriteThreeFrames("x-UV.bin")), 0);
    // Sample numbers, not positions in the list: the files are beam1 and beam3. With more than one
    // sample the number goes between title and tag, and the .jpg typed here gives way to the .bmp
    // of type 2.
    picks_ = {1, 3};
    ASSERT_EQ(File::ExportImages(out_, "beam.jpg", 2), 0);
    EXPECT_TRUE(fs::exists(out_ + "beam1-UV.bmp"));
    EXPECT_TRUE(fs::exists(out_ + "beam3-UV.bmp"));
    EXPECT_FALSE(fs::exists(out_ + "beam2-UV.bmp"));
    EXPECT_FALSE(fs::exists(out_ + "beam.jpg"));
    EXPECT_FALSE(PngFrameShown);
    // Raw output: 24 bits, the sample's two bytes in green and red.
    Options::VGAPixels = 0;
    picks_ = {2};
    // A single sample gets no number, and a title that already carries the tag and the extension
    // is not given them twice.
    ASSERT_EQ(File::ExportImages(out_, "raw-UV.bmp", 2), 0);
    EXPECT_NE(Shell("file '" + out_ + "raw-UV.bmp'").find("24"), std::string::npos);
    // and back in through the imaging control: the same samples.
    Camera::gbImportTypeDefault = true;
    ASSERT_EQ(Import(out_ + "raw-UV.bmp", 0), 0);
    // Samples count from 1 and pattern frames from 0, so sample 2 is frame 1.
    EXPECT_EQ(CurrentPixels(), PatternFrame(1));
    Camera::gbImportTypeDefault = false;
}

TEST_F(ImageTransferTest, PngIsSixteenBitGreyOnlyWhenChosen) {
    ScriptedUi ui;
    ASSERT_EQ(Import(WriteThreeFrames("x-UV.bin")), 0);
    picks_ = {2};
    png16_ = true;
    // Export and import number the formats differently: PNG is type 6 on export and 7 on import,
    // because the import list has EPS in between.
    ASSERT_EQ(File::ExportImages(out_, "p16", 6), 0);
    EXPECT_TRUE(PngFrameShown);
    EXPECT_EQ(File::PNGType, 16);
    const std::string png16 = out_ + "p16-UV.png";
    const std::string check = Shell("pngcheck -v '" + png16 + "'");
    // The depth is read by an outside tool, so an error shared by the program's own writer and
    // reader would still be noticed.
    EXPECT_NE(check.find("16-bit grayscale"), std::string::npos) << check;
    // Read back as type 0: the extension makes it type 7.
    int16_t type = 0;
    ASSERT_EQ(File::ImportImageFile(png16, type), 0);
    EXPECT_EQ(type, 7);
    // All 14 bits survive the round trip; a file of 8 bits could not give the same pixels back.
    EXPECT_EQ(CurrentPixels(), PatternFrame(1));

    png16_ = false;
    ASSERT_EQ(File::ExportImages(out_, "p8", 6), 0);
    // PNGType follows the dialog's choice on each export, so the 16 of the export before does not
    // stick.
    EXPECT_EQ(File::PNGType, 8);
    const std::string check8 = Shell("pngcheck -v '" + out_ + "p8-UV.png'");
    EXPECT_EQ(check8.find("16-bit"), std::string::npos) << check8;
    EXPECT_NE(check8.find("No errors detected"), std::string::npos) << check8;
    EXPECT_NE(check8.find("8-bit palette"), std::string::npos) << check8;
}

TEST_F(ImageTransferTest, AsciiFileRoundTrips) {
    ScriptedUi ui;
    ASSERT_EQ(Import(WriteThreeFrames("x-UV.bin")), 0);
    picks_ = {1};
    ASSERT_EQ(File::ExportImages(out_, "a", 1), 0);
    ASSERT_TRUE(fs::exists(out_ + "a-UV.img"));
    ASSERT_EQ(Import(out_ + "a-UV.img", 1), 0);
    // Three samples from the binary file and one from the ASCII file.
    EXPECT_EQ(Sample::GetSampleCount(), 4);
    EXPECT_EQ(CurrentPixels(), PatternFrame(0));
}

TEST_F(ImageTransferTest, NoSelectionWritesAndReportsNothing) {
    ScriptedUi ui;
    ASSERT_EQ(Import(WriteThreeFrames("x-UV.bin")), 0);
    // Takes the place of the answer set in SetUp. A cancelled selection returns 0, the same as a
    // finished export, so the missing file is what tells them apart.
    ImageSelection::SetShower([](ImageSelection& s) { s.Click(ImageSelection::Cancel); });
    ASSERT_EQ(File::ExportImages(out_, "none", 0), 0);
    EXPECT_FALSE(fs::exists(out_ + "none-UV.bin"));
    EXPECT_TRUE(ui.Boxes.empty());
}

TEST_F(ImageTransferTest, HostileFilesAreRefusedAndTheBufferStays) {
    ScriptedUi ui;
    ASSERT_EQ(Import(WriteThreeFrames("x-UV.bin")), 0);
    const auto before = CurrentPixels();
    // A header whose width is nonsense, one whose frames are missing, a
    // PNG of the system's marking that is cut short, a picture too large.
    std::string bytes = ReadFile(out_ + "x-UV.bin");
    std::string bad = bytes;
    const int16_t zero = 0;
    // Overwrites the two bytes of the width at offset 20 with zero and leaves the rest of the
    // header and the frames intact, so the refusal can come from the width alone.
    std::memcpy(&bad[20], &zero, 2);
    std::ofstream(out_ + "w-UV.bin", std::ios::binary) << bad;
    ui.Expect("is not a valid binary image file");
    EXPECT_EQ(Import(out_ + "w-UV.bin"), File::kImportRefused);

    // Three frames announced, the last two cut off: the first comes in,
    // the second fails and the third is not tried.
    std::ofstream(out_ + "cut-UV.bin", std::ios::binary) << bytes.substr(0, 128 + (bytes.size() - 128) / 3 + 10);
    ui.Expect("Error reading from file");
    EXPECT_NE(Import(out_ + "cut-UV.bin"), 0);
    // Three samples from the good file and the one whole frame of the cut file make 4. The
    // refusals below must leave it at that.
    EXPECT_EQ(Sample::GetSampleCount(), 4);

    std::ofstream(out_ + "fake-UV.png", std::ios::binary) << "\x89PNG\r\n\x1a\n" << std::string(50, 'x');
    ui.Expect("fake-UV.png");
    EXPECT_NE(Import(out_ + "fake-UV.png", 7), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 4);

    // A PSD file of its magic alone.
    ui.Expect("Error reading from file");
    std::ofstream(out_ + "pic-UV.psd", std::ios::binary) << "8BPS";
    // The exact code matters here: 3 is a file that could not be read, as opposed to
    // kImportRefused for a bad binary header.
    EXPECT_EQ(Import(out_ + "pic-UV.psd", 8), 3);
    EXPECT_EQ(Sample::GetSampleCount(), 4);

    // A picture whose data chunk claims 2 GB of a file of a few dozen
    // bytes: refused at once, not decoded on past the file's end.
    const std::string ihdr("\0\0\0\x0DIHDR\0\0\0\x01\0\0\x01\0\x08\x02\0\0\0\xFD\x5C\x8B\xCF", 25);
    // The strings are built with explicit lengths because they hold zero bytes. The chunk length
    // is stored high byte first, 0x79000000 or 2,030,043,136 bytes, while 40 bytes follow it.
    std::ofstream(out_ + "claim-UV.png", std::ios::binary)
        << "\x89PNG\r\n\x1a\n" << ihdr << std::string("\x79\0\0\0IDAT", 8) << std::string(40, 'x');
    ui.Expect("Error reading from file");
    EXPECT_NE(Import(out_ + "claim-UV.png", 8), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 4);
    (void)before;
}

TEST_F(ImageTransferTest, ProfileExportKeepsTheCrosshairInsideTheImage) {
    ScriptedUi ui;
    ASSERT_EQ(Import(WriteThreeFrames("x-UV.bin")), 0);
    const ImageRecord& image = Image::CurrentImage;
    // Fifty pixels left of the image, and on the next line far below it; positions are lengths,
    // hence the factor PixelWidth. The export has to bring them back to column 0 and the last row.
    View::Crosshair.X = -50 * image.PixelWidth;
    View::Crosshair.Y = 1e9f;
    ASSERT_EQ(File::ExportProfilesText(out_, "prof"), 0);
    std::istringstream lines(ReadFile(out_ + "prof.txt"));
    std::string row, column;
    // The first line of the file is the profile along the row, the second the one along the
    // column.
    std::getline(lines, row);
    std::getline(lines, column);
    const auto frame = PatternFrame(2);
    // Row y is the last row, column x the first.
    std::string expectedStart = std::to_string(frame[size_t(image.Height - 1) * size_t(image.Stride)]);
    // Comparing the leading digits leaves the separator and the rest of the line open. The
    // expected pixel is found by Stride and not by Width, since rows may be longer than the
    // picture.
    EXPECT_EQ(row.substr(0, expectedStart.size()), expectedStart) << row.substr(0, 40);
    EXPECT_EQ(column.substr(0, std::to_string(frame[0]).size()), std::to_string(frame[0]));
    // run1 gets ".txt"; run1.csv keeps its name.
    ASSERT_EQ(File::ExportResultsText(out_, "run1"), 0);
    ASSERT_EQ(File::ExportResultsText(out_, "run1.csv"), 0);
    EXPECT_TRUE(fs::exists(out_ + "run1.txt"));
    EXPECT_TRUE(fs::exists(out_ + "run1.csv"));
}

TEST_F(ImageTransferTest, AFailedWriteKeepsTheFileItWasToReplace) {
    ScriptedUi ui;
    ASSERT_EQ(Import(WriteThreeFrames("x-UV.bin")), 0);
    std::ofstream(out_ + "keep-UV.bin", std::ios::binary) << "old contents";
    // Runs after the new contents are written and before they take the old file's place; a result
    // other than 0 makes the write fail at that point.
    durable::SetBeforeRenameHook([](const std::string&) { return 28; });
    std::string failed;
    EXPECT_EQ(File::ExportImages(out_, "keep", 0, &failed), 2);
    // The hook is global and would fail every later write in the process, so it goes right after
    // the export.
    durable::SetBeforeRenameHook(nullptr);
    EXPECT_EQ(ReadFile(out_ + "keep-UV.bin"), "old contents");
    EXPECT_FALSE(fs::exists(failed));
}

TEST_F(ImageTransferTest, UntaggedFilesAskForTheCameraTypeUnlessItIsTheDefault) {
    ScriptedUi ui;
    EXPECT_EQ(File::CameraTypeFromFileName("/a/x-UV.bin"), 186);
    EXPECT_EQ(File::CameraTypeFromFileName("/a/x-IR.png"), 202);
    // The tag needs a hyphen and known letters: an underscore or an unknown tag gives 171, the
    // same as no tag.
    EXPECT_EQ(File::CameraTypeFromFileName("/a/x_UV.bin"), 171);
    EXPECT_EQ(File::CameraTypeFromFileName("/a/x-ZZ.bin"), 171);
    Camera::gbImportTypeDefault = true;
    Camera::gnImportCameraType = 188;
    ASSERT_EQ(Import(WriteThreeFrames("plain.bin")), 0);
    // With the default switched on, an untagged file takes gnImportCameraType without a question.
    EXPECT_EQ(Image::CurrentImage.CameraType, 188);
    Camera::gbImportTypeDefault = false;
}

// The open dialog as the operator answers it: a filter entry and the names.
class ImportUi : public ScriptedUi {
public:
    // Keeps the request as the program filled it in, and only then writes the operator's filter
    // into it, so Requests shows what the dialog was opened with. Empty Names stands for a
    // cancelled dialog.
    std::string ChooseFiles(Ports::FileDialogRequest& request) override {
        Requests.push_back(request);
        request.FilterIndex = ChosenFilter;
        return Names;
    }
    std::vector<Ports::FileDialogRequest> Requests;
    int ChosenFilter = 1;
    std::string Names;
};

TEST_F(ImageTransferTest, AllFilesLeavesTypeZeroAndAPngCorrectsItToSeven) {
    ImportUi ui;
    // A grey picture without the system's text chunk.
    wxImage grey(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) grey.SetRGB(x, y, uint8_t(x * 4), uint8_t(x * 4), uint8_t(x * 4));
    ASSERT_TRUE(grey.SaveFile(out_ + "beam-UV.png", wxBITMAP_TYPE_PNG));
    // Filter entries count from 1 and types from 0, so a remembered type 3 opens the dialog on
    // entry 4.
    File::ImportType = 3;
    ui.ChosenFilter = 14;  // "All Files"
    ui.Names = out_ + "beam-UV.png";
    File::ImportDataDialog();
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Title, "Import data");
    EXPECT_EQ(ui.Requests[0].FilterIndex, 4);
    EXPECT_TRUE(ui.Requests[0].MultiSelect);
    EXPECT_EQ(Sample::GetSampleCount(), 1);
    // The corrected type is remembered and written to the ini file below, not the 0 that All Files
    // stands for.
    EXPECT_EQ(File::ImportType, 7);
    EXPECT_NE(ReadFile(Brixel::gsMainIniPath).find("ImportType=7"), std::string::npos);
    EXPECT_EQ(File::ExportPath, out_);
    // The picture is fitted into the image; its brightest column is there.
    const auto pixels = CurrentPixels();
    // An 8-bit level times 257 fills 16 bits: 255 becomes 65535. The brightest column is 63 * 4 =
    // 252, or 64764; the limit of 51400 leaves room for what fitting the picture takes away.
    EXPECT_GT(*std::max_element(pixels.begin(), pixels.end()), 200 * 257);
}

TEST_F(ImageTransferTest, ExportDialogTitlesFiltersAndTheSharedType) {
    ImportUi ui;
    ASSERT_EQ(Import(WriteThreeFrames("x-UV.bin")), 0);
    Options::VGAPixels = 0;
    // Type 2 preselects entry 3 and the extension bmp. The title follows VGAPixels: analysis at 0,
    // graphic at 1.
    File::ExportType = 2;
    ui.ChosenFilter = 3;
    ui.Names = out_ + "pic.bmp";
    picks_ = {2};
    File::ExportDataDialog(File::ExportImagesKind);
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Title, "Export image (10-bit analysis)");
    EXPECT_EQ(ui.Requests[0].FilterIndex, 3);
    EXPECT_EQ(ui.Requests[0].DefaultExt, "bmp");
    EXPECT_TRUE(fs::exists(out_ + "pic-UV.bmp"));
    EXPECT_NE(Shell("file '" + out_ + "pic-UV.bmp'").find("24"), std::string::npos);
    Options::VGAPixels = 1;
    ui.ChosenFilter = 1;
    ui.Names = out_ + "prof";
    File::ExportDataDialog(File::ExportProfilesKind);
    EXPECT_EQ(ui.Requests[1].Title, "Export image profiles");
    EXPECT_EQ(ui.Requests[1].Filter, "Profile Data (*.txt)|*.txt|All Files|*.*");
    EXPECT_TRUE(fs::exists(out_ + "prof.txt"));
    // The profile export shares the type: the image export offers bin next.
    EXPECT_EQ(File::ExportType, 0);
    ui.Names = "";
    // Nothing is chosen this time, yet the request is still recorded, which is enough to see the
    // entry offered.
    File::ExportDataDialog(File::ExportImagesKind);
    EXPECT_EQ(ui.Requests[2].Title, "Export image (10-bit graphic)");
    EXPECT_EQ(ui.Requests[2].FilterIndex, 1);
}

TEST_F(ImageTransferTest, ManyColoursAreReducedAndHugePicturesRefused) {
    ScriptedUi ui;
    Camera::gbImportTypeDefault = true;
    // 300 x 300 of distinct colours: far above 65,535.
    wxImage colourful(300, 300);
    // Red, green and blue all repeat after 256 steps, so the picture holds 256 * 256 = 65,536
    // distinct colours. A side shorter than 256 would take it below 65,535.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) colourful.SetRGB(x, y, uint8_t(x), uint8_t(y), uint8_t((x * 7 + y * 13) & 0xFF));
    ASSERT_TRUE(colourful.SaveFile(out_ + "many.png", wxBITMAP_TYPE_PNG));
    ASSERT_EQ(Import(out_ + "many.png", 7), 0);
    const auto pixels = CurrentPixels();
    std::vector<uint16_t> distinct(pixels);
    std::sort(distinct.begin(), distinct.end());
    // unique drops only neighbours that are equal, so the copy has to be sorted first.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_LE(distinct.size(), 221u) << "220 colours and the image's empty margin";
    // The lower limit catches an import that came in flat or empty, which would pass the upper one
    // with ease.
    EXPECT_GT(distinct.size(), 20u);

    wxImage wide(40000, 1);
    ASSERT_TRUE(wide.SaveFile(out_ + "wide.png", wxBITMAP_TYPE_PNG));
    ui.Expect("There is not enough memory available");
    EXPECT_EQ(Import(out_ + "wide.png", 7), 5);
    // The refused picture adds no sample: the 1 is the colourful one.
    EXPECT_EQ(Sample::GetSampleCount(), 1);
    Camera::gbImportTypeDefault = false;
}

TEST_F(ImageTransferTest, SeveralFilesStopAtTheFirstThatFails) {
    ImportUi ui;
    WriteThreeFrames("a-UV.bin");
    WriteThreeFrames("c-UV.bin");
    std::ofstream(out_ + "b-UV.bin", std::ios::binary) << std::string(300, '\0');
    // Several chosen files come as one string: the folder, then the bare names, with a zero byte
    // before each name. The zeros are added as strings of length 1, since a literal would end at
    // them.
    ui.Names = root_ + "/out" + std::string(1, '\0') + "a-UV.bin" + std::string(1, '\0') + "b-UV.bin" +
               std::string(1, '\0') + "c-UV.bin";
    ui.Expect("b-UV.bin");
    File::ImportDataDialog();
    // The three frames of the first file. Had the third file been tried after the failure, there
    // would be 6.
    EXPECT_EQ(Sample::GetSampleCount(), 3);
    EXPECT_EQ(File::gsImportName, out_ + "b-UV.bin");
}


// Every graphic import type: a Gaussian spot made by gm or convert (or
// written here, for WPG) comes in with its centre within a pixel.
TEST_F(ImageTransferTest, EveryGraphicImportTypeBringsTheSpotInWithItsCentre) {
    namespace gf = graphicfixtures;
    ScriptedUi ui;
    if (!gf::HaveTool("gm") || !gf::HaveTool("convert")) FAIL() << "gm or convert is not installed";
    const ImageRecord& image = Image::CurrentImage;
    gf::Spot spot;
    spot.Width = image.Width;
    spot.Height = image.Height;
    // Off the middle in both directions and between pixels, so a picture that comes in mirrored or
    // turned upside down puts the centre far outside the tolerance of one pixel.
    spot.X = image.Width * 0.43 + 0.3;
    spot.Y = image.Height * 0.57 + 0.6;
    spot.Sigma = 12;
    gf::WritePgm(out_ + "spot.pgm", spot);
    // No resampling: the picture is the frame's size.
    Options::VGAPixels = 0;
    struct Case {
        int16_t Type;
        const char* Ext;
        const char* Tool;
    };
    // The numbers are the import types, which differ from the export types from 3 on. PSD is made
    // by convert and WPG by the fixture itself; gm makes the others.
    const Case cases[] = {{2, "bmp", "gm"},  {3, "eps", "gm"}, {4, "jpg", "gm"},       {5, "pct", "gm"},
                          {6, "pcx", "gm"},  {7, "png", "gm"}, {8, "psd", "convert"},  {9, "ras", "gm"},
                          {10, "tga", "gm"}, {11, "tif", "gm"}, {12, "wpg", "self"}};
    int16_t samples = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ext);
        const std::string file = out_ + "spot-UV." + c.Ext;
        if (std::string(c.Tool) == "self")
            gf::WriteWpg(file, spot);
        else
            ASSERT_EQ(gf::Convert(c.Tool, out_ + "spot.pgm", file, c.Ext), "");
        // Checks what the tool wrote before the import sees it, so that a failure here points at
        // the fixture and not at the program.
        ASSERT_TRUE(gf::OfFormat(file, c.Ext));
        int16_t type = c.Type;
        ASSERT_EQ(File::ImportImageFile(file, type), 0);
        EXPECT_EQ(type, c.Type);
        // Each file adds exactly one sample, so a format that brought in two pictures or none is
        // caught at its own row.
        EXPECT_EQ(Sample::GetSampleCount(), ++samples);
        const auto pixels = CurrentPixels();
        double cx = 0, cy = 0;
        gf::Centroid(pixels.data(), image.Width, image.Height, image.Stride, 8.0 * 257, cx, cy);
        EXPECT_NEAR(cx, spot.X, 1.0);
        EXPECT_NEAR(cy, spot.Y, 1.0);
        // The peak may lie between 228 and 252 in 8-bit levels, which leaves room for a lossy
        // format but not for a wrong scale.
        EXPECT_NEAR(*std::max_element(pixels.begin(), pixels.end()), 240 * 257, 12 * 257);
    }
    EXPECT_TRUE(ui.Boxes.empty());
    Options::VGAPixels = 1;
}

// The sides of an exported picture: the frame's, stretched to square
// pixels when the graphic output is on.
std::pair<int, int> ExportedSides(bool square) {
    const ImageRecord& image = Image::CurrentImage;
    if (!square) return {image.Width, image.Height};
    // The ratio tells which side grows: pixels 1.5 times as tall as wide turn 640 x 480 into 640 x
    // 720, and pixels half as tall as wide turn it into 1280 x 480. Neither side shrinks, and the
    // 0.5 rounds to the nearest pixel.
    const float x = image.PixelHeight / image.PixelWidth;
    if (x > 1.0f) return {image.Width, int(float(image.Height) * x + 0.5f)};
    return {int(float(image.Width) / x + 0.5f), image.Height};
}

// What python3-PIL reads: format, mode, sides and the palette's bytes.
std::string PilRead(const std::string& path) {
    // A picture without a palette gives a dash, so there are five fields in either case. print
    // ends the text with a line feed, which an exact comparison has to include.
    return graphicfixtures::Shell(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "p = im.getpalette() if im.mode == 'P' else None; "
        "print(im.format, im.mode, im.size[0], im.size[1], ','.join(map(str, p[:768])) if p else '-')\" '" +
        path + "'");
}

std::string PaletteText() {
    std::string t;
    // The same comma-separated form as PilRead prints, so the two texts can be compared or
    // searched directly.
    for (int i = 0; i < View::kPaletteBytes; ++i) t += (i ? "," : "") + std::to_string(View::CurrentPalette[i]);
    return t;
}

// Every graphic export type, with the graphic output on and off: read back
// by gm (PSD by PIL), with the sides, the depth, the palette and the
// compression the export table gives.
TEST_F(ImageTransferTest, EveryGraphicExportTypeReadsBackAsTheTableSays) {
    namespace gf = graphicfixtures;
    ScriptedUi ui;
    if (!gf::HaveTool("gm")) FAIL() << "gm is not installed";
    // Looks for the printed 1, since Shell hands back the output of the command; a missing module
    // prints no such line.
    if (gf::Shell("/usr/bin/python3 -c 'import PIL; print(1)'").find('1') == std::string::npos)
        FAIL() << "python3-PIL is not installed";
    // Pixels taller than wide, so that the graphic output stretches.
    const std::string source = WriteThreeFrames("x-UV.bin");
    std::string bytes = ReadFile(source);
    float pitch[2];
    std::memcpy(pitch, bytes.data() + 28, sizeof pitch);
    // The two floats at offset 28 of the header are the pixel's width and height. Making the
    // height 1.5 times the width changes the sides of the graphic output.
    pitch[1] = pitch[0] * 1.5f;
    std::memcpy(bytes.data() + 28, pitch, sizeof pitch);
    std::ofstream(source, std::ios::binary) << bytes;
    ASSERT_EQ(Import(source), 0);
    // If both cases gave the same sides, the checks below could not tell a stretched picture from
    // an unstretched one.
    ASSERT_NE(ExportedSides(true), ExportedSides(false));
    picks_ = {2};
    // Indexed by export type. The first two entries stay empty because the loop starts at 2; types
    // 10 and 11 are both TIFF and differ in their compression.
    const char* const exts[] = {"", "", "bmp", "jpg", "pct", "pcx", "png", "psd", "ras", "tga", "tif", "tif"};
    for (int16_t vga : {int16_t(1), int16_t(0)}) {
        Options::VGAPixels = vga;
        for (int16_t type = 2; type <= 11; ++type) {
            const std::string ext = exts[type];
            SCOPED_TRACE(ext + " type " + std::to_string(type) + " VGAPixels " + std::to_string(vga));
            // The name carries the type and the option, so the two TIFF types and the two rounds
            // do not overwrite each other's files.
            const std::string title = "t" + std::to_string(type) + "v" + std::to_string(vga);
            ASSERT_EQ(File::ExportImages(out_, title, type), 0);
            const std::string file = out_ + title + "-UV." + ext;
            ASSERT_TRUE(gf::OfFormat(file, ext)) << file;
            const auto [w, h] = ExportedSides(vga != 0);
            const bool eight = vga != 0 && type != 3;  // jpg is 24-bit either way
            const std::string sides = std::to_string(w) + " " + std::to_string(h);
            const std::string pil = PilRead(file);
            if (type == 7) {
                // The whole text is compared, so format, mode, sides and all palette bytes have to
                // fit at once. A 24-bit picture ends in the dash.
                EXPECT_EQ(pil, "PSD " + std::string(eight ? "P " : "RGB ") + sides + " " +
                                   (eight ? PaletteText() : std::string("-")) + "\n");
                continue;
            }
            const std::string id = gf::Shell("gm identify -format '%w %h %r %q %C' '" + file + "'");
            std::istringstream fields(id);
            // Preset values, so that an error text from gm leaves fields that fail the checks
            // below; the full answer is printed with each failure.
            int gw = 0, gh = 0, depth = 0;
            std::string kind, compression;
            fields >> gw >> gh >> kind >> depth >> compression;
            EXPECT_EQ(gw, w) << id;
            EXPECT_EQ(gh, h) << id;
            EXPECT_EQ(depth, 8) << id;
            if (type == 4) {
                // gm reads every PICT as true colour; its pixel map tells.
                EXPECT_EQ(gf::PictIndexed(file), eight);
            } else {
                EXPECT_EQ(kind, eight ? "Palette" : "TrueColor") << id;
            }
            if (type == 10) {
                EXPECT_EQ(compression, "LZW") << id;
            }
            if (type == 11) {
                EXPECT_EQ(compression, "No") << id;  // "No compression"
            }
            // The view's palette, entry for entry, where PIL reads the format.
            if (eight && type != 4) {
                EXPECT_NE(pil.find(PaletteText()), std::string::npos) << pil.substr(0, 80);
            }
        }
    }
    EXPECT_TRUE(ui.Boxes.empty());
    Options::VGAPixels = 1;
}


// With UsePalette on, a palette picture's palette becomes the view's.
TEST_F(ImageTransferTest, UsePaletteMakesAnImportedPaletteTheViews) {
    namespace gf = graphicfixtures;
    ScriptedUi ui;
    if (!gf::HaveTool("gm")) FAIL() << "gm is not installed";
    // Sixteen colours of a colour ramp, written as an indexed PNG.
    std::string ppm = "P6\n64 16\n255\n";
    // Sixteen bands of four columns: band k is k * 16 red, 255 - k * 16 green and 100 blue. Band 1
    // is 16, 239, 100, the colour looked for at the end.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) ppm += {char((x / 4) * 16), char(255 - (x / 4) * 16), char(100)};
    gf::Write(out_ + "ramp.ppm", ppm);
    // The word done appears only after gm has succeeded, and comparing the whole output also
    // catches a warning.
    ASSERT_EQ(gf::Shell("gm convert '" + out_ + "ramp.ppm' 'PNG8:" + out_ + "ramp-UV.png' && echo done"), "done\n");
    ASSERT_TRUE(gf::OfFormat(out_ + "ramp-UV.png", "png"));
    for (int16_t use : {int16_t(0), int16_t(1)}) {
        SCOPED_TRACE(use);
        Options::UsePalette = use;
        // Cleared before each import, so the flag tells about this import alone.
        View::gbImportedPaletteInUse = false;
        ASSERT_EQ(Import(out_ + "ramp-UV.png", 7), 0);
        EXPECT_EQ(View::gbImportedPaletteInUse, use != 0);
    }
    // The colours of the file are in the imported palette.
    bool found = false;
    // The round with the option on runs last, so this is the palette of that import. Its entries
    // may be in a different order from the file's bands, hence the search through all 256.
    for (int i = 0; i < 256 && !found; ++i)
        found = View::ImportedPalette[i * 3] == 16 && View::ImportedPalette[i * 3 + 1] == 239 &&
                View::ImportedPalette[i * 3 + 2] == 100;
    EXPECT_TRUE(found);
    Options::UsePalette = 0;
}

// A copy, so that it can be compared after the view has switched to another palette.
std::vector<uint8_t> Palette() { return {View::CurrentPalette, View::CurrentPalette + View::kPaletteBytes}; }

TEST_F(ImageTransferTest, ReportSetupCancelKeepsTheOverlaysChosenAndBringsBackTheScreenColours) {
    ScriptedUi ui;
    View::Crosshair.On = -1;
    View::SetCrosshairConfig(View::Crosshair);
    // Taken before Load, which switches the view to the print palette.
    const auto screen = Palette();
    Reports::ReportSetup setup;
    setup.Load();
    EXPECT_TRUE(setup.OverlayChecked(Reports::ReportSetup::XHair));
    EXPECT_NE(Palette(), screen) << "the print palette while the dialog is open";
    setup.WhiteBackgroundClick(false);
    EXPECT_EQ(Palette(), screen);
    setup.WhiteBackgroundClick(true);
    // Unchecked: hidden at once.
    setup.OverlayClick(Reports::ReportSetup::XHair, false);
    CrosshairSpec now{};
    // Read back from the view and not from View::Crosshair, so the check sees what is in force
    // there.
    View::GetCrosshairConfig(now);
    EXPECT_EQ(now.On, 0);
    EXPECT_TRUE(setup.CommandClick(Reports::ReportSetup::Cancel));
    View::GetCrosshairConfig(now);
    EXPECT_EQ(now.On, 0) << "Cancel keeps the choice";
    EXPECT_EQ(Palette(), screen);
    // Help answers false where Ok and Cancel answer true, and leaves a topic behind.
    EXPECT_FALSE(setup.CommandClick(Reports::ReportSetup::Help));
    ASSERT_EQ(ui.HelpTopics.size(), 1u);
    EXPECT_EQ(ui.HelpTopics[0], "Print_Command.htm");
}

TEST_F(ImageTransferTest, ReportSetupOkBringsTheOverlaysBackAndWithoutSamplesShowsNoReport) {
    ScriptedUi ui;
    View::Crosshair.On = -1;
    View::SetCrosshairConfig(View::Crosshair);
    const auto screen = Palette();
    Reports::ReportSetup setup;
    setup.Load();
    // Hides the crosshair first, so that finding it on after Ok shows it was brought back.
    setup.OverlayClick(Reports::ReportSetup::XHair, false);
    int shown = 0;
    Reports::ReportSetup::SetReportShower([&] {
        // Counts a report only when one was generated. Without samples GenerateReport answers
        // false after its message, so the count stays 0.
        if (Reports::GenerateReport()) ++shown;
    });
    ui.Expect("No profile data available");
    EXPECT_TRUE(setup.CommandClick(Reports::ReportSetup::Ok));
    // The callback refers to a local counter and must not outlive this test.
    Reports::ReportSetup::SetReportShower(nullptr);
    EXPECT_EQ(shown, 0);
    CrosshairSpec now{};
    View::GetCrosshairConfig(now);
    EXPECT_NE(now.On, 0) << "OK brings the crosshair back";
    EXPECT_EQ(Palette(), screen);
}

TEST(PictureScale, FillsTheWidthOrTheHeightOfThePage) {
    double w = 0, h = 0;
    // Filling the width of 8 gives a height of 4, which fits into 10. The tall picture below would
    // need 16 at full width, so there the height of 10 decides and the width becomes 5.
    Camera::ScaleToPage(2000, 1000, 8, 10, w, h);
    EXPECT_DOUBLE_EQ(w, 8);
    EXPECT_DOUBLE_EQ(h, 4);
    Camera::ScaleToPage(1000, 2000, 8, 10, w, h);
    EXPECT_DOUBLE_EQ(w, 5);
    EXPECT_DOUBLE_EQ(h, 10);
}

// Fails in two ways: with a printer present, PrintPage answers with an error text; with installed
// set to false there is no printer to ask. Each leads to its own message.
class FailingPrinter : public Ports::PrinterPort {
public:
    bool Installed() override { return installed; }
    std::string PrintPage(const std::string&, const Ports::PageDrawing&) override { return "jammed"; }
    bool installed = true;
};

TEST(PicturePrint, PrintsThePictureWhereTheRulePutsItAndReportsAFailingPrinter) {
    char tmpl[] = "/tmp/ks-print-XXXXXX";
    // mkdtemp writes the final name into the array it is given, which is why tmpl is an array of
    // characters and is used as the folder's path from here on.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Reports::PdfJobPrinter printer(tmpl);
    // A wide picture: red left half, blue right half.
    Ports::Picture picture;
    picture.Width = 400;
    picture.Height = 100;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x) picture.Pixels.push_back(x < 200 ? 0xFF0000u : 0x0000FFu);
    ASSERT_TRUE(Camera::PrintPictureScaledToPage(printer, picture));
    ASSERT_EQ(printer.Files.size(), 1u);
    const std::string pdf = printer.Files[0];
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
    const std::string images = Shell("pdfimages -list '" + pdf + "'");
    EXPECT_TRUE(std::regex_search(images, std::regex("image +400 +100 "))) << images;
    // The page at 10 dpi: the picture spans the width, a quarter of it high.
    Shell("pdftoppm -r 10 -png -singlefile '" + pdf + "' '" + std::string(tmpl) + "/page'");
    wxImage page(wxString(std::string(tmpl) + "/page.png"));
    ASSERT_TRUE(page.IsOk());
    const int pw = page.GetWidth();
    const int ph = page.GetHeight();
    // A picture of 400 x 100 across the full width takes a quarter of the width in height.
    const int pictureHeight = pw / 4;
    // The samples lie two or three pixels inside the corners, with limits instead of exact
    // colours, as rendering at 10 dpi blends the edges.
    EXPECT_GT(page.GetRed(2, 2), 200);
    EXPECT_LT(page.GetBlue(2, 2), 60);
    EXPECT_GT(page.GetBlue(pw - 3, 2), 200);
    EXPECT_GT(page.GetBlue(pw - 3, pictureHeight - 3), 200);
    // Below it the page is white.
    EXPECT_GT(page.GetRed(pw / 2, pictureHeight + 5), 240);
    EXPECT_GT(page.GetGreen(pw / 2, ph - 3), 240);

    ScriptedUi ui;
    FailingPrinter failing;
    ui.Expect("There is some problem that prevents printing.");
    EXPECT_FALSE(Camera::PrintPictureScaledToPage(failing, picture));
    failing.installed = false;
    ui.Expect("Error 484: Problem getting printer information");
    EXPECT_FALSE(Camera::PrintPictureScaledToPage(failing, picture));
    std::error_code ec;
    // The error code overload keeps a failed clean-up from throwing out of the test.
    fs::remove_all(tmpl, ec);
}

TEST(CopyResults, TheBlockRunsFromColumnZeroWithItsPadding) {
    Results::GridState grid;
    grid.Setup(45, 5, 7);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c) grid.SetText(r, c, "r" + std::to_string(r) + "c" + std::to_string(c));
    // Twenty characters, more than the 15 its column is padded to: a long text must come out whole
    // and without padding.
    grid.SetText(2, 3, "12345678901234567890");
    // Selected from row 3, column 4 back to row 1, column 2.
    const std::string block = Edit::CopyResultsBlock(grid, {3, 4, 1, 2});
    std::vector<std::string> rows;
    for (size_t start = 0, end; (end = block.find("\r\n", start)) != std::string::npos; start = end + 2)
        rows.push_back(block.substr(start, end - start));
    ASSERT_EQ(rows.size(), 3u);
    // Column 0 is padded to 45 characters, columns 2 and 3 to 15; column 1 and the last column
    // have no padding.
    EXPECT_EQ(rows[0], "r1c0" + std::string(41, ' ') + "\tr1c1\tr1c2" + std::string(11, ' ') + "\tr1c3" +
                           std::string(11, ' ') + "\tr1c4");
    EXPECT_NE(rows[1].find("\t12345678901234567890\t"), std::string::npos);
    // The grid is left on the corner at row 3, column 4, so copying moves its current cell.
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(grid.Col(), 4);
    // One cell in column 2: label, mark, value.
    EXPECT_EQ(Edit::CopyResultsBlock(grid, {0, 2, 0, 2}), "r0c0" + std::string(41, ' ') + "\tr0c1\tr0c2\r\n");
}

class TestInfoActive : public Edit::EditPort {
public:
    Edit::ActiveControl Active() override { return Edit::ActiveControl::TestInfo; }
    bool TestInfoVisible() override { return true; }
    // Copies the global text at the moment of the call, so a later tip cannot change what was
    // recorded.
    void ShowToolTip() override { Tips.push_back(gsToolTipText); }
    std::vector<std::string> Tips;
};

class RefusingUi : public ScriptedUi {
public:
    bool SetClipboardText(const std::string&) override { return false; }
};

TEST(CopyText, EmptySelectionIsCrLfAndTheTipFollowsOnlyASuccess) {
    TestInfoActive port;
    Edit::SetPort(&port);
    {
        // The scope ends this clipboard's life before the refusing one takes over.
        ScriptedUi ui;
        Edit::CopyToClipboard();
        EXPECT_EQ(ui.Clipboard, "\r\n");
        ASSERT_EQ(port.Tips.size(), 1u);
        EXPECT_EQ(port.Tips[0], "Copied Text to Clipboard");
    }
    {
        RefusingUi ui;
        Edit::CopyToClipboard();
        // Still the single tip from the first copy: a clipboard that refuses the text adds none.
        EXPECT_EQ(port.Tips.size(), 1u);
    }
    // The port is a local of this test, so the editor must not keep pointing at it.
    Edit::SetPort(nullptr);
}

}  // namespace
}  // namespace test
