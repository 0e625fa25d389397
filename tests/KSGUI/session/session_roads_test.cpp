// The save and load roads headless against the real libraries (the camera
// library in Demo): samples chosen in the image selection, the file read
// back by an outside reader and by the load road.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "../capture/CaptureFixture.h"
#include "../core/TestFiles.h"
#include "../units/ScriptedUi.h"
#include "capture/ImageSelection.h"
#include "mainwin/File.h"
#include "mainwin/Options.h"
#include "mainwin/TestInfo.h"
#include "session/SessionStorage.h"
#include "session/TestSession.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// What the outside reader says about a file, key by key.
std::map<std::string, std::string> ReadWithOutsideReader(const std::string& path) {
    const std::string script = std::string(std::getenv("KS_SOURCE_DIR")) + "/tests/KSGUI/session/read_session.py";
    const std::string command = "/usr/bin/python3 " + script + " '" + path + "' 2>&1";
    std::map<std::string, std::string> facts;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return facts;
    char line[4096];
    std::string all;
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        all += s;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        const size_t eq = s.find('=');
        if (eq != std::string::npos) facts[s.substr(0, eq)] = s.substr(eq + 1);
    }
    facts["#status"] = std::to_string(::pclose(p));
    facts["#output"] = all;
    return facts;
}

class SessionRoads : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        StartPipeline();
        if (HasFatalFailure()) return;
        File::SessionPath = DataFolder();
        Options::Compress = 0;
        ImageRecord& r = Image::CurrentImage;
        pixels_ = size_t(r.Stride) * size_t(r.Height);
        Sample::gBuffer.BufferPath = DataFolder();
        Sample::gBuffer.BufferFileName = "ROAD0001.$$$";
        Sample::gBuffer.BufferSize = Sample::gBuffer.DiskLimit = 8;
        Sample::OpenSampleBuffer(true);
        ASSERT_TRUE(Sample::gBuffer.StoreOpen);
    }
    void TearDown() override {
        ImageSelection::SetShower(nullptr);
        TestInfo::TestInformation = {};
        Options::Compress = 0;
        CaptureFixture::TearDown();
    }
    // Sample n: a ramp from 1000 n, or noise when asked.
    void StoreSamples(int count, bool noisy = false) {
        ImageRecord& r = Image::CurrentImage;
        uint32_t seed = 7;
        for (int n = 1; n <= count; ++n) {
            for (size_t i = 0; i < pixels_; ++i) {
                seed = seed * 1103515245u + 12345u;
                r.Pixels[i] = noisy && n == 2 ? uint16_t(seed >> 16) : uint16_t(1000 * n + (i / 4096));
            }
            r.FrameTag = 500 + n;
            Sample::StoreSample(r);
        }
    }
    // The selection dialog chooses these list items (1-based).
    void Choose(std::vector<int16_t> items) {
        ImageSelection::SetShower([items](ImageSelection& s) {
            s.SelectAll(false);
            for (int16_t i : items) s.ClickIcon(int16_t(i - 1), false);
        });
    }
    size_t pixels_ = 0;
    // Re-applying the stored configuration headless asks the camera library
    // to find its board again, which only the running program can; that
    // box is taken as it comes.
    class SessionUi : public testing_support::ScriptedUi {
    public:
        int MsgBox(const std::string& text, int style, const std::string& title, const std::string& help) override {
            if (title == "USB Camera Error") return Ports::vbOK;
            return ScriptedUi::MsgBox(text, style, title, help);
        }
    } ui_;
};

TEST_F(SessionRoads, ThreeOfFiveSavedReadByAnOutsideReaderAndLoadedBack) {
    StoreSamples(5);
    TestInfo::TestInformation.TestTitle = "Beam run";
    TestInfo::TestInformation.TestComments = "one\r\ntwo";
    TestInfo::TestInformation.SerialNum = "SN-9";
    Choose({1, 3, 5});
    const std::string path = DataFolder() + "Road.ATS";
    EXPECT_EQ(Storage::SaveTestSession(path), 0);
    ASSERT_TRUE(fs::exists(path));

    auto facts = ReadWithOutsideReader(path);
    ASSERT_EQ(facts["#status"], "0") << facts["#output"];
    EXPECT_EQ(facts["entries"],
              "^ESummaryInformation,AdditionalSummary,FrameGrabber0,FrameGrabber0/Camera0,FrameGrabber0/Camera0/CameraInfo,"
              "FrameGrabber0/Camera0/Image1,FrameGrabber0/Camera0/Image2,FrameGrabber0/Camera0/Image3,"
              "FrameGrabber0/Camera0/Sample1,FrameGrabber0/Camera0/Sample2,FrameGrabber0/Camera0/Sample3,"
              "SystemSettings,Version");
    EXPECT_EQ(facts["title"], "Beam run");
    EXPECT_EQ(facts["author"], "<none>");
    EXPECT_EQ(facts["comments"], "one|two");
    EXPECT_EQ(facts["creating_application"], "Ovantis");
    EXPECT_EQ(facts["create_time"], "set");
    EXPECT_EQ(facts["last_saved_time"], "set");
    EXPECT_EQ(facts["version"], "1.3");
    EXPECT_EQ(facts["additional"], "SerialNum=SN-9|AppVersion=4.8.3");
    const std::string w = std::to_string(Image::CurrentImage.Stride), h = std::to_string(Image::CurrentImage.Height);
    for (int n = 1; n <= 3; ++n) {
        const std::string s = facts["sample" + std::to_string(n)];
        std::istringstream fields(s);
        std::vector<std::string> f;
        for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
        ASSERT_EQ(f.size(), 11u) << s;
        EXPECT_EQ(f[3], w);
        EXPECT_EQ(f[4], h);
        EXPECT_EQ(f[5], "0");   // raw
        EXPECT_EQ(f[6], "2");   // 16-bit data
        EXPECT_EQ(f[7], "16");  // word pairs
                // Items 1, 3 and 5 of the list: the ramps from 1000, 3000 and 5000.
        EXPECT_EQ(f[10], std::to_string(1000 * (2 * n - 1))) << s;
    }
    EXPECT_FALSE(facts["sample0"].size()) << "no map was on";
    // libgsf's own tool lists the same streams.
    if (facts.count("gsf")) {
        EXPECT_NE(facts["gsf"].find("Image3"), std::string::npos) << facts["gsf"];
    }

    // Loaded into an empty buffer: three samples with the file's texts.
    Capture::ClearAllSamples();
    TestInfo::TestInformation = {};
    EXPECT_EQ(Storage::LoadTestSession(path), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 3);
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "Beam run");
    EXPECT_EQ(TestInfo::TestInformation.SerialNum, "SN-9");
    EXPECT_EQ(TestInfo::TestInformation.AppVersion, "4.8.3");
    // Headless the camera library hands out no frame tags once the
    // configuration is re-applied, so the samples share one image here; the
    // last one read is the file's third.
    ASSERT_EQ(Sample::ShowSample(3), 3);
    EXPECT_EQ(Image::CurrentImage.Pixels[0], 5000);
    EXPECT_EQ(Image::CurrentImage.BitsPerPixel, 16);
    SampleRecord first{};
    Sample::GetSampleRecord(1, first);
    EXPECT_NE(Sample::SampleText(first.Date, 16), "");
    for (const auto& e : fs::directory_iterator(DataFolder()))
        EXPECT_EQ(e.path().filename().string().rfind("tmp", 0), std::string::npos) << e.path();
}

TEST_F(SessionRoads, NothingChosenWritesNothing) {
    StoreSamples(2);
    Choose({});
    const std::string path = DataFolder() + "Empty.ATS";
    testfiles::Put(path, "old");
    EXPECT_EQ(Storage::SaveTestSession(path), 1);
    EXPECT_EQ(testfiles::Get(path), "old");
}

TEST_F(SessionRoads, NoisyImageStaysRawWhileOthersAreCoded) {
    Options::Compress = 1;
    StoreSamples(3, true);
    Choose({1, 2, 3});
    const std::string path = DataFolder() + "Coded.ATS";
    EXPECT_EQ(Storage::SaveTestSession(path), 0);
    auto facts = ReadWithOutsideReader(path);
    ASSERT_EQ(facts["#status"], "0") << facts["#output"];
    EXPECT_NE(facts["sample1"].find("|1|2|16|"), std::string::npos) << facts["sample1"];
    EXPECT_NE(facts["sample2"].find("|0|2|16|"), std::string::npos) << facts["sample2"];
    EXPECT_NE(facts["sample3"].find("|1|2|16|"), std::string::npos) << facts["sample3"];
    Capture::ClearAllSamples();
    EXPECT_EQ(Storage::LoadTestSession(path), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 3);
    ASSERT_EQ(Sample::ShowSample(3), 3);
    EXPECT_EQ(Image::CurrentImage.Pixels[0], 3000);
}

TEST_F(SessionRoads, MissingFileAndBrokenFilesAreReported) {
    ui_.ExpectBox("The requested file does not exist, or is not a valid Ovantis Test Session data file.",
                  "File Error");
    EXPECT_EQ(Storage::LoadTestSession(DataFolder() + "Missing.ATS"), -1);
    EXPECT_FALSE(fs::exists(DataFolder() + "Missing.ATS"));
    // A file without a version is not taken.
    const std::string path = DataFolder() + "NoVersion.ATS";
    {
        Storage::DocumentPtr root;
        ASSERT_EQ(Storage::OpenStorageFile(path, 2, root), kSessionCreated);
        ASSERT_EQ(Development::SaveSystemSettings(*root), 0);
        ASSERT_TRUE(root->Commit());
    }
    ui_.ExpectBox("The requested file does not exist, or is not a valid Ovantis Test Session data file.",
                  "File Error");
    EXPECT_EQ(Storage::LoadTestSession(path), -2);
}

}  // namespace
}  // namespace test
