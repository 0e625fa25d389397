// Settings files and calibration packs on a camera whose device and
// readout record what a file sets.
#include <gtest/gtest.h>

#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "ZTestDoubles.h"
#include "files/ZSettingsFile.h"

namespace {

using ztest::Rig;
using zcam::ZCameraImpl;

struct Seen {
    std::vector<std::string> Calls;
    bool Line = false;
    uint16_t X = 0, Y = 0, W = 320, H = 256;
    uint32_t Integration = 1000;
    bool Fan = false;
    uint32_t XInvert = 1;
    size_t Count(const std::string& s) const { return std::count(Calls.begin(), Calls.end(), s); }
};

class SettingsDevice : public ztest::TestDevice {
public:
    SettingsDevice(ZCameraImpl* c, ztest::World& w, Seen& s) : TestDevice(c, w), s_(s) {}
    uint32_t GetWindowOfInterest(uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h) override {
        *x = s_.X, *y = s_.Y, *w = s_.W, *h = s_.H;
        return 0;
    }
    uint32_t SetWindowOfInterest(uint16_t x, uint16_t y, uint16_t w, uint16_t h) override {
        s_.X = x, s_.Y = y, s_.W = w, s_.H = h;
        s_.Calls.push_back("SetWindowOfInterest");
        return TestDevice::SetWindowOfInterest(x, y, w, h);
    }
    uint32_t SetIntegrationTime(uint32_t us) override {
        s_.Integration = us;
        return 0;
    }
    uint32_t GetIntegrationTime(uint32_t* us) override {
        *us = s_.Integration;
        return 0;
    }
    uint32_t SetFan(bool on) override {
        s_.Fan = on;
        s_.Calls.push_back("SetFan");
        return 0;
    }
    uint32_t GetFan(bool* on) override {
        if (on) *on = s_.Fan;
        return 0;
    }
    uint32_t GetSelectedADC(uint32_t* v) override {
        if (!s_.Line) return ZC_ERR_NOT_SUPPORTED;
        if (v) *v = 12;
        return 0;
    }
    uint32_t SetSelectedADC(uint32_t v) override {
        s_.Calls.push_back("SetSelectedADC " + std::to_string(v));
        return s_.Line ? 0 : ZC_ERR_NOT_SUPPORTED;
    }

private:
    Seen& s_;
};

class SettingsReadout : public ztest::TestReadout {
public:
    SettingsReadout(ZCameraImpl* c, ztest::World& w, Seen& s) : TestReadout(c, w), s_(s) {}
    uint32_t SetXInvert(uint32_t on) override {
        s_.XInvert = on;
        return 0;
    }
    uint32_t GetXInvert(uint32_t* on) override {
        *on = s_.XInvert;
        return 0;
    }

private:
    Seen& s_;
};

struct Bench {
    Bench(const char* name, uint16_t product = 0x8640) : rig(name, {product}) {
        zcam::RegisterDeviceFactory(0, [&](ZCameraImpl* c) { return std::make_unique<SettingsDevice>(c, rig.W, seen); });
        zcam::RegisterReadoutFactory(0,
                                     [&](ZCameraImpl* c) { return std::make_unique<SettingsReadout>(c, rig.W, seen); });
        camera = std::make_unique<ZCameraImpl>(0, nullptr, 0);
    }
    ~Bench() { camera.reset(); }
    Seen seen;
    Rig rig;
    std::unique_ptr<ZCameraImpl> camera;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ZcamSettings, TheSavedFileHoldsTheKeysInOrder) {
    Bench b("zcam-zcf-save");
    ASSERT_TRUE(b.camera->IsInitialised());
    b.seen.X = 8, b.seen.Y = 4, b.seen.W = 100, b.seen.H = 50;
    b.seen.Integration = 1234;
    ASSERT_EQ(ZC_SaveToFile(b.camera.get(), "data/settings.zcf"), 0u);
    const std::string expected =
        "[Z-Camera]\r\nCameraPID=34368\r\nCameraName=DULO-USB-FPA-320-100Hz-power over USB\r\n\r\n"
        "[COOLING]\r\ng_iOffsetTemp=0\r\ng_bFanEnabled=0\r\n\r\n"
        "[WOI]\r\ng_dwXStart=8\r\ng_dwYStart=4\r\ng_dwXEnd=107\r\ng_dwYEnd=53\r\n\r\n"
        "[SENSOR]\r\ng_dwIntegrationTime=1234\r\ng_bXdirReverted=0\r\ng_bGCapEnabled=0\r\ng_dwCameraMode=0\r\n\r\n"
        "[STARTUP]\r\ng_bLoadLogicFlag=0\r\ncclogicname=.\\ttb\\zccvgh19_2.ttb\r\n";
    EXPECT_EQ(ReadFile("data/settings.zcf"), expected);
}

TEST(ZcamSettings, ARoundTripRestoresTheWindowAndSettings) {
    Bench b("zcam-zcf-roundtrip");
    b.seen.X = 16, b.seen.Y = 8, b.seen.W = 64, b.seen.H = 32;
    b.seen.Integration = 777;
    b.seen.XInvert = 0;
    ASSERT_EQ(b.camera->SaveToFile("a.zcf"), 0u);
    b.camera->SetWindowOfInterest(0, 0, 320, 256);
    b.seen.Integration = 1;
    b.seen.XInvert = 1;
    EXPECT_EQ(ZC_LoadFromFile(b.camera.get(), "a.zcf"), 0u);
    EXPECT_EQ(std::make_tuple(b.seen.X, b.seen.Y, b.seen.W, b.seen.H), std::make_tuple(16, 8, 64, 32));
    EXPECT_EQ(b.seen.Integration, 777u);
    EXPECT_EQ(b.seen.XInvert, 0u);
    EXPECT_EQ(b.rig.Traced("--- Settings loaded"), 1u);
    EXPECT_EQ(b.camera->LoadFromFile("missing.zcf"), uint32_t(ZC_ERR_NOT_FOUND));
}

TEST(ZcamSettings, KeysAsTheCameraTakesThem) {
    struct Case {
        const char* Name;
        const char* File;
        bool Line;
        std::function<void(const Seen&)> Check;
    };
    const Case cases[] = {
        {"no WOI section keeps the window", "[SENSOR]\r\ng_dwIntegrationTime=50\r\n", false,
         [](const Seen& s) {
             EXPECT_EQ(std::make_tuple(s.X, s.Y, s.W, s.H), std::make_tuple(2, 3, 40, 30));
             EXPECT_EQ(s.Integration, 50u);
         }},
        {"X reverted 1 switches the inversion off", "[SENSOR]\r\ng_bXdirReverted=1\r\n", false,
         [](const Seen& s) { EXPECT_EQ(s.XInvert, 0u); }},
        {"X reverted 0 switches it on", "[SENSOR]\r\ng_bXdirReverted=0\r\n", false,
         [](const Seen& s) { EXPECT_EQ(s.XInvert, 1u); }},
        {"the fan of the system's camera is left alone", "[COOLING]\r\ng_bFanEnabled=1\r\n", false,
         [](const Seen& s) { EXPECT_EQ(s.Count("SetFan"), 0u); }},
        {"SelectedADC 14 on an area sensor is ignored", "[DAC]\r\nSelectedADC=14\r\n", false,
         [](const Seen& s) { EXPECT_EQ(s.Count("SetSelectedADC 12") + s.Count("SetSelectedADC 14"), 0u); }},
        {"SelectedADC 14 on a line sensor is 12", "[DAC]\r\nSelectedADC=14\r\n", true,
         [](const Seen& s) { EXPECT_EQ(s.Count("SetSelectedADC 12"), 1u); }},
        {"a number that is not one reads as 0", "[WOI]\r\ng_dwXStart=abc\r\ng_dwXEnd=9\r\n", false,
         [](const Seen& s) { EXPECT_EQ(std::make_tuple(s.X, s.W), std::make_tuple(0, 10)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Bench b("zcam-zcf-keys");
        b.seen.Line = c.Line;
        b.camera->SetWindowOfInterest(2, 3, 40, 30);
        b.seen.Calls.clear();
        std::ofstream("k.zcf", std::ios::binary) << c.File;
        b.camera->LoadFromFile("k.zcf");
        c.Check(b.seen);
    }
    // Another model's fan follows the file.
    Bench other("zcam-zcf-fan", 0x8108);
    std::ofstream("k.zcf", std::ios::binary) << "[COOLING]\r\ng_bFanEnabled=1\r\n";
    other.camera->LoadFromFile("k.zcf");
    EXPECT_TRUE(other.seen.Fan);
}

TEST(ZcamSettings, NumberToText) {
    char buffer[40];
    EXPECT_STREQ(zcam::NumberToText(0x80000000u, 2, buffer, sizeof buffer), "10000000000000000000000000000000");
    EXPECT_STREQ(zcam::NumberToText(0, 2, buffer, sizeof buffer), "");
    EXPECT_STREQ(zcam::NumberToText(9, 10, buffer, sizeof buffer), "9");
    EXPECT_STREQ(zcam::NumberToText(35, 36, buffer, sizeof buffer), "Z");
    EXPECT_STREQ(zcam::NumberToText(35, 37, buffer, sizeof buffer), "");
    EXPECT_STREQ(zcam::NumberToText(0xFFFFFFFFu, 2, buffer, 8), "");  // does not fit
}

TEST(ZcamSettings, OnlyLogicNamesDirectlyInsideTtbAreTaken) {
    struct Case { const char* Name; bool Taken; };
    const Case cases[] = {
        {"zccvgh19_2.ttb", true},          {".\\ttb\\zccvgh19_2.ttb", true},
        {"..\\..\\etc\\passwd", false},    {".\\ttb\\..\\..\\x.ttb", false},
        {"/etc/passwd", false},            {"C:\\x.ttb", false},
        {"sub\\x.ttb", false},             {"", false},
        {"..", false},                     {".\\data\\x.ttb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zcam::AcceptedLogicName(c.Name).has_value(), c.Taken) << c.Name;

    Bench b("zcam-zcf-logic");
    b.rig.Sim->Bus.ClearRecord();
    std::ofstream("l.zcf", std::ios::binary) << "[STARTUP]\r\ng_bLoadLogicFlag=1\r\ncclogicname=..\\..\\x.ttb\r\n";
    EXPECT_EQ(b.camera->LoadFromFile("l.zcf"), uint32_t(ZC_ERR_NOT_FOUND));
    EXPECT_EQ(b.rig.Traced("--- Logic file '..\\..\\x.ttb' refused"), 1u);
}

// A zip archive with the given entries; a name ending in "@" is a
// symbolic link (its central record marked so afterwards, as the writer
// keeps only permissions).
void MakePack(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> links;
    {
        wxFFileOutputStream file(path);
        wxZipOutputStream zip(file);
        for (auto [name, body] : entries) {
            if (!name.empty() && name.back() == '@') links.push_back(name = name.substr(0, name.size() - 1));
            auto* e = new wxZipEntry(wxString::FromUTF8(name.c_str()));
            e->SetSystemMadeBy(wxZIP_SYSTEM_UNIX);
            zip.PutNextEntry(e);
            zip.Write(body.data(), body.size());
        }
        zip.Close();
    }
    std::string bytes = ReadFile(path);
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        const size_t nameLength = uint8_t(bytes[at + 28]) | uint8_t(bytes[at + 29]) << 8;
        const std::string name = bytes.substr(at + 46, nameLength);
        if (std::find(links.begin(), links.end(), name) == links.end()) continue;
        const uint32_t attributes = 0120777u << 16;
        for (int k = 0; k < 4; ++k) bytes[at + 38 + k] = char(attributes >> (8 * k));
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ZcamSettings, CalibrationPacksExtractOnlySettingsAndData) {
    Bench b("zcam-zcf-pack");
    const std::string logic = ReadFile("ttb/zccvgh19_2.ttb");
    std::filesystem::create_symlink("../outside.txt", "data/placed");
    MakePack("bad.zip", {{"data/fpga_cordata.bin", "1234"},
                         {"ttb/zccvgh19_2.ttb", "evil"},
                         {"../escape.txt", "evil"},
                         {"settings/../ttb/x.ttb", "evil"},
                         {"/tmp/zcam-abs.txt", "evil"},
                         {"data/link@", "/etc/passwd"},
                         {"data/placed", "through a link"},
                         {"other.txt", "evil"}});
    EXPECT_EQ(ZC_SetCalibrationPack(b.camera.get(), "bad.zip"), uint32_t(ZC_ERR_FAILED));  // no auto_8640.zcf
    EXPECT_EQ(ReadFile("data/fpga_cordata.bin"), "1234");
    EXPECT_EQ(ReadFile("ttb/zccvgh19_2.ttb"), logic);
    EXPECT_FALSE(std::filesystem::exists("../escape.txt"));
    EXPECT_FALSE(std::filesystem::exists("ttb/x.ttb"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/zcam-abs.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status("data/link")));
    EXPECT_FALSE(std::filesystem::exists("../outside.txt"));
    EXPECT_FALSE(std::filesystem::exists("other.txt"));

    MakePack("good.zip", {{"settings/auto_8640.zcf", "[SENSOR]\r\ng_dwIntegrationTime=4321\r\n"}});
    EXPECT_EQ(ZC_LoadCalibrationPack(b.camera.get(), "good.zip"), 0u);
    EXPECT_EQ(b.seen.Integration, 4321u);
    // the pack's software correction is installed, and the next pack replaces it
    const int32_t first = b.camera->SoftwareCorrectionId();
    ASSERT_NE(first, 0);
    char name[256] = {};
    b.camera->MsgImageFilter(first, FltGetName, reinterpret_cast<intptr_t>(name));
    EXPECT_STREQ(name, "Software image correction");
    EXPECT_EQ(ZC_LoadCalibrationPack(b.camera.get(), "good.zip"), 0u);
    EXPECT_NE(b.camera->SoftwareCorrectionId(), first);
    EXPECT_EQ(b.camera->Chain().Ids(), std::vector<int32_t>{b.camera->SoftwareCorrectionId()});
    EXPECT_EQ(ZC_SetCalibrationPack(b.camera.get(), "none.zip"), uint32_t(ZC_ERR_NOT_FOUND));
    EXPECT_TRUE(b.camera->Chain().Ids().empty());  // a pack operation removes the installed correction
    // A file that is no archive extracts nothing.
    std::ofstream("junk.zip") << "not a zip";
    EXPECT_EQ(ZC_SetCalibrationPack(b.camera.get(), "junk.zip"), 0u);  // the settings of the good pack remain
}

// Random settings files and packs apply without harm.
TEST(ZcamSettings, FuzzedFilesAndPacks) {
    Bench b("zcam-zcf-fuzz");
    uint32_t state = 99;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    const char* keys[] = {"g_dwXStart", "g_dwXEnd", "g_dwYStart", "g_dwYEnd", "g_dwIntegrationTime",
                          "g_bLoadLogicFlag", "cclogicname", "g_wVdetcomA", "g_bBitShift", "SelectedADC"};
    const char* sections[] = {"WOI", "SENSOR", "STARTUP", "DAC", "GUI"};
    for (int round = 0; round < 60; ++round) {
        std::string text;
        for (int line = 0; line < 12; ++line) {
            text += std::string("[") + sections[next() % 5] + "]\r\n";
            text += std::string(keys[next() % 10]) + "=" + std::to_string(int32_t(next())) + "\r\n";
            if (next() % 4 == 0) text += std::string(next() % 40, char(next() % 256)) + "\n";
        }
        std::ofstream("f.zcf", std::ios::binary) << text;
        b.camera->LoadFromFile("f.zcf");
        std::string zip(200, '\0');
        for (auto& c : zip) c = char(next() >> 24);
        zip.replace(0, 4, "PK\x03\x04");
        std::ofstream("f.zip", std::ios::binary) << zip;
        b.camera->SetCalibrationPack("f.zip");
    }
    EXPECT_TRUE(b.camera->IsInitialised());
}

}  // namespace

namespace {

// Frame copies take the frame lock before the camera lock; a load that
// sets the window must not hold them the other way round.
TEST(ZcamSettings, LoadsAndFrameCopiesRunSideBySide) {
    Bench b("zcam-zcf-locks");
    std::ofstream("w.zcf", std::ios::binary) << "[WOI]\r\ng_dwXStart=0\r\ng_dwYStart=0\r\ng_dwXEnd=63\r\ng_dwYEnd=31\r\n";
    std::atomic<bool> done{false};
    std::thread copier([&] {
        std::vector<uint16_t> frame(320 * 256);
        while (!done) b.camera->CopyFrameBuffer(frame.data(), 64 * 32 * 2);
    });
    for (int i = 0; i < 200; ++i) EXPECT_EQ(b.camera->LoadFromFile("w.zcf"), 0u);
    done = true;
    copier.join();
    EXPECT_EQ(b.camera->GetWidth(), 64u);
}

}  // namespace
