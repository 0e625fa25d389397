// The session file's streams one by one: the helpers' statuses, the text
// copies, the sample record's sizes, the image forms and their placement.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../core/TestFiles.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "ksimg32.h"
#include "mainwin/ImageFiles.h"
#include "core/TestInfo.h"
#include "durable.h"
#include "session/SessionStorage.h"
#include "session/TestSession.h"

namespace {

namespace fs = std::filesystem;

// A pixel buffer together with the record that describes it to the library. The record points into
// the vector, so Pixels must not be resized or reassigned while the record is in use.
struct Image {
    std::vector<uint16_t> Pixels;
    ImageRecord Record{};
    Image(int16_t w, int16_t h, uint16_t fill = 0) : Pixels(size_t(w) * size_t(h), fill) {
        // Rows lie back to back, so the stride equals the width. BufferSamples counts 16-bit
        // samples and not bytes.
        Record.Width = Record.Stride = w;
        Record.Height = h;
        Record.BufferSamples = int32_t(Pixels.size());
        Record.Pixels = Pixels.data();
    }
};

std::string ReadText(const std::string& path) {
    // Binary mode keeps the bytes as stored, which the comparisons of line ends depend on.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own folder and puts the global data folder and test information back
// afterwards, so that nothing carries over to the next test.
class SessionLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash belongs to the value, as the folder is kept as plain text and not as
        // a path object.
        Brixel::gsDataFolder = dir_.path().string() + "/";
        path_ = dir_ / "layer.ATS";
    }
    void TearDown() override {
        Brixel::gsDataFolder.clear();
        TestInfo::TestInformation = {};
    }
    // Writes through `write` into Camera0 of a new file, then opens it
    // again for `read`.
    template <typename W, typename R>
    void RoundTrip(W write, R read) {
        // Some tests make several round trips. Without this the second would find the first one's
        // file, and the storages would report opened instead of created.
        fs::remove(path_);
        {
            // The inner block closes the written file before it is opened again, so `read` sees
            // what reached the disk and not state held in memory.
            Storage::DocumentPtr root;
            // Mode 2 creates what does not exist, while mode 0 opens for reading. The two statuses
            // tell which of them happened.
            ASSERT_EQ(Storage::OpenStorageFile(path_, 2, root), kSessionCreated);
            Storage::StoragePtr grabber, camera;
            ASSERT_EQ(Storage::OpenSubStorage(*root, "FrameGrabber0", 2, grabber), kSessionCreated);
            ASSERT_EQ(Storage::OpenSubStorage(*grabber, "Camera0", 2, camera), kSessionCreated);
            write(*root, *camera);
            // The camera and its parent are let go, innermost first, before the root commits the
            // document.
            camera.reset();
            grabber.reset();
            ASSERT_TRUE(root->Commit());
        }
        Storage::DocumentPtr root;
        ASSERT_EQ(Storage::OpenStorageFile(path_, 0, root), kSessionOpened);
        Storage::StoragePtr grabber, camera;
        ASSERT_EQ(Storage::OpenSubStorage(*root, "FrameGrabber0", 0, grabber), kSessionOpened);
        ASSERT_EQ(Storage::OpenSubStorage(*grabber, "Camera0", 0, camera), kSessionOpened);
        // An ASSERT inside `write` or `read` ends just that lambda; the round trip itself carries
        // on.
        read(*root, *camera);
    }
    testfiles::TempDir dir_;
    std::string path_;
};

TEST_F(SessionLayer, OpeningAMissingFileToReadMakesNothing) {
    Storage::DocumentPtr root;
    // Reading must not create the file as a side effect, which the next line checks on disk.
    EXPECT_EQ(Storage::OpenStorageFile(path_, 0, root), kSessionMissingFile);
    EXPECT_FALSE(fs::exists(path_));
    testfiles::Put(dir_ / "plain.ATS", "no compound file");
    // A file that exists but has the wrong format gets a status of its own, apart from that of a
    // file that does not exist.
    EXPECT_EQ(Storage::OpenStorageFile(dir_ / "plain.ATS", 0, root), kSessionOpenFailed);
    EXPECT_EQ(Storage::OpenStorageFile(path_, 2, root), kSessionCreated);
}

TEST_F(SessionLayer, SettingsTextSurvivesWholeAndTemporaryFilesGo) {
    const std::string settings = dir_ / "settings.ini";
    std::string big;
    // Makes the text about 9200 characters long, so it has to be split into several pieces. The
    // values hold commas, which a comma-separated record would tear apart if they were not quoted.
    for (int i = 0; i < 300; ++i) big += "[S" + std::to_string(i) + "]\r\nList=1,2,3\r\nGain=0,75\r\n";
    testfiles::Put(settings, "[Units]\r\nList=1,2,3\r\nGain=0,75\r\n" + big);
    RoundTrip(
        [&](storage::Storage& root, storage::Storage&) {
            Storage::StreamPtr s;
            ASSERT_EQ(Storage::OpenStream(root, "SystemSettings", 2, s), kSessionCreated);
            ASSERT_EQ(Storage::CopyFileToStream(settings, *s), kSessionDone);
        },
        [&](storage::Storage& root, storage::Storage&) {
            Storage::StreamPtr s;
            ASSERT_EQ(Storage::OpenStream(root, "SystemSettings", 0, s), kSessionOpened);
            // Pieces of a little over 1024 characters, not one per line.
            EXPECT_LT(s->GetSize(), int64_t(ReadText(settings).size()) * 13 / 10);
            // Copied to a second file, so that the source stays available for the comparison.
            const std::string back = dir_ / "back.ini";
            ASSERT_EQ(Storage::CopyStreamToFile(*s, back), kSessionDone);
            EXPECT_EQ(ReadText(back), ReadText(settings));
        });
    // Three short lines are one record.
    testfiles::Put(settings, "a=1\r\nb=2,5\r\nc=x,y\r\n");
    RoundTrip(
        [&](storage::Storage& root, storage::Storage&) {
            Storage::StreamPtr s;
            Storage::OpenStream(root, "SystemSettings", 2, s);
            ASSERT_EQ(Storage::CopyFileToStream(settings, *s), kSessionDone);
        },
        [&](storage::Storage& root, storage::Storage&) {
            Storage::StreamPtr s;
            Storage::OpenStream(root, "SystemSettings", 0, s);
            // Each line is put in quotes with the line ends between them kept: 19 characters of
            // text become 25 bytes, two more for each of the three lines.
            EXPECT_EQ(s->GetSize(), int64_t(std::strlen("\"a=1\"\r\n\"b=2,5\"\r\n\"c=x,y\"\r\n")));
            const std::string back = dir_ / "back.ini";
            ASSERT_EQ(Storage::CopyStreamToFile(*s, back), kSessionDone);
            EXPECT_EQ(ReadText(back), "a=1\r\nb=2,5\r\nc=x,y\r\n");
        });
    // Goes through the whole folder after both round trips, since the copies may use temporary
    // files that must not stay behind.
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_FALSE(durable::TemporaryNameOwner(e.path().filename().string())) << e.path();
}

TEST_F(SessionLayer, AdditionalSummaryRecordsLoadTogether) {
    TestInfo::TestInformation.SerialNum = "SN-7";
    // The value contains an equals sign itself and must come back whole, not cut at that sign.
    TestInfo::TestInformation.WorkStation = "Bench=2";
    RoundTrip(
        [&](storage::Storage& root, storage::Storage&) {
            ASSERT_EQ(Development::SaveAdditionalSummary(root), kSessionDone);
        },
        [&](storage::Storage& root, storage::Storage&) {
            // Cleared before loading, so the values checked below can only have come from the
            // file.
            TestInfo::TestInformation = {};
            // A stale version that the load has to replace with the one written by the save.
            TestInfo::TestInformation.AppVersion = "old";
            ASSERT_EQ(Development::LoadAdditionalSummary(root), kSessionDone);
            EXPECT_EQ(TestInfo::TestInformation.SerialNum, "SN-7");
            EXPECT_EQ(TestInfo::TestInformation.WorkStation, "Bench=2");
            EXPECT_EQ(TestInfo::TestInformation.AppVersion, "4.8.3");
            std::string version = "kept";
            // With no such stream the caller's string must stay as it was, which is why it starts
            // with a recognisable value.
            EXPECT_EQ(Development::LoadVersion(root, version), kSessionMissingStream);
            EXPECT_EQ(version, "kept");
        });
}

// Stores the same texts as records of 76, 64 and 60 bytes and reads each back. The shorter two
// carry no usable dimensions, so the width must read as -1 and the data kind as 1, although the
// test asks for the same date, time and text from every size.
TEST_F(SessionLayer, SampleRecordsOfEverySize) {
    struct Case {
        size_t Size;
        const char* Date;
        const char* Text;
        int16_t Width;
        int16_t DataKind;
    };
    const Case cases[] = {
        {76, "Dec. 14, 2026", "Beam", 1280, 2},
        {64, "Dec. 14, 2026", "Beam", -1, 1},  // the dimensions come from the frame-size lookup
        {60, "Dec. 14, 2026", "Beam", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Size);
        // Zeroed first, because the texts are copied without a terminator and the zeros after them
        // mark where they end.
        uint8_t bytes[76] = {};
        // The 60-byte form packs its texts more tightly, with the date at 0, the time at 15 and
        // the text at 30, so it is built by hand instead of through the record type.
        if (c.Size == 60) {
            std::memcpy(bytes, c.Date, std::strlen(c.Date));
            std::memcpy(bytes + 15, "10:00:00 AM", 11);
            std::memcpy(bytes + 30, c.Text, std::strlen(c.Text));
        } else {
            SampleStreamRecord r{};
            std::memcpy(r.Date, c.Date, std::strlen(c.Date));
            std::memcpy(r.Time, "10:00:00 AM", 11);
            std::memcpy(r.Text, c.Text, std::strlen(c.Text));
            r.ImageWidth = 1280;
            r.ImageHeight = 1024;
            r.Compressed = 0;
            r.DataKind = 2;
            r.PairWidth = 16;
            // The full record is always built, but a case of size 64 stores just its first 64
            // bytes, and the fields behind them never reach the stream.
            std::memcpy(bytes, &r, 76);
        }
        RoundTrip(
            [&](storage::Storage&, storage::Storage& camera) {
                Storage::StreamPtr s;
                // The number in the stream's name is the sample number passed to the read below.
                Storage::OpenStream(camera, "Sample3", 2, s);
                s->PutBlock(bytes, c.Size);
            },
            [&](storage::Storage&, storage::Storage& camera) {
                ASSERT_EQ(Storage::ReadSampleStream(camera, 3), kSessionDone);
                EXPECT_EQ(Storage::CurrentSampleStream.ImageWidth, c.Width);
                EXPECT_EQ(Storage::CurrentSampleStream.DataKind, c.DataKind);
                SampleRecord sample{};
                // Takes the texts from the stream record read just before, so the order of these
                // calls matters.
                Storage::SetSampleTexts(sample);
                EXPECT_EQ(Sample::SampleText(sample.Date, 16), c.Date);
                EXPECT_EQ(Sample::SampleText(sample.Time, 16), "10:00:00 AM");
                EXPECT_EQ(Sample::SampleText(sample.Text, 32), c.Text);
                // After a sample that does not exist, the shared record must not keep sample 3's
                // dimensions; the width falls back to -1.
                EXPECT_EQ(Storage::ReadSampleStream(camera, 4), kSessionMissingStream);
                EXPECT_EQ(Storage::CurrentSampleStream.ImageWidth, -1);
            });
    }
}

TEST_F(SessionLayer, WideImageIntoANarrowOneTakesTheFirstPixelsOfEachRow) {
    Image stored(1280, 4);
    // Each pixel holds its own index. The last is 5119, which fits in 16 bits, so a wrong row
    // offset shows up as a wrong value.
    for (size_t i = 0; i < stored.Pixels.size(); ++i) stored.Pixels[i] = uint16_t(i);
    RoundTrip(
        [&](storage::Storage&, storage::Storage& camera) {
            ASSERT_EQ(Development::WriteImageStream(camera, 1, stored.Pixels.data(), stored.Pixels.size() * 2),
                      kSessionDone);
        },
        [&](storage::Storage&, storage::Storage& camera) {
            // The image stream holds bare pixels. Its dimensions come from the shared sample
            // record, which must be set before the read.
            Storage::CurrentSampleStream.ImageWidth = 1280;
            Storage::CurrentSampleStream.ImageHeight = 4;
            // Half as wide as the stored image and two rows taller, filled with 7 so that
            // untouched rows can be recognised.
            Image target(640, 6, 7);
            ASSERT_EQ(Storage::ReadImageStream(camera, 1, target.Record), kSessionDone);
            // Stored rows are 1280 apart and target rows 640, so target pixel (97, 1) sits at 737
            // and must hold 1377. Every 97th column is enough to notice a shift.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 640; x += 97) EXPECT_EQ(target.Pixels[size_t(y * 640 + x)], uint16_t(y * 1280 + x));
            EXPECT_EQ(target.Pixels[size_t(5 * 640)], 7) << "rows below keep what they held";
            // Stored dimensions that claim more than the stream holds.
            Storage::CurrentSampleStream.ImageHeight = 400;
            // 1280 x 400 pixels need 1,024,000 bytes, while the stream holds 10,240. The read must
            // fail rather than fill in part of the image.
            EXPECT_EQ(Storage::ReadImageStream(camera, 1, target.Record), kSessionReadFailed);
        });
}

TEST_F(SessionLayer, RunLengthImagesDecodeAndBadStreamsAreRefused) {
    // A uniform 1280 x 1024 frame codes as 5140 pairs of 255 and one of 20.
    Image frame(1280, 1024, 812);
    std::vector<uint16_t> coded(size_t(1280) * 1024);
    // Goes in as the room in the buffer and comes back as the samples used, both counted in 16-bit
    // units.
    uint32_t capacity = uint32_t(coded.size());
    ASSERT_EQ(imgHandler(kImgRleEncode, reinterpret_cast<intptr_t>(&frame.Record),
                         reinterpret_cast<intptr_t>(coded.data()), reinterpret_cast<intptr_t>(&capacity), 0),
              1);
    // 5141 pairs are 10,282 samples, or 20,564 bytes. The pixels add up as well: 5140 x 255 + 20 =
    // 1280 x 1024.
    EXPECT_EQ(capacity * 2, 20564u);
    // A pair is a count followed by a value, so this is the count of the last pair.
    EXPECT_EQ(coded[2 * 5140], 20);
    // Pairs that expand beyond the image.
    std::vector<uint16_t> tooMany = {255, 1, 255, 2};
    RoundTrip(
        [&](storage::Storage&, storage::Storage& camera) {
            Development::WriteImageStream(camera, 0, coded.data(), capacity * 2);
            Development::WriteImageStream(camera, 1, tooMany.data(), tooMany.size() * 2);
        },
        [&](storage::Storage&, storage::Storage& camera) {
            // A reference to the shared record, so the dimensions changed further down apply to
            // the reads after them.
            auto& r = Storage::CurrentSampleStream;
            r.ImageWidth = 1280;
            r.ImageHeight = 1024;
            r.Compressed = 1;
            r.PairWidth = 16;
            Image background(1280, 1024, 0);
            ASSERT_EQ(Storage::ReadCompressedImageStream(camera, 0, background.Record), kSessionDone);
            // Counting the value over the whole frame shows that no pixel was left at the
            // background's 0.
            EXPECT_EQ(std::count(background.Pixels.begin(), background.Pixels.end(), 812), 1280 * 1024);
            // Into an image of other dimensions, through the overlap.
            Image small(16, 4, 0);
            ASSERT_EQ(Storage::ReadCompressedImageStream(camera, 0, small.Record), kSessionDone);
            // The target lies wholly inside the stored frame, so all 16 x 4 pixels are filled.
            EXPECT_EQ(std::count(small.Pixels.begin(), small.Pixels.end(), 812), 64);
            r.ImageWidth = 16;
            r.ImageHeight = 2;
            // The two pairs expand to 510 pixels, but 16 x 2 leaves room for 32.
            EXPECT_EQ(Storage::ReadCompressedImageStream(camera, 1, small.Record), kSessionReadFailed);
            EXPECT_EQ(Storage::ReadCompressedImageStream(camera, 9, small.Record), kSessionMissingStream);
        });
}

// Kilobytes of a line of /proc/self/status ("VmHWM": the peak resident set).
int64_t StatusKb(const std::string& key) {
    // Each line is a name, a colon and a figure. Matching the name with its colon at position 0
    // keeps longer names out, and stoll skips the blanks and stops before the unit. A key that is
    // not found gives 0.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
    return 0;
}

// Decodes into a 6 x 2 target from streams whose stored dimensions differ from it. The pixels, the
// status and the growth in peak memory are checked together, so the decoder may not expand the
// whole stored image first.
TEST_F(SessionLayer, RunLengthImagesOfOtherDimensionsCostOnlyTheRowsShown) {
    struct Case {
        const char* Name;
        int16_t Width, Height;  // stored
        // Run lengths and values in turn.
        std::vector<uint16_t> Pairs;
        int16_t Status;
        std::vector<uint16_t> Expected;  // the 6 x 2 target, filled with 9 before
    };
    // In the first case the seven pixels all lie in stored row 0: six fill the target's first row,
    // the seventh is beyond its width, and row 1 becomes 0. In the second, 5 + 5 + 8 fills 18
    // pixels exactly and the target shows the first 12. In the third, 5 + 5 + 9 is one too many,
    // so the target keeps its 9s.
    const Case cases[] = {
        // A record that claims the largest image over one pair: the rows
        // past the pair's pixels are empty.
        {"claimed 32767 x 32767", 32767, 32767, {7, 500}, kSessionDone,
         {500, 500, 500, 500, 500, 500, 0, 0, 0, 0, 0, 0}},
        // 6 x 3 stored: the third pair runs past the rows shown.
        {"whole 6 x 3", 6, 3, {5, 1, 5, 2, 8, 3}, kSessionDone, {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3}},
        // One pixel more than the stored image holds, past the rows shown.
        {"6 x 3 overrun", 6, 3, {5, 1, 5, 2, 9, 3}, kSessionReadFailed, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RoundTrip(
            [&](storage::Storage&, storage::Storage& camera) {
                Development::WriteImageStream(camera, 1, c.Pairs.data(), c.Pairs.size() * 2);
            },
            [&](storage::Storage&, storage::Storage& camera) {
                auto& r = Storage::CurrentSampleStream;
                r.ImageWidth = c.Width;
                r.ImageHeight = c.Height;
                r.Compressed = 1;
                r.PairWidth = 16;
                // The filling of 9 tells pixels that were never written from those set to 0.
                Image target(6, 2, 9);
                // The peak of the resident set from here (writing 5 resets
                // it; where that is refused, from the peak so far).
                std::ofstream("/proc/self/clear_refs") << "5";
                const int64_t before = StatusKb("VmHWM");
                EXPECT_EQ(Storage::ReadCompressedImageStream(camera, 1, target.Record), c.Status);
                // The limit is 64 MB. Expanding the claimed 32767 x 32767 image at two bytes a
                // pixel would take about 2 GB.
                EXPECT_LT(StatusKb("VmHWM") - before, 64 * 1024) << "kB taken for an image of 6 x 2";
                EXPECT_EQ(target.Pixels, c.Expected);
            });
    }
}

TEST_F(SessionLayer, EightBitImagesWiden) {
    // Both ends of the byte range and some values between them, for an image of 4 x 2.
    std::vector<uint8_t> bytes = {0, 1, 128, 255, 10, 20, 30, 40};
    RoundTrip(
        [&](storage::Storage&, storage::Storage& camera) {
            Development::WriteImageStream(camera, 1, bytes.data(), bytes.size());
        },
        [&](storage::Storage&, storage::Storage& camera) {
            Storage::CurrentSampleStream.ImageWidth = 4;
            Storage::CurrentSampleStream.ImageHeight = 2;
            Image target(4, 2);
            ASSERT_EQ(Storage::ReadByteImageStream(camera, 1, target.Record), kSessionDone);
            // Each byte is multiplied by 257, which maps 0 to 0 and 255 to 65535, so the full
            // 8-bit range fills the full 16-bit one; 10 becomes 2570.
            EXPECT_EQ(target.Pixels, (std::vector<uint16_t>{0, 257, 128 * 257, 65535, 2570, 5140, 7710, 10280}));
        });
}

TEST(SessionRules, PixelDepthByVersion) {
    // The change to 16 bits lies between 4.3.9 and 4.4.0. An empty version counts as old and gives
    // 10.
    const std::pair<const char*, int32_t> cases[] = {
        {"4.4.0", 16}, {"4.8.3", 16}, {"4.3.9", 10}, {"10.1.0", 10}, {"", 10}, {"5.0.1", 16}};
    for (const auto& [version, depth] : cases) EXPECT_EQ(Storage::PixelDepthOfVersion(version), depth) << version;
}

TEST(SessionRules, NamesProposedAndTagged) {
    // The tag goes in front of the extension exactly as given, with no dash added, as "VS" shows.
    EXPECT_EQ(File::ProposedSessionName("Test", "-UV"), "Test-UV.ATS");
    EXPECT_EQ(File::ProposedSessionName("Test", ""), "Test.ATS");
    EXPECT_EQ(File::ProposedSessionName("Test", "VS"), "TestVS.ATS");
    // A name that already carries the tag is left alone, so proposing it again does not double the
    // tag.
    EXPECT_EQ(File::ProposedSessionName("Beam-UV.ATS", "-UV"), "Beam-UV.ATS");
    EXPECT_EQ(File::ProposedSessionName("Beam.ATS", "-UV"), "Beam-UV.ATS");
    // The tag goes into the file's title; a folder holding "." stays.
    EXPECT_EQ(File::TaggedSessionPath("/data/v1.2/Beam.ATS", "-UV"), "/data/v1.2/Beam-UV.ATS");
    EXPECT_EQ(File::TaggedSessionPath("/data/v1.2/Beam-UV.ATS", "-UV"), "/data/v1.2/Beam-UV.ATS");
    // The camera type is read from the end of the title. Titles without a known tag, and names too
    // short to hold one, fall back to 171.
    EXPECT_EQ(File::CameraTypeFromFileName("/d/Test-UV.ATS"), 186);
    EXPECT_EQ(File::CameraTypeFromFileName("/d/Test-IR.ATS"), 202);
    EXPECT_EQ(File::CameraTypeFromFileName("/d/TestVS.ATS"), 171);
    EXPECT_EQ(File::CameraTypeFromFileName("/d/Test-XY.ATS"), 171);
    EXPECT_EQ(File::CameraTypeFromFileName("a.b"), 171);
    // The step is 100 divided by the count, rounded to a whole number with halves going to the
    // even side: 12.5 becomes 12, and 16.67 becomes 17.
    EXPECT_EQ(Storage::ProgressStep(8), 12);
    EXPECT_EQ(Storage::ProgressStep(40), 2);  // 2.5 goes to the even neighbour
    EXPECT_EQ(Storage::ProgressStep(6), 17);
}

TEST(SessionRules, ErrorTexts) {
    const std::string missing =
        "The requested file does not exist, or is not a valid Ovantis Test Session data file.";
    // Three different statuses share one message, so the user is told the same whether the file is
    // absent or unusable.
    EXPECT_EQ(Storage::SessionFileErrorText(-1), missing);
    EXPECT_EQ(Storage::SessionFileErrorText(-2), missing);
    EXPECT_EQ(Storage::SessionFileErrorText(-5), missing);
    // These texts are matched by a telling phrase and not in full, which leaves the remaining
    // wording free to change.
    EXPECT_NE(Storage::SessionFileErrorText(-3).find("writing data"), std::string::npos);
    EXPECT_NE(Storage::SessionFileErrorText(-4).find("ScanDisk"), std::string::npos);
    EXPECT_NE(Storage::SessionFileErrorText(-6).find("temporary file"), std::string::npos);
    // A status without a text of its own falls through to the general message, which is compared
    // exactly as it is spelled.
    EXPECT_EQ(Storage::SessionFileErrorText(-9), "An unknown error occured.");
}

}  // namespace
