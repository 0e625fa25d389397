// The infrared camera over a scripted stand-in of the infrared-camera
// library's functions, and the binding of the real library by name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "FgTestSupport.h"
#include "ksfg32/QuorixCamera.h"
#include "durable.h"
#include "ks_types.h"

namespace {

using ksfg::QuorixCamera;
using ksfg::ZcamApi;

// What the stand-in library holds and was asked.
struct Library {
    // Functions that log here add their name and arguments as text, in the order called.
    // StartCapture, the getters and SetTriggerDelay add nothing, so the expected lists of the
    // tests leave them out.
    std::vector<std::string> Calls;
    std::map<uint32_t, uint16_t> Products;  // index -> product of ZC_RegCam
    bool Initialised = true, Capturing = false;
    // The values a new camera reports before anything is set. LowGain is a flag: 1 reads back as
    // gain 1.0, 0 as gain 2.0.
    uint32_t Integration = 1000, LowGain = 0, TriggerDelay = 5;
    // False once the camera has left: every setting call fails.
    bool Answering = true;
    // One 16-bit value for each sensor pixel, row by row: row r, column c is at r * 320 + c.
    std::vector<uint16_t> Frame = std::vector<uint16_t>(320 * 256, 0);
    std::optional<std::string> UserData;  // what the camera keeps; none: never stored
    // The bytes of the last file given to SaveUserDataToCamera. The tests clear it and then take
    // an empty string to mean that the camera was given nothing.
    std::string Saved;
    ZC_FilterCallback Callback = nullptr;
    // Handed back to the callback with each message, as the library does. The next AddImageFilter
    // overwrites it, so a test with two cameras must copy it in between.
    intptr_t User = 0;
    std::vector<uint32_t> Opened;
    // A message box the library logs at the next look for a camera.
    std::string SaysWhileCounting;
};
// The functions of FakeApi capture nothing and reach the running test's Library through this
// pointer. It is null outside a test, so a camera must be destroyed before TearDown: closing one
// still calls these functions.
Library* L = nullptr;
// A made-up address, the same one OpenCamera gives for index 0. No memory stands behind it, so it
// may be passed on but not dereferenced.
ZCamera* const kHandle = reinterpret_cast<ZCamera*>(0x1000);

// Each call builds a new table of functions, but all tables work on the one Library behind L. Two
// cameras opened in a test therefore share their settings, frame and call log.
std::shared_ptr<const ZcamApi> FakeApi() {
    auto api = std::make_shared<ZcamApi>();
    api->RegCam = [](uint32_t i, uint16_t, uint16_t* p, uint32_t* s) -> uint32_t {
        if (!L->SaysWhileCounting.empty()) {
            // The path is relative to the working folder and the stream makes no folders, so a
            // test that uses this must first change to a folder of its own and create data in it.
            std::ofstream("data/camera.log", std::ios::binary | std::ios::app)
                << "12/18/26 09:00:00 - Z-Camera API: " << L->SaysWhileCounting << "\r\n";
            // Cleared so that the message is logged at one look only; a second count finds the
            // library silent.
            L->SaysWhileCounting.clear();
        }
        auto it = L->Products.find(i);
        // An index without an entry is refused with both out-values untouched.
        if (it == L->Products.end()) return 10005;
        *p = it->second;
        *s = 0;
        return 0;
    };
    api->OpenCamera = [](uint32_t i) -> ZCamera* {
        L->Opened.push_back(i);
        // A different handle for each index, 0x1004 for index 4 for example. The other functions
        // ignore which handle they get.
        return reinterpret_cast<ZCamera*>(0x1000 + i);
    };
    api->CloseCamera = [](ZCamera*) { L->Calls.push_back("CloseCamera"); };
    api->IsInitialised = [](ZCamera*) -> uint8_t { return L->Initialised; };
    api->IsCapturing = [](ZCamera*) -> uint8_t { return L->Capturing; };
    api->GetWidth = [](ZCamera*) -> uint32_t { return 320; };
    api->GetHeight = [](ZCamera*) -> uint32_t { return 256; };
    api->GetBitSize = [](ZCamera*) -> uint8_t { return 14; };
    api->StartCapture = [](ZCamera*) { L->Capturing = true; };
    api->StopCapture = [](ZCamera*) {
        L->Capturing = false;
        L->Calls.push_back("StopCapture");
    };
    api->SetCaptureMode = [](ZCamera*, int32_t m) -> uint32_t {
        L->Calls.push_back("SetCaptureMode " + std::to_string(m));
        return 0;
    };
    api->SetCaptureTimeout = [](ZCamera*, int32_t ms) -> uint32_t {
        L->Calls.push_back("SetCaptureTimeout " + std::to_string(ms));
        return 0;
    };
    api->CopyFrameBuffer = [](ZCamera*, void* d, uint32_t n) -> uint32_t {
        // The size n is in bytes while Frame counts 16-bit samples, hence the factor 2: a whole
        // frame is 320 * 256 * 2 = 163840 bytes. The smaller size wins, so a larger request does
        // not read past the frame.
        std::memcpy(d, L->Frame.data(), std::min<size_t>(n, L->Frame.size() * 2));
        return 0;
    };
    api->AddImageFilter = [](ZCamera*, ZC_FilterCallback cb, intptr_t user) -> int32_t {
        L->Callback = cb;
        L->User = user;
        return 1;
    };
    api->RemImageFilter = [](ZCamera*, int32_t) { L->Calls.push_back("RemImageFilter"); };
    // A camera that has left answers as the library does: an error code,
    // the out-value untouched.
    constexpr uint32_t kGone = 10005;
    api->SetIntegrationTime = [](ZCamera*, uint32_t us) -> uint32_t {
        // Logged before the check, so a call that a lost camera refuses still appears in Calls.
        L->Calls.push_back("SetIntegrationTime " + std::to_string(us));
        if (!L->Answering) return kGone;
        L->Integration = us;
        return 0;
    };
    api->GetIntegrationTime = [](ZCamera*, uint32_t* us) -> uint32_t {
        if (!L->Answering) return kGone;
        *us = L->Integration;
        return 0;
    };
    api->SetLowGain = [](ZCamera*, uint32_t on) -> uint32_t {
        L->Calls.push_back("SetLowGain " + std::to_string(on));
        if (!L->Answering) return kGone;
        L->LowGain = on;
        return 0;
    };
    api->GetLowGain = [](ZCamera*, uint32_t* on) -> uint32_t {
        if (!L->Answering) return kGone;
        *on = L->LowGain;
        return 0;
    };
    api->SetTriggerDelay = [](ZCamera*, uint32_t us) -> uint32_t {
        if (!L->Answering) return kGone;
        L->TriggerDelay = us;
        return 0;
    };
    api->GetTriggerDelay = [](ZCamera*, uint32_t* d) -> uint32_t {
        if (!L->Answering) return kGone;
        *d = L->TriggerDelay;
        return 0;
    };
    api->SetTriggerOut = [](ZCamera*, uint32_t on) -> uint32_t {
        L->Calls.push_back("SetTriggerOut " + std::to_string(on));
        return 0;
    };
    api->SetADCVIN = [](ZCamera*, uint32_t v) -> uint32_t {
        L->Calls.push_back("SetADCVIN " + std::to_string(v));
        return 0;
    };
    api->SetADCVREF = [](ZCamera*, uint32_t v) -> uint32_t {
        L->Calls.push_back("SetADCVREF " + std::to_string(v));
        return 0;
    };
    api->SetPID = [](ZCamera*, uint32_t p, uint32_t i, uint32_t d) -> uint32_t {
        L->Calls.push_back("SetPID " + std::to_string(p) + " " + std::to_string(i) + " " + std::to_string(d));
        // Refused on purpose, though the call is logged: the start-up must carry on with the fan
        // and the cooling all the same.
        return 10004;
    };
    api->SetFan = [](ZCamera*, uint32_t on) -> uint32_t {
        L->Calls.push_back("SetFan " + std::to_string(on));
        return 0;
    };
    api->SetCoolingTemperature = [](ZCamera*, uint32_t k) -> uint32_t {
        L->Calls.push_back("SetCoolingTemperature " + std::to_string(k));
        return 0;
    };
    api->LoadUserDataFromCamera = [](ZCamera*, const char* path) -> uint32_t {
        // With no user data the call fails before a file is made. An empty string would instead
        // succeed and write an empty file.
        if (!L->UserData) return 10005;
        std::ofstream(path, std::ios::binary) << *L->UserData;
        return 0;
    };
    api->SaveUserDataToCamera = [](ZCamera*, const char* path) -> uint32_t {
        std::ifstream in(path, std::ios::binary);
        // Read in binary, so that line ends and every other byte can be compared with what the
        // test expects.
        L->Saved.assign(std::istreambuf_iterator<char>(in), {});
        L->Calls.push_back("SaveUserDataToCamera");
        return 0;
    };
    return api;
}

// A valid user-data file: identity curves, model code, serial, map name.
std::string UserData(const std::string& eol = "\r\n", const std::string& serial = "QX123456",
                     const std::string& code = "CA", const std::string& map = "MAP1") {
    std::string s;
    for (int curve = 0; curve < 2; ++curve) {
        for (int i = 0; i < 32; ++i) s += std::to_string(i * 2114) + eol;
        for (int i = 0; i < 32; ++i) s += std::to_string(i * 2114) + eol;
    }
    s += code + eol + serial + eol + map + eol + "extra" + eol + "1A" + eol;
    return s;
}

struct Fixture : ::testing::Test {
    // Must come before the first Open, since the camera's constructor already calls the library.
    void SetUp() override { L = &lib; }
    void TearDown() override { L = nullptr; }
    std::unique_ptr<QuorixCamera> Open(int32_t index = 0) {
        auto c = std::make_unique<QuorixCamera>(FakeApi(), index);
        return c;
    }
    Library lib;
    fgtest::TempFolder folder;
};

// The library's message boxes, as its log keeps them, become one line
// each: the cause of a camera that did not start.
TEST(QuorixLibraryLog, TheMessageBoxesOfTheLogOneALine) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's log.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ks-zlog-" + std::to_string(::getpid()) + ".log")).string();
    struct Case {
        const char* log;
        const char* messages;
    } cases[] = {
        {"", ""},
        {"12/17/26 10:00:00 - Z-Camera [version 1, 2, 0, 2005]\r\n", ""},
        {"12/17/26 10:00:00 - Z-Camera [version 1, 2, 0, 2005]\r\n"
         "12/17/26 10:00:01 - Z-Camera API: Camera firmware file not found!\r\n\r\n(/opt/k/ttb/qx.ttb)\r\n\r\n"
         "Please install the camera pack for the QX.\r\n"
         "12/17/26 10:00:01 - IO Port Error: Could not find the frame grabber\r\n",
         "Camera firmware file not found! (/opt/k/ttb/qx.ttb) Please install the camera pack for the QX."},
        {"12/17/26 10:00:01 - Z-Camera API: First\r\n12/17/26 10:00:02 - Z-Camera API: Second",
         "First\nSecond"},
    };
    // Each case replaces the whole file. A message runs on to the next stamped line and its line
    // breaks shrink to single spaces; lines from other sources, such as the version or the port
    // error, are dropped. The last message counts even without a line end.
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.log;
        EXPECT_EQ(QuorixCamera::LibraryMessages(path), c.messages) << c.log;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(QuorixCamera::LibraryMessages(path), "") << "no log";
}

TEST_F(Fixture, StartUpSettingsInOrder) {
    auto camera = Open();
    const std::vector<std::string> expected{"SetCaptureTimeout 2000", "SetIntegrationTime 1000", "SetLowGain 1",
                                            "SetADCVIN 2830",        "SetADCVREF 2430",         "SetPID 4000 2000 2",
                                            "SetFan 1",              "SetCoolingTemperature 228", "StopCapture",
                                            "SetCaptureMode 1",      "SetCaptureMode 4"};
    // Stops the test if too few calls were made, as the range built below would otherwise run past
    // the end of Calls.
    ASSERT_GE(lib.Calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lib.Calls.begin(), lib.Calls.begin() + expected.size()), expected);
    // One stop comes before the capture mode is set and one with each test capture: 1 + 100 = 101.
    EXPECT_EQ(std::count(lib.Calls.begin(), lib.Calls.end(), "StopCapture"), 101);  // 100 test captures
    EXPECT_EQ(camera->IsPresent(), 1);  // a refused PID does not count
    // IsPresent must ask the library anew: the camera that was just present turns absent without
    // being reopened.
    lib.Initialised = false;
    EXPECT_EQ(camera->IsPresent(), 0);
    auto absent = Open();
    EXPECT_EQ(absent->IsPresent(), 0);
}

TEST_F(Fixture, ExposureGainAndResolution) {
    auto camera = Open();
    struct Case { uint32_t Us; uint16_t Result; };
    // The second number is the returned code, not an exposure: 20 means refused, and it merely
    // equals the shortest exposure accepted. The cases sit on both sides of each limit, 20 and
    // 25000 us.
    for (auto c : {Case{19, 20}, Case{20, 0}, Case{25000, 0}, Case{25001, 20}}) {
        // A value that no case sets. If SetExposure refuses 19, GetExposure must still give 7,
        // which shows that nothing reached the library.
        lib.Integration = 7;
        EXPECT_EQ(camera->SetExposure(c.Us), c.Result) << c.Us;
        EXPECT_EQ(camera->GetExposure(), c.Result == 0 ? c.Us : 7u) << c.Us;
    }
    EXPECT_EQ(camera->SetGain(1.0f), 0);
    EXPECT_EQ(camera->GetGain(), 1.0f);
    // The library knows two gain levels, so 1.5 is accepted, turns low gain off and reads back as
    // 2.0.
    EXPECT_EQ(camera->SetGain(1.5f), 0);
    EXPECT_EQ(camera->GetGain(), 2.0f);
    EXPECT_EQ(camera->SetResolution(1), FG_NOT_SUPPORTED);
    EXPECT_EQ(camera->SetResolution(2), FG_NOT_SUPPORTED);
    // Modes 1 and 2 are known but not supported, while 9 is no mode at all, so the codes differ.
    // None of the three changes the resolution from 0.
    EXPECT_EQ(camera->SetResolution(9), FG_BAD_MODE);
    EXPECT_EQ(camera->GetResolution(), 0);
    // Drops the start-up calls, so that the list below holds just what the next two calls cause.
    // The time-out has to be set before the capture mode.
    lib.Calls.clear();
    EXPECT_EQ(camera->WriteOutput(0), 0);
    EXPECT_EQ(camera->SetTriggerMode(3), 0);
    EXPECT_EQ(lib.Calls, (std::vector<std::string>{"SetTriggerOut 1", "SetCaptureTimeout 166", "SetCaptureMode 0"}));
    EXPECT_EQ(camera->GetTriggerMode(), 3);
}

// A camera lost while capturing answers no setting call any more: its
// section of camera.ini keeps what it last accepted or reported, not the
// zeros of the failed calls, and a setting it refuses meanwhile changes
// nothing.
TEST_F(Fixture, ALostCameraKeepsTheSettingsItLastAccepted) {
    // The settings section is named after the serial, so the camera needs user data with one:
    // QX123456 gives the heading checked below.
    lib.UserData = UserData();
    auto camera = Open();
    camera->Initialize(folder.DataFolder());
    ASSERT_EQ(camera->SetExposure(5000), 0);
    ASSERT_EQ(camera->SetGain(2.0f), 0);
    ASSERT_EQ(camera->SetTriggerDelay(300), 0);
    lib.Integration = 6000;  // changed behind the library's back, and reported
    // This read also makes 6000 the value the camera object remembers. Without it the object would
    // still hold the 5000 it last set.
    EXPECT_EQ(camera->GetExposure(), 6000u);
    lib.Answering = false;
    EXPECT_EQ(camera->SetExposure(7000), FG_CAMERA_FAILED);
    EXPECT_EQ(camera->SetGain(1.0f), FG_CAMERA_FAILED);
    EXPECT_EQ(camera->SetTriggerDelay(400), FG_CAMERA_FAILED);
    // Neither the refused 7000 nor a zero from the failed read: the remembered 6000 stands in for
    // the missing answer.
    EXPECT_EQ(camera->GetExposure(), 6000u);
    EXPECT_EQ(camera->GetGain(), 2.0f);
    EXPECT_EQ(camera->GetTriggerDelay(), 300u);
    ASSERT_EQ(camera->SaveCameraSection(folder.DataFolder()), 0);
    const std::string file = folder.DataFolder() + "/camera.ini";
    EXPECT_EQ(fgtest::ReadText(file),
              "[MarquellSN_QX123456]\r\nExposureTime=6000\r\nGain=2\r\nTrigger=cw\r\nAutoTrigLevel=0\r\n"
              "TrigPolarity=1\r\nTrigDelay=300\r\nFlipY=0\r\n");
    // A camera that never answered has nothing to keep.
    lib.Answering = false;
    auto silent = Open();
    EXPECT_EQ(silent->GetGain(), 0.0f);
    EXPECT_EQ(silent->GetTriggerDelay(), 0u);
}

TEST_F(Fixture, SamplesFillFourByFourBlocks) {
    auto camera = Open();
    // Setting this after Open is early enough, because the user data is fetched by Initialize and
    // not by the constructor.
    lib.UserData = UserData();
    camera->Initialize(folder.DataFolder());
    std::vector<uint16_t> work(kWorkFrameSamples, 0);
    // The first and the last sensor sample, to fix both corners. Samples are 14-bit and move up
    // two bits to fill 16: 0x1234 * 4 = 0x48D0, and 1 becomes 4.
    lib.Frame[0] = 0x1234;
    lib.Frame[320 * 255 + 319] = 0x0001;
    // Plays the library's part by calling the registered callback. Message 2 announces a frame and
    // 13 a time-out.
    auto message = [&](uint32_t m) { lib.Callback(kHandle, lib.User, m, 0); };
    message(2);
    ASSERT_EQ(camera->GrabFrame(work.data()), 0);
    for (int r = 1020; r < 1024; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(work[size_t(r) * 1280 + c], 0x48D0) << r << "," << c;
    // The next blocks down and to the right belong to other sensor samples, which are 0, so the
    // first block must not spill over.
    EXPECT_EQ(work[size_t(1019) * 1280], 0);
    EXPECT_EQ(work[size_t(1020) * 1280 + 4], 0);
    EXPECT_EQ(work[size_t(3) * 1280 + 1279], 4);  // the last sensor row at the top
    EXPECT_EQ(camera->GrabFrame(work.data()), 1) << "one message, one frame";
    // FlipY 1 keeps the rows in order; the identity curves change nothing.
    camera->SetFlipY(1);
    camera->SetApplyCorrection(1);
    message(2);
    ASSERT_EQ(camera->GrabFrame(work.data()), 0);
    EXPECT_EQ(work[0], camera->CorrectionTable1()[0x48D0]);
    // Row 3, column 3 is the far corner of the same block, now at the top because the rows are no
    // longer turned over.
    EXPECT_EQ(work[size_t(3) * 1280 + 3], work[0]);
    // A time-out wins over a waiting frame, once.
    message(2);
    message(13);
    EXPECT_EQ(camera->GrabFrame(work.data()), 1);
    // The failed grab used up the time-out, so a new frame message is enough for the next grab to
    // succeed.
    message(2);
    EXPECT_EQ(camera->GrabFrame(work.data()), 0);
    // FlipY knows 0 and 1. With another value the grab fails even though a frame is waiting.
    camera->SetFlipY(2);
    message(2);
    EXPECT_EQ(camera->GrabFrame(work.data()), 1);
}

TEST_F(Fixture, EachCameraHasItsOwnFrameFlags) {
    auto first = Open(0);
    first->Initialize(folder.DataFolder());
    // Saved now, because opening the second camera replaces lib.User.
    const intptr_t firstUser = lib.User;
    auto second = Open(1);
    second->Initialize(folder.DataFolder());
    // The callback is the one registered last, but with the first camera's user value the frame
    // must reach the first camera and leave the second without one.
    lib.Callback(kHandle, firstUser, 2, 0);
    std::vector<uint16_t> work(kWorkFrameSamples, 0);
    EXPECT_EQ(second->GrabFrame(work.data()), 1);
    EXPECT_EQ(first->GrabFrame(work.data()), 0);
}

TEST_F(Fixture, UserDataIsReadAndCurvesBuildTheTables) {
    auto camera = Open(3);
    lib.UserData = UserData();
    camera->Initialize(folder.DataFolder());
    EXPECT_EQ(camera->UserDataPath(), folder.DataFolder() + "/3QX-InGaAs.nv");
    EXPECT_EQ(camera->GetSerial(), "QX123456");
    EXPECT_EQ(camera->GetMapName(), "MAP1");
    EXPECT_EQ(camera->GetModelCode(), 202);
    // 1000 lies between the curve points 0 and 2114, and 60000 between 59192 and 61306, so these
    // entries come from filling in between points.
    EXPECT_EQ(camera->CorrectionTable1()[1000], 1000);
    EXPECT_EQ(camera->CorrectionTable2()[60000], 60000);
}

TEST_F(Fixture, UnreadableCurvesLeaveTheTablesAsTheyAre) {
    auto camera = Open();
    // Never stored in the camera: nothing read, no file, the tables stay identity.
    camera->Initialize(folder.DataFolder());
    EXPECT_EQ(camera->CorrectionTable1()[1234], 1234);
    EXPECT_EQ(camera->CorrectionTable2()[4321], 4321);
}

TEST_F(Fixture, HostileUserDataFilesAreRefused) {
    struct Case { const char* Name; std::string Text; };
    std::string longLine = UserData();
    // One character over the limit of 20, on the very first line.
    longLine.insert(0, std::string(21, '9') + "\r\n");
    std::string noEnd = UserData();
    noEnd.resize(noEnd.rfind("1A"));
    std::string many;
    for (int i = 0; i < 400; ++i) many += "1\r\n";
    const Case cases[] = {
        {"a line over 20 characters", longLine},
        {"line 130 of 4 characters", UserData("\r\n", "QX12")},
        {"line 129 of 3 characters", UserData("\r\n", "QX123456", "CAB")},
        {"line 129 not hexadecimal", UserData("\r\n", "QX123456", "ZZ")},
        {"line 131 too short", UserData("\r\n", "QX123456", "CA", "MAP")},
        {"line 131 too long", UserData("\r\n", "QX123456", "CA", "MAPNAME8")},
        {"no end line after line 129", noEnd},
        {"no end line within 262 lines", many},
        {"binary without line ends", std::string(40, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto camera = Open();
        // A serial known beforehand, to show whether a refused file has overwritten it.
        camera->SetSerial("OLDOLD01");
        lib.UserData = c.Text;
        camera->Initialize(folder.DataFolder());
        EXPECT_EQ(camera->LoadUserData(), FG_NEEDS_CALIBRATION);
        // Here the serial line itself is the bad one, so the serial set before must survive.
        if (std::string(c.Name) == "line 130 of 4 characters") {
            EXPECT_EQ(camera->GetSerial(), "OLDOLD01");
        }
    }
    // A short file without the end line is taken as it is.
    auto camera = Open();
    lib.UserData = "1\r\n2\r\n";
    camera->Initialize(folder.DataFolder());
    EXPECT_EQ(camera->LoadUserData(), 0);
}

TEST_F(Fixture, FuzzedUserDataFiles) {
    // A fixed seed gives the same 200 files on every run, so a failure can be repeated.
    std::mt19937 random(130);
    auto camera = Open();
    camera->Initialize(folder.DataFolder());
    for (int round = 0; round < 200; ++round) {
        std::string text = UserData();
        // Any byte may be hit, line ends included, so lines can merge, split or grow too long.
        for (int k = 0; k < 6; ++k) text[random() % text.size()] = char(random() % 256);
        // Every third file is also cut at a random place, possibly down to nothing.
        if (round % 3 == 0) text.resize(random() % text.size());
        lib.UserData = text;
        const uint16_t r = camera->LoadUserData();
        EXPECT_TRUE(r == 0 || r == FG_NEEDS_CALIBRATION);
        ksfg::CorrectionPoint points[32];
        // The curve must stay readable whether the file before it was taken or refused.
        EXPECT_EQ(camera->ReadCurvePoints("BLUT", points), 0);
    }
    ksfg::CorrectionPoint points[32];
    // A curve name that does not exist is an error, whatever was loaded.
    EXPECT_EQ(camera->ReadCurvePoints("XLUT", points), FG_NEEDS_CALIBRATION);
}

TEST_F(Fixture, ClosingWritesTheSerialBackKeepingEveryOtherByte) {
    for (const std::string eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol.size());
        lib.Saved.clear();
        // Four characters give way to eight, so the file grows and all that follows the serial
        // moves by four bytes. Both kinds of line end must come through unchanged.
        lib.UserData = UserData(eol, "AB12");  // a short serial line
        {
            // The inner block matters: the serial is written back when the camera is destroyed at
            // its end, and Saved is checked after that.
            auto camera = Open();
            camera->Initialize(folder.DataFolder());
            camera->SetSerial("NEW00001");
        }
        const std::string expected = UserData(eol, "NEW00001");
        EXPECT_EQ(lib.Saved, expected);
    }
    for (const auto& e : std::filesystem::directory_iterator(folder.DataFolder()))
        EXPECT_FALSE(durable::TemporaryNameOwner(e.path().filename().string())) << e.path();
    // A file that cannot be replaced whole stays as it was, and the camera
    // is not given it.
    lib.Saved.clear();
    lib.UserData = UserData("\r\n", "AB12");
    std::string path, before;
    {
        auto camera = Open();
        camera->Initialize(folder.DataFolder());
        camera->SetSerial("NEW00002");
        path = camera->UserDataPath();
        // Read while the camera is still open, so this is the file as it was fetched, before
        // closing tries to replace it.
        before = fgtest::ReadText(path);
        // Makes the replacement fail at its last step, as on a full disk, when the new text has
        // not yet taken the old file's place.
        durable::SetBeforeRenameHook([](const std::string&) { return ENOSPC; });
    }
    // The hook is shared by the whole process, so it has to be removed before anything else saves
    // a file.
    durable::SetBeforeRenameHook(nullptr);
    EXPECT_EQ(fgtest::ReadText(path), before);
    EXPECT_EQ(before.find("NEW00002"), std::string::npos);
    EXPECT_TRUE(lib.Saved.empty());
    // A serial of "-1" keeps the camera's user data.
    lib.Saved.clear();
    lib.UserData = UserData();
    {
        auto camera = Open();
        camera->Initialize(folder.DataFolder());
        camera->SetSerial("-1");
    }
    EXPECT_TRUE(lib.Saved.empty());
}

// What the library says while the cameras are counted (that the bus it was
// told to use cannot be had, say) is a problem of the start, and stays one
// at the next count, when the library says it no more; what its log (below
// the working folder) held before is not.
TEST_F(Fixture, WhatTheLibrarySaysWhileCountingIsAProblemOfEveryCount) {
    const std::filesystem::path was = std::filesystem::current_path();
    // The library's log is found relative to the working folder, so the test moves into its own
    // folder and goes back at the end.
    std::filesystem::current_path(folder.Path());
    std::filesystem::create_directories("data");
    std::ofstream("data/camera.log", std::ios::binary) << "12/17/26 10:00:00 - Z-Camera API: An older run's box\r\n";
    const std::string said = "The simulated cameras cannot be used: /dev/zero: is not a regular file";
    lib.SaysWhileCounting = said;
    ksfg::SystemCameraSource source;
    source.SetApi(FakeApi());
    EXPECT_EQ(source.CountCameras(3), 0);
    EXPECT_EQ(source.Problems(), said);
    EXPECT_EQ(source.CountCameras(3), 0);
    EXPECT_EQ(source.Problems(), said);
    std::filesystem::current_path(was);
}

TEST_F(Fixture, TheKindOpensTheIndexesTheCountFound) {
    // Index 0 holds another product, and indexes 2 and 3 are empty. The search must pass over both
    // to find 1 and 4.
    lib.Products = {{0, 0x8630}, {1, 0x8640}, {4, 0x8640}};
    ksfg::SystemCameraSource source;
    // Bound to the stand-in through a folder without the library: no camera.
    source.SetProgramFolder(folder.Path());
    EXPECT_EQ(source.CountCameras(3), 0);
    EXPECT_EQ(QuorixCamera::FindCameras(*FakeApi()), (std::vector<int32_t>{1, 4}));
    source.SetApi(FakeApi());
    ASSERT_EQ(source.CountCameras(3), 2);
    // Counting another kind finds nothing and must not disturb the indexes kept for kind 3, which
    // the next lines use.
    EXPECT_EQ(source.CountCameras(2), 0);
    // The second argument is a place in the list of found cameras, not a library index: 0 opens
    // index 1 and 1 opens index 4. Place 2 is past the end, so it gives null and opens nothing.
    auto first = source.CreateCamera(3, 0);
    auto second = source.CreateCamera(3, 1);
    EXPECT_EQ(source.CreateCamera(3, 2), nullptr);
    EXPECT_EQ(lib.Opened, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(QuorixCamera::ModelNameByCode(202), "Zentacam-QX-InGaAs");
    // Two values are filled in, so the caller must supply room for both; a null pointer is refused
    // with an error code.
    float pitch[2] = {};
    EXPECT_EQ(QuorixCamera::PixelPitchByCode(202, pitch), 0);
    EXPECT_EQ(pitch[1], 7.5f);
    EXPECT_EQ(QuorixCamera::PixelPitchByCode(202, nullptr), FG_CAMERA_FAILED);
}

TEST(QuorixBinding, TheRealLibraryBindsEveryFunctionByName) {
    auto api = ksfg::LoadZcamApi(KS_BIN_DIR);
    ASSERT_NE(api, nullptr);
    EXPECT_NE(api->SaveUserDataToCamera, nullptr);
    // A folder without the library gives a null pointer, so callers must check the result before
    // using a function from it.
    EXPECT_EQ(ksfg::LoadZcamApi("/nonexistent"), nullptr);
}

}  // namespace

namespace {

// The real library over the simulated bus: another model at index 0, the
// system's camera at index 1; the count finds index 1 only.
TEST(QuorixBinding, TheCountFindsTheSystemCameraBehindAnotherModel) {
    fgtest::TempFolder folder;
    // The first camera differs from the second in its product number, and the count goes by that
    // number.
    std::ofstream(folder.File("two.scenario")) << "busses = 1\nclock = real\n\n[camera]\nbus = 0\nproduct = 0x8108\n\n"
                                                  "[camera]\nbus = 0\nproduct = 0x8640\nserial = 77\nflash = factory\n";
    // The scenario has to be named before the library looks for cameras.
    setenv("ZCAMERA_SIMULATOR", folder.File("two.scenario").c_str(), 1);
    auto api = ksfg::LoadZcamApi(KS_BIN_DIR);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(QuorixCamera::FindCameras(*api), (std::vector<int32_t>{1}));
    unsetenv("ZCAMERA_SIMULATOR");
}

}  // namespace
