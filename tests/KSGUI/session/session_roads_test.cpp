// The save and load roads headless against the real libraries (the camera
// library in Demo): samples chosen in the image selection, the file read
// back by an outside reader and by the load road.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <sstream>

#include "../capture/CaptureFixture.h"
#include "../core/TestFiles.h"
#include "../units/ScriptedUi.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "camsetup/Camera.h"
#include "camsetup/CameraLinks.h"
#include "mainwin/MainWindow.h"
#include "capture/ImageSelection.h"
#include "capture/ProgressWindow.h"
#include "mainwin/File.h"
#include "capture/Options.h"
#include "core/TestInfo.h"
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


// A copy of a session file, each stream passed through `edit` (which may
// change its bytes or the last part of its name, or drop it by returning
// false).
using StreamEdit = std::function<bool(std::string& name, std::string& bytes)>;

std::string StreamBytes(storage::Stream& stream) {
    std::string bytes;
    for (;;) {
        size_t count = 65536;
        const uint8_t* block = stream.GetBlock(count);
        if (!block) break;
        bytes.append(reinterpret_cast<const char*>(block), count);
    }
    return bytes;
}

void CopyStorage(storage::Storage& from, storage::Storage& to, const std::string& at, const StreamEdit& edit) {
    for (int16_t i = 0;; ++i) {
        int16_t type = 0;
        const std::string name = from.Directory(i, type);
        if (type == storage::kNoEntry) break;
        if (type == storage::kStorageEntry) {
            auto child = from.OpenStorage(name, 0);
            auto copy = to.CreateStorage(name, 2);
            CopyStorage(*child, *copy, at + name + "/", edit);
            continue;
        }
        if (name == storage::kSummaryInformationName) continue;
        auto in = from.OpenStream(name, 0);
        std::string bytes = StreamBytes(*in);
        std::string path = at + name;
        if (!edit(path, bytes)) continue;
        auto out = to.CreateStream(path.substr(at.size()), 2);
        out->PutBlock(bytes.data(), bytes.size());
    }
}

void CopySession(const std::string& from, const std::string& to, const StreamEdit& edit) {
    auto source = storage::Document::Open(from, 0);
    ASSERT_TRUE(source);
    auto copy = storage::Document::Create(to, 2);
    ASSERT_TRUE(copy);
    CopyStorage(*source, *copy, "", edit);
    ASSERT_TRUE(copy->Commit());
}

class SessionRoads : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        StartPipeline();
        if (HasFatalFailure()) return;
        File::SessionPath = DataFolder();
        Options::Compress = 0;
        // The camera description power-up reads, which sessions store.
        Camera::LoadCameraSettings(Brixel::gsMainIniPath, true);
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
    testing_support::ScriptedUi ui_;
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
    // libgsf's own tool lists the same tree and gives the same bytes.
    EXPECT_EQ(facts["gsf_agrees"], "yes");

    // Loaded into an empty buffer: three samples with the file's texts.
    Capture::ClearAllSamples();
    TestInfo::TestInformation = {};
    EXPECT_EQ(Storage::LoadTestSession(path), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 3);
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "Beam run");
    EXPECT_EQ(TestInfo::TestInformation.SerialNum, "SN-9");
    EXPECT_EQ(TestInfo::TestInformation.AppVersion, "4.8.3");
    for (int16_t n = 1; n <= 3; ++n) {
        ASSERT_EQ(Sample::ShowSample(n), n);
        EXPECT_EQ(Image::CurrentImage.Pixels[0], uint16_t(1000 * (2 * n - 1)));
        EXPECT_EQ(Image::CurrentImage.BitsPerPixel, 16);
    }
    SampleRecord first{};
    Sample::GetSampleRecord(1, first);
    EXPECT_NE(Sample::SampleText(first.Date, 16), "");
    for (const auto& e : fs::directory_iterator(DataFolder()))
        EXPECT_EQ(e.path().filename().string().rfind("tmp", 0), std::string::npos) << e.path();
}

// The results header over a loaded sample shows that sample's date and
// time as the file holds them, not those of the frame last captured.
TEST_F(SessionRoads, TheLoadedSampleShowsItsOwnDateAndTime) {
    auto stamp = [](const char* date, const char* time) {
        ImageRecord& r = Image::CurrentImage;
        std::memset(r.Date, 0, sizeof r.Date);
        std::memset(r.Time, 0, sizeof r.Time);
        std::memcpy(r.Date, date, std::strlen(date));
        std::memcpy(r.Time, time, std::strlen(time));
    };
    stamp("Jan. 02, 2001", "03:04:05 AM");
    StoreSamples(1);
    Choose({1});
    const std::string path = DataFolder() + "Dated.ATS";
    ASSERT_EQ(Storage::SaveTestSession(path), 0);

    Capture::ClearAllSamples();
    stamp("Dec. 17, 2026", "10:11:12 PM");
    ASSERT_EQ(Storage::LoadTestSession(path), 0);
    ASSERT_EQ(Sample::GetSampleCount(), 1);
    // The caption the results header takes for the current image.
    const std::string header = Results::GetSampleCaption(Image::CurrentImage);
    EXPECT_NE(header.find("Jan. 02, 2001  -  03:04:05 AM"), std::string::npos) << header;
    EXPECT_EQ(header.find("2026"), std::string::npos) << header;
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


TEST_F(SessionRoads, BackgroundMapGoesFirstAndComesBackIntoTheBackgroundImage) {
    ASSERT_EQ(backgnd::InitBackgroundImage(), 0);
    ImageRecord& map = backgnd::BackgroundImage;
    const size_t mapPixels = size_t(map.Stride) * size_t(map.Height);
    std::fill_n(map.Pixels, mapPixels, uint16_t(77));
    backgnd::gbBackgroundMapOn = true;
    Options::Compress = 1;
    StoreSamples(2);
    Choose({1, 2});
    const std::string path = DataFolder() + "Map.ATS";
    ASSERT_EQ(Storage::SaveTestSession(path), 0);
    auto facts = ReadWithOutsideReader(path);
    ASSERT_EQ(facts["#status"], "0") << facts["#output"];
    // A uniform map codes; its record carries no texts.
    EXPECT_EQ(facts["sample0"].substr(0, 7), "|||" + std::to_string(Image::CurrentImage.Stride).substr(0, 4))
        << facts["sample0"];
    EXPECT_NE(facts["sample0"].find("|1|2|16|"), std::string::npos) << facts["sample0"];
    EXPECT_NE(facts["sample0"].find("|77"), std::string::npos) << facts["sample0"];
    EXPECT_NE(facts["sample2"].find("|2000"), std::string::npos) << facts["sample2"];

    std::fill_n(map.Pixels, mapPixels, uint16_t(0));
    Capture::ClearAllSamples();
    ASSERT_EQ(Storage::LoadTestSession(path), 0);
    ASSERT_NE(backgnd::BackgroundImage.Pixels, nullptr);
    EXPECT_EQ(backgnd::BackgroundImage.Pixels[0], 77);
    EXPECT_EQ(Sample::GetSampleCount(), 2);
    ASSERT_EQ(Sample::ShowSample(2), 2);
    EXPECT_EQ(Image::CurrentImage.Pixels[0], 2000) << "the samples start at Image1";
}

TEST_F(SessionRoads, ProgressAfterEveryListItemAndAMissingImageEndsTheLoad) {
    StoreSamples(5);
    int updates = 0;
    frmProgress().SetView([&](ProgressWindow::Change c) { updates += c == ProgressWindow::Change::Value; });
    Choose({2, 4, 5});
    const std::string path = DataFolder() + "Five.ATS";
    ASSERT_EQ(Storage::SaveTestSession(path), 0);
    frmProgress().SetView(nullptr);
    // Five steps before the samples, then one for each of the five items.
    EXPECT_EQ(updates, 10);

    const std::string holed = DataFolder() + "Holed.ATS";
    CopySession(path, holed, [](const std::string& name, std::string&) {
        return name != "FrameGrabber0/Camera0/Image2";
    });
    Capture::ClearAllSamples();
    EXPECT_EQ(Storage::LoadTestSession(holed), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 1);
    ASSERT_EQ(Sample::ShowSample(1), 1);
    EXPECT_EQ(Image::CurrentImage.Pixels[0], 2000);
}

TEST_F(SessionRoads, ACameraWithoutAWindowSizeLoadsAndLeavesTheNextSessionWhole) {
    StoreSamples(2);
    Choose({1, 2});
    const std::string path = DataFolder() + "Sized.ATS";
    ASSERT_EQ(Storage::SaveTestSession(path), 0);
    // The camera's Full window width left out: the key reads as 0.
    const std::string unsized = DataFolder() + "Unsized.ATS";
    bool cut = false;
    CopySession(path, unsized, [&](const std::string& name, std::string& bytes) {
        const size_t at = bytes.find("\"MaxPanAreaYFull=");
        if (name.find("CameraInfo") != std::string::npos && at != std::string::npos) {
            bytes.erase(at, bytes.find('\n', at) + 1 - at);
            cut = true;
        }
        return true;
    });
    ASSERT_TRUE(cut);
    // Each loads whole, with no message: the library's window stays, and
    // the image buffer and the sample store with it.
    for (const std::string& file : {unsized, path}) {
        Capture::ClearAllSamples();
        EXPECT_EQ(Storage::LoadTestSession(file), 0) << file;
        EXPECT_EQ(Sample::GetSampleCount(), 2) << file;
        ASSERT_EQ(Sample::ShowSample(2), 2) << file;
        EXPECT_EQ(Image::CurrentImage.Pixels[0], 2000) << file;
        EXPECT_EQ(Image::CurrentImage.Width, 1280) << file;
    }
}

TEST_F(SessionRoads, OlderVersionsFindTheirSamplesByListing) {
    StoreSamples(2);
    Choose({1, 2});
    const std::string path = DataFolder() + "New.ATS";
    ASSERT_EQ(Storage::SaveTestSession(path), 0);
    // The same samples marked as coded though they are raw: files of 1.1 and
    // below choose the image form by DataKind alone.
    auto older = [&](const char* version) {
        const std::string to = DataFolder() + "Old" + version + ".ATS";
        CopySession(path, to, [version](const std::string& name, std::string& bytes) {
            if (name == "Version") bytes = std::string("\"") + version + "\"\r\n";
            if (name.find("/Sample") != std::string::npos) {
                const int16_t coded = 1;
                std::memcpy(bytes.data() + 68, &coded, 2);
            }
            return true;
        });
        return to;
    };
    Capture::ClearAllSamples();
    EXPECT_EQ(Storage::LoadTestSession(older("1.1")), 0);
    EXPECT_EQ(Sample::GetSampleCount(), 2);
    ASSERT_EQ(Sample::ShowSample(2), 2);
    EXPECT_EQ(Image::CurrentImage.Pixels[0], 2000);
    // From 1.2 on the record's Compressed counts: raw pixels read as pairs
    // overrun the image, a damaged stream.
    Capture::ClearAllSamples();
    ui_.ExpectBox(Storage::SessionFileErrorText(-4), "File Error");
    EXPECT_EQ(Storage::LoadTestSession(older("1.2")), -4);
    EXPECT_EQ(Sample::GetSampleCount(), 0);
}

TEST_F(SessionRoads, ListedNamesWhoseNumberNoSampleHoldsNameNoRecord) {
    StoreSamples(2);
    Choose({1, 2});
    const std::string path = DataFolder() + "Listed.ATS";
    ASSERT_EQ(Storage::SaveTestSession(path), 0);
    // A file of 1.1 whose second sample record is listed under another
    // name: "Sample1" comes first (shorter names are listed first) and is
    // paired with Image1, the renamed one with Image2.
    struct Case {
        const char* Name;
        int16_t Status;
        int16_t Samples;
    };
    const Case cases[] = {
        {"Sample2", 0, 2},
        // No record of that number: the defaults take Image2 for 8-bit data
        // whose size no frame has, a damaged stream.
        {"Sample65537", -4, 1},
        {"Sample1e999", -4, 1},
        {"Sample-40000", -4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string older = DataFolder() + "Older.ATS";
        CopySession(path, older, [&](std::string& name, std::string& bytes) {
            if (name == "Version") bytes = "\"1.1\"\r\n";
            if (name == "FrameGrabber0/Camera0/Sample2") name = std::string("FrameGrabber0/Camera0/") + c.Name;
            return true;
        });
        Capture::ClearAllSamples();
        if (c.Status < 0) ui_.ExpectBox(Storage::SessionFileErrorText(c.Status), "File Error");
        EXPECT_EQ(Storage::LoadTestSession(older), c.Status);
        EXPECT_EQ(Sample::GetSampleCount(), c.Samples);
        EXPECT_EQ(Sample::ShowSample(c.Samples), c.Samples);
        EXPECT_EQ(Image::CurrentImage.Pixels[0], 1000 * c.Samples);
    }
}

// The File commands: names, the camera-type question and the status texts.
class CommandUi : public testing_support::ScriptedUi {
public:
    std::string FileDialog(const Ports::FileDialogRequest& r) override {
        Requests.push_back(r);
        return Answer;
    }
    std::string Answer;
    std::vector<Ports::FileDialogRequest> Requests;
};

class CountingWindows : public Camera::SetupWindows {
public:
    void ShowCameras() override {}
    void ShowResolution() override {}
    void ShowCameraType() override { ++CameraTypeAsked; }
    int CameraTypeAsked = 0;
};

bool StatusShows(const std::string& text) {
    for (int i = 1; i <= StatusBar::kPanelCount; ++i)
        if (StatusBar::Bar().Get(i).Text == text) return true;
    return false;
}

TEST_F(SessionRoads, CommandsNameTheFileAskTheCameraTypeAndTellTheirStatus) {
    StoreSamples(2);
    Choose({1, 2});
    CommandUi ui;
    CountingWindows windows;
    Camera::SetSetupWindows(&windows);
    File::gsTestName = "Test";
    const std::string tag = Image::GetCameraTypePrefix();
    ui.Answer = DataFolder() + "Cmd.ATS";
    // A session still called "Test" is saved through Save As.
    File::SaveTestSessionCommand();
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Title, "Save Test Session As");
    EXPECT_EQ(ui.Requests[0].InitialFile, "Test" + tag + ".ATS");
    EXPECT_EQ(ui.Requests[0].Filter, "Test Session (*.ATS)|*.ATS|All Files (*.*)|*.*");
    const std::string saved = File::TaggedSessionPath(ui.Answer, tag);
    EXPECT_TRUE(fs::exists(saved)) << saved;
    // The test takes the tagged name written, so Save updates that file and
    // writes no second, untagged one; the next Save As proposes it.
    const std::string taggedTitle = fs::path(saved).filename().string();
    EXPECT_EQ(File::gsTestName, taggedTitle);
    EXPECT_TRUE(StatusShows(taggedTitle + " saved."));
    fs::remove(saved);
    File::SaveTestSessionCommand();
    EXPECT_EQ(ui.Requests.size(), 1u) << "Save asks no name";
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_FALSE(fs::exists(ui.Answer));
    EXPECT_EQ(File::gsTestName, taggedTitle);
    ui.Answer.clear();
    File::SaveTestSessionAsDialog();
    ASSERT_EQ(ui.Requests.size(), 2u);
    EXPECT_EQ(ui.Requests[1].InitialFile, taggedTitle);

    // An untagged name asks the camera type, unless the link is on.
    const std::string untagged = DataFolder() + "Plain.ATS";
    fs::copy_file(saved, untagged);
    ui.Answer = untagged;
    Capture::ClearAllSamples();
    File::OpenTestSessionDialog();
    EXPECT_EQ(ui.Requests.back().Title, "Open Test Session");
    EXPECT_EQ(windows.CameraTypeAsked, 1);
    EXPECT_EQ(File::gsTestName, "Plain.ATS");
    EXPECT_TRUE(StatusShows("Plain.ATS loaded."));
    EXPECT_EQ(Sample::GetSampleCount(), 2);
    MainWindow::State().SetButtonPressed("Remote", true);
    Capture::ClearAllSamples();
    File::OpenTestSessionDialog();
    MainWindow::State().SetButtonPressed("Remote", false);
    EXPECT_EQ(windows.CameraTypeAsked, 1);
    // A tagged name never asks.
    const std::string tagged = DataFolder() + "Beam-UV.ATS";
    fs::copy_file(saved, tagged);
    ui.Answer = tagged;
    Capture::ClearAllSamples();
    File::OpenTestSessionDialog();
    EXPECT_EQ(windows.CameraTypeAsked, 1);
    Camera::SetSetupWindows(nullptr);
    File::gsTestName = "Test";
}

// Save As onto a file that exists, refused at the replace question: the
// test keeps its name and folder, so the next Save asks for a name again
// and the refused file keeps its bytes.
TEST_F(SessionRoads, SaveAsRefusedAtTheReplaceQuestionKeepsTheNameAndTheFile) {
    StoreSamples(2);
    Choose({1, 2});
    CommandUi ui;
    File::gsTestName = "Test";
    const std::string folder = DataFolder() + "elsewhere/";
    fs::create_directories(folder);
    const std::string tag = Image::GetCameraTypePrefix();
    ui.Answer = folder + "Kept.ATS";
    const std::string kept = File::TaggedSessionPath(ui.Answer, tag);
    testfiles::Put(kept, "the kept test file");
    const std::string sessionPath = File::SessionPath;
    const std::string question = kept + "\r\nThis file already exists. Saving this file will destroy the file's "
                                        "current contents. \r\n\r\nChoose OK to replace file, Cancel to stop.";
    ui.ExpectBox(question, "File Message", Ports::vbCancel);
    File::SaveTestSessionAsDialog();
    EXPECT_TRUE(ui.AllShown());
    EXPECT_EQ(File::gsTestName, "Test");
    EXPECT_EQ(File::SessionPath, sessionPath);

    // Save asks for the name; this time the dialog is cancelled.
    ui.Answer.clear();
    File::SaveTestSessionCommand();
    ASSERT_EQ(ui.Requests.size(), 2u) << "Save wrote without asking";
    EXPECT_EQ(ui.Requests[1].Title, "Save Test Session As");
    EXPECT_EQ(testfiles::Get(kept), "the kept test file");

    // Answered OK, the file is replaced and its name taken.
    ui.Answer = folder + "Kept.ATS";
    ui.ExpectBox(question, "File Message", Ports::vbOK);
    File::SaveTestSessionAsDialog();
    EXPECT_TRUE(ui.AllShown());
    EXPECT_NE(testfiles::Get(kept), "the kept test file");
    EXPECT_EQ(File::gsTestName, fs::path(kept).filename().string());
    EXPECT_EQ(File::SessionPath, folder);
    File::gsTestName = "Test";
}

}  // namespace
}  // namespace test
