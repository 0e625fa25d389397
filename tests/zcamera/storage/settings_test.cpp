// Settings files and calibration packs on a camera whose device and
// readout record what a file sets.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <poll.h>
#include <zlib.h>

#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "durable.h"

#include "ZTestDoubles.h"
#include "ProcessIo.h"
#include "zcamera/devices/ZFPAReadOut.h"
#include "zcamera/files/ZSettingsFile.h"
#include "profile.h"

namespace {

using ztest::Rig;
using zcam::ZCameraImpl;

// The state of the pretended hardware, shared by SettingsDevice and SettingsReadout. Tests write
// the fields to say what a save will find and read them to see what a load has set; Calls keeps
// the order of the recorded setters.
struct Seen {
    std::vector<std::string> Calls;
    // True makes the device answer as a line sensor, which has a selectable converter.
    bool Line = false;
    uint16_t X = 0, Y = 0, W = 320, H = 256;
    uint32_t Integration = 1000;
    bool Fan = false;
    uint32_t XInvert = 1;
    // Compares whole entries, number included: "SetSelectedADC 12" does not count a call with 14.
    size_t Count(const std::string& s) const { return std::count(Calls.begin(), Calls.end(), s); }
};

// Reads and writes the settings in Seen in place of hardware, so a value changed by the test is
// what the camera finds next. The fan, window and converter setters are also listed in Calls, for
// tests that must know whether a call was made at all.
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
        // The base class still gets the window and decides the result; this override adds the
        // record.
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
        // The pointer may be null, in which case the return value alone tells whether there is a
        // converter to select.
        if (v) *v = 12;
        return 0;
    }
    uint32_t SetSelectedADC(uint32_t v) override {
        // Recorded before the refusal, so a call to a device without a converter still shows. That
        // lets a test prove that the camera made no such call.
        s_.Calls.push_back("SetSelectedADC " + std::to_string(v));
        return s_.Line ? 0 : ZC_ERR_NOT_SUPPORTED;
    }

private:
    Seen& s_;
};

// Keeps the X inversion in Seen. The file's g_bXdirReverted key has the opposite sense: an
// inversion of 1 is saved as 0.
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

// One camera on the recording device and readout. The factories must be registered before the
// camera is made, as it takes both from them, and they refer to this object's seen and rig, so a
// Bench has to stay where it was built.
struct Bench {
    Bench(const char* name, uint16_t product = 0x8640) : rig(name, {product}) {
        zcam::RegisterDeviceFactory(0, [&](ZCameraImpl* c) { return std::make_unique<SettingsDevice>(c, rig.W, seen); });
        zcam::RegisterReadoutFactory(0,
                                     [&](ZCameraImpl* c) { return std::make_unique<SettingsReadout>(c, rig.W, seen); });
        camera = std::make_unique<ZCameraImpl>(0, nullptr, 0);
    }
    // The camera goes first, while the rig and the state its device writes to still exist.
    ~Bench() { camera.reset(); }
    Seen seen;
    Rig rig;
    std::unique_ptr<ZCameraImpl> camera;
};

// Returns the bytes unchanged, line ends included. A file that cannot be opened gives an empty
// string, so a comparison with expected text fails rather than throws.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ZcamSettings, TheSavedFileHoldsTheKeysInOrder) {
    Bench b("zcam-zcf-save");
    ASSERT_TRUE(b.camera->IsInitialised());
    // The file stores the last column and row, not the size: 8 + 100 - 1 = 107 and 4 + 50 - 1 = 53
    // in the expected text.
    b.seen.X = 8, b.seen.Y = 4, b.seen.W = 100, b.seen.H = 50;
    b.seen.Integration = 1234;
    ASSERT_EQ(ZC_SaveToFile(b.camera.get(), "data/settings.zcf"), 0u);
    const std::string expected =
        "[Z-Camera]\r\nCameraPID=34368\r\nCameraName=DULO-USB-FPA-320-100Hz-power over USB\r\n\r\n"
        "[COOLING]\r\ng_iOffsetTemp=0\r\ng_bFanEnabled=0\r\n\r\n"
        "[WOI]\r\ng_dwXStart=8\r\ng_dwYStart=4\r\ng_dwXEnd=107\r\ng_dwYEnd=53\r\n\r\n"
        "[SENSOR]\r\ng_dwIntegrationTime=1234\r\ng_bXdirReverted=0\r\ng_bGCapEnabled=0\r\ng_dwCameraMode=0\r\n\r\n"
        "[STARTUP]\r\ng_bLoadLogicFlag=0\r\ncclogicname=.\\ttb\\zccvgh19_2.ttb\r\n";
    // Compared as one string, so the order of sections and keys, the CRLF line ends and the blank
    // line between sections all count. CameraPID is 0x8640 in decimal.
    EXPECT_EQ(ReadFile("data/settings.zcf"), expected);
}

TEST(ZcamSettings, ARoundTripRestoresTheWindowAndSettings) {
    Bench b("zcam-zcf-roundtrip");
    b.seen.X = 16, b.seen.Y = 8, b.seen.W = 64, b.seen.H = 32;
    b.seen.Integration = 777;
    b.seen.XInvert = 0;
    ASSERT_EQ(b.camera->SaveToFile("a.zcf"), 0u);
    // Everything saved is changed before the load, so the values checked below can come from the
    // file alone.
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
        // Gives the load a window that differs from the default, so a kept window can be told from
        // a reset one. The calls this makes are cleared next; what the checks count then comes
        // from the load.
        b.camera->SetWindowOfInterest(2, 3, 40, 30);
        b.seen.Calls.clear();
        std::ofstream("k.zcf", std::ios::binary) << c.File;
        b.camera->LoadFromFile("k.zcf");
        // In the last case "abc" reads as 0, so the window runs from 0 to 9 and is 9 - 0 + 1 = 10
        // wide.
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
    // The widest result, 32 digits and the terminating zero, fits the 40 bytes of the buffer.
    EXPECT_STREQ(zcam::NumberToText(0x80000000u, 2, buffer, sizeof buffer), "10000000000000000000000000000000");
    // Zero has no digits at all, not "0"; the command word test below relies on this for its empty
    // value.
    EXPECT_STREQ(zcam::NumberToText(0, 2, buffer, sizeof buffer), "");
    EXPECT_STREQ(zcam::NumberToText(9, 10, buffer, sizeof buffer), "9");
    EXPECT_STREQ(zcam::NumberToText(35, 36, buffer, sizeof buffer), "Z");
    // Bases go up to 36, where 35 is the digit Z. A base beyond that gives an empty text.
    EXPECT_STREQ(zcam::NumberToText(35, 37, buffer, sizeof buffer), "");
    EXPECT_STREQ(zcam::NumberToText(0xFFFFFFFFu, 2, buffer, 8), "");  // does not fit
}

// A camera with the OEM readout keeps its whole command word in the file
// as binary digits.
TEST(ZcamSettings, TheOEMCommandWordAsBinaryDigits) {
    // Bench is not used here, since its readout is a recorder and this test needs the real OEM
    // readout.
    Rig rig("zcam-zcf-oem", {0x8640});
    zcam::ZFPAReadOutOEM* oem = nullptr;
    zcam::RegisterReadoutFactory(0, [&](ZCameraImpl* c) {
        auto r = std::make_unique<zcam::ZFPAReadOutOEM>(c);
        // The camera takes the readout over, so this plain pointer is for looking only. It stays
        // valid while the camera keeps that readout, and the camera is declared after it.
        oem = r.get();
        return r;
    });
    ZCameraImpl camera(0, nullptr, 0);
    ASSERT_NE(oem, nullptr);
    auto word = [&] {
        uint32_t w = 0;
        EXPECT_EQ(oem->GetOEMCommandWord(&w), 0u);
        return w;
    };
    auto saved = [&] {
        EXPECT_EQ(camera.SaveToFile("o.zcf"), 0u);
        const std::string file = ReadFile("o.zcf");
        const auto at = file.find("\r\nOEMCommandWordBits=");
        // A missing key and an empty value are different results, and the second is expected for
        // word 0; hence the marker.
        if (at == std::string::npos) return std::string("<none>");
        // 21 is the length of the searched text: two characters of line end, 18 of the key's name
        // and the equals sign.
        const auto from = at + 21;
        return file.substr(from, file.find("\r\n", from) - from);
    };
    // Before any load the word is 0x80000000, the same value a file without the key gives below.
    EXPECT_EQ(saved(), "10000000000000000000000000000000");
    // The key follows the image source, last of its section.
    EXPECT_NE(ReadFile("o.zcf").find("g_dwCameraMode=0\r\nOEMCommandWordBits="), std::string::npos);
    struct Case { const char* Name; const char* Keys; uint32_t Word; const char* Saved; };
    const Case cases[] = {
        {"digits 101", "OEMCommandWordBits=101\r\n", 5, "101"},
        {"an empty value is 0", "OEMCommandWordBits=\r\n", 0, ""},
        {"a missing key is a one and 31 zeros", "g_bGainValue=0\r\n", 0x80000000u, "10000000000000000000000000000000"},
        {"digits stop at the first other character", "OEMCommandWordBits=1102\r\n", 6, "110"},
        {"more than 32 digits stay at the largest word", "OEMCommandWordBits=111111111111111111111111111111111111\r\n",
         0xFFFFFFFFu, "11111111111111111111111111111111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each file has just this section, so what a missing key does is seen apart from the rest.
        std::ofstream("k.zcf", std::ios::binary) << "[SENSOR]\r\n" << c.Keys;
        EXPECT_EQ(camera.LoadFromFile("k.zcf"), 0u);
        EXPECT_EQ(word(), c.Word);
        // The file reader is asked directly as well, so a wrong word can be traced to the reading
        // or to the readout. "1102" stops at the 2 and leaves 110, which is 6; 36 ones stay at
        // 0xFFFFFFFF.
        EXPECT_EQ(zcam::ReadOEMCommandWordBits("k.zcf"), c.Word);
        // Saving again writes the word from its highest set bit, without leading zeros.
        EXPECT_EQ(saved(), c.Saved);
    }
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
    // A refused name makes the whole load report "not found", and the trace shows the name as the
    // file gave it.
    EXPECT_EQ(b.camera->LoadFromFile("l.zcf"), uint32_t(ZC_ERR_NOT_FOUND));
    EXPECT_EQ(b.rig.Traced("--- Logic file '..\\..\\x.ttb' refused"), 1u);
}

// A zip archive with the given entries; a name ending in "@" is a
// symbolic link (its central record marked so afterwards, as the writer
// keeps only permissions).
void MakePack(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Names whose directory records must be turned into links once the archive is complete.
    std::vector<std::string> links;
    {
        wxFFileOutputStream file(path);
        wxZipOutputStream zip(file);
        for (auto [name, body] : entries) {
            // The loop works on copies of name and body, so cutting off the "@" leaves the
            // caller's list alone.
            if (!name.empty() && name.back() == '@') links.push_back(name = name.substr(0, name.size() - 1));
            // PutNextEntry() takes ownership of the entry, so it is not deleted here.
            auto* e = new wxZipEntry(wxString::FromUTF8(name.c_str()));
            // The upper half of the attributes is read as a Unix file mode when the entry says it
            // was made on Unix; without this the link mark would mean nothing.
            e->SetSystemMadeBy(wxZIP_SYSTEM_UNIX);
            zip.PutNextEntry(e);
            zip.Write(body.data(), body.size());
        }
        // Writes the central directory. The block then closes the file, so the bytes read back
        // below are complete.
        zip.Close();
    }
    std::string bytes = ReadFile(path);
    // Walks the central directory records by their signature. In such a record the name's length
    // is at offset 28, the external attributes at 38 and the name at 46.
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        const size_t nameLength = uint8_t(bytes[at + 28]) | uint8_t(bytes[at + 29]) << 8;
        const std::string name = bytes.substr(at + 46, nameLength);
        if (std::find(links.begin(), links.end(), name) == links.end()) continue;
        // A symbolic link's type and permissions, in octal, placed in the upper 16 bits. The loop
        // below stores the four bytes lowest first, as zip does.
        const uint32_t attributes = 0120777u << 16;
        for (int k = 0; k < 4; ++k) bytes[at + 38 + k] = char(attributes >> (8 * k));
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ZcamSettings, CalibrationPacksExtractOnlySettingsAndData) {
    Bench b("zcam-zcf-pack");
    const std::string logic = ReadFile("ttb/zccvgh19_2.ttb");
    // A link that already lies in the folder and points at a file that does not exist. Writing
    // through it would create that file outside, which is checked below.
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
    // The pack fails for want of its settings file, yet the entry it was allowed to bring has been
    // written.
    EXPECT_EQ(ReadFile("data/fpga_cordata.bin"), "1234");
    EXPECT_EQ(ReadFile("ttb/zccvgh19_2.ttb"), logic);
    EXPECT_FALSE(std::filesystem::exists("../escape.txt"));
    EXPECT_FALSE(std::filesystem::exists("ttb/x.ttb"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/zcam-abs.txt"));
    // symlink_status() looks at the entry itself and does not follow it, so a link is found
    // whatever it points to.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status("data/link")));
    EXPECT_FALSE(std::filesystem::exists("../outside.txt"));
    EXPECT_FALSE(std::filesystem::exists("other.txt"));

    MakePack("good.zip", {{"settings/auto_8640.zcf", "[SENSOR]\r\ng_dwIntegrationTime=4321\r\n"}});
    EXPECT_EQ(ZC_LoadCalibrationPack(b.camera.get(), "good.zip"), 0u);
    EXPECT_EQ(b.seen.Integration, 4321u);
    // the pack's software correction is installed, and the next pack replaces it
    const int32_t first = b.camera->SoftwareCorrectionId();
    // An id of 0 would mean that no correction is installed, and the comparison of ids further
    // down would prove nothing.
    ASSERT_NE(first, 0);
    char name[256] = {};
    b.camera->MsgImageFilter(first, FltGetName, reinterpret_cast<intptr_t>(name));
    EXPECT_STREQ(name, "Software image correction");
    EXPECT_EQ(ZC_LoadCalibrationPack(b.camera.get(), "good.zip"), 0u);
    EXPECT_NE(b.camera->SoftwareCorrectionId(), first);
    // The chain holds exactly one filter, the new one, so the old correction was removed and not
    // just joined by another.
    EXPECT_EQ(b.camera->Chain().Ids(), std::vector<int32_t>{b.camera->SoftwareCorrectionId()});
    EXPECT_EQ(ZC_SetCalibrationPack(b.camera.get(), "none.zip"), uint32_t(ZC_ERR_NOT_FOUND));
    EXPECT_TRUE(b.camera->Chain().Ids().empty());  // a pack operation removes the installed correction
    // A file that is no archive is a pack that fails: nothing is applied.
    std::ofstream("junk.zip") << "not a zip";
    // The settings file of good.zip is still on disk with 4321. A failed pack that applied it
    // anyway would change this 777.
    b.seen.Integration = 777;
    EXPECT_EQ(ZC_SetCalibrationPack(b.camera.get(), "junk.zip"), uint32_t(ZC_ERR_FAILED));
    EXPECT_EQ(b.seen.Integration, 777u);
    EXPECT_EQ(ReadFile("settings/auto_8640.zcf"), "[SENSOR]\r\ng_dwIntegrationTime=4321\r\n");
}

// Random settings files and packs apply without harm.
TEST(ZcamSettings, FuzzedFilesAndPacks) {
    Bench b("zcam-zcf-fuzz");
    // A fixed start value and a simple generator make the same files on every run, so a failure
    // can be repeated.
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
            // About one line in four is followed by up to 39 copies of one arbitrary byte, outside
            // the key=value form.
            if (next() % 4 == 0) text += std::string(next() % 40, char(next() % 256)) + "\n";
        }
        std::ofstream("f.zcf", std::ios::binary) << text;
        b.camera->LoadFromFile("f.zcf");
        std::string zip(200, '\0');
        // Takes the top byte of each number, because the low bits of such a generator repeat after
        // a short period.
        for (auto& c : zip) c = char(next() >> 24);
        // With the signature of a local file header in front, the noise gets past a check of the
        // first bytes and into the archive reader.
        zip.replace(0, 4, "PK\x03\x04");
        std::ofstream("f.zip", std::ios::binary) << zip;
        b.camera->SetCalibrationPack("f.zip");
    }
    // The results of the loads are not looked at: the test asks that the process survives and the
    // camera stays usable.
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
        // Room for a full frame, although 64 x 32 pixels are copied, the size of the window the
        // file sets.
        std::vector<uint16_t> frame(320 * 256);
        while (!done) b.camera->CopyFrameBuffer(frame.data(), 64 * 32 * 2);
    });
    // Two threads that take the two locks in opposite order block each other sooner or later; 200
    // loads against constant copying give that a chance to happen, and the test would then hang.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(b.camera->LoadFromFile("w.zcf"), 0u);
    // Must come before join(), or the copier would not leave its loop.
    done = true;
    copier.join();
    // The file names the last column, 63, so the window is 64 wide.
    EXPECT_EQ(b.camera->GetWidth(), 64u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- hostile packs

// A zip archive made byte by byte, so that an entry can say what it likes
// about itself.
struct PackEntry {
    std::string Name;
    std::string Data;           // the bytes the entry stands for
    bool Deflate = true;
    // When given, this is used as it stands and Data is not looked at for the body. The declared
    // size and CRC must then be set too, as they would otherwise be worked out from Data.
    std::string Compressed{};   // made from Data when empty
    // Signed and 64 bits wide, so that -1 can mean "not given" while every 32-bit size or CRC
    // remains possible.
    int64_t DeclaredSize = -1;  // the size its headers give; -1: the true one
    int64_t DeclaredCrc = -1;   // likewise the CRC
    // Counted from 1 because 0 means no damage.
    size_t Damage = 0;          // a byte of the compressed data flipped, 1-based
};

// Zip numbers are stored lowest byte first, whatever the machine. Bits above the sixteenth are
// dropped.
void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    // The negative window size asks for a bare deflate stream without zlib's header and checksum,
    // which is the form a zip entry holds.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound() gives the largest size the result can have, so one call with Z_FINISH
    // completes the stream. The string is cut to the real length afterwards.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

uint32_t Crc(const std::string& data) {
    return uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// Builds the archive in two strings: headers and bodies go to zip, the matching central records to
// directory, which is appended at the end. What an entry says falsely about itself stands in both
// places, so a reader cannot find the lie by comparing the two headers.
std::string ZipBytes(const std::vector<PackEntry>& entries) {
    std::string zip, directory;
    for (const PackEntry& e : entries) {
        // Ready-made compressed bytes come first, then deflating, then storing the data as it is.
        std::string body = !e.Compressed.empty() ? e.Compressed : e.Deflate ? RawDeflate(e.Data) : e.Data;
        // XOR with a value other than 0 is certain to change the byte, and the length stays the
        // same.
        if (e.Damage) body[e.Damage - 1] = char(body[e.Damage - 1] ^ 0x5A);
        // Worked out from Data before any damage, so a damaged body no longer matches its header.
        const uint32_t crc = e.DeclaredCrc >= 0 ? uint32_t(e.DeclaredCrc) : Crc(e.Data);
        const uint32_t size = e.DeclaredSize >= 0 ? uint32_t(e.DeclaredSize) : uint32_t(e.Data.size());
        // Taken before the local header is appended: the central record must point at the start of
        // that header.
        const uint32_t offset = uint32_t(zip.size());
        // The run of fields that local and central headers share, from the version needed to the
        // length of the extra field. The compressed size is the true one; the CRC and the full
        // size may be declared ones.
        auto common = [&](std::string& s) {
            Put16(s, 20), Put16(s, 0), Put16(s, e.Deflate ? 8 : 0), Put16(s, 0), Put16(s, 0x21);
            Put32(s, crc), Put32(s, uint32_t(body.size())), Put32(s, size), Put16(s, uint16_t(e.Name.size()));
            Put16(s, 0);
        };
        Put32(zip, 0x04034b50);
        common(zip);
        zip += e.Name + body;
        Put32(directory, 0x02014b50);
        // The upper byte, 3, says the entry was made on Unix, so the mode 0100644 written below is
        // read as an ordinary file.
        Put16(directory, 0x0314);
        common(directory);
        Put16(directory, 0), Put16(directory, 0), Put16(directory, 0), Put32(directory, 0100644u << 16);
        Put32(directory, offset);
        directory += e.Name;
    }
    // Where the directory begins, which the end record has to state; it must be taken before the
    // directory is added.
    const uint32_t at = uint32_t(zip.size());
    zip += directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0), Put16(zip, 0), Put16(zip, uint16_t(entries.size())), Put16(zip, uint16_t(entries.size()));
    Put32(zip, uint32_t(directory.size())), Put32(zip, at), Put16(zip, 0);
    return zip;
}

// Every file below the folders a pack may write to, with its bytes.
std::map<std::string, std::string> Below(std::initializer_list<const char*> folders) {
    std::map<std::string, std::string> files;
    for (const char* folder : folders) {
        // With an error code a folder that does not exist yields the end iterator, and so no
        // files, instead of an exception.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            files[it->path().string()] = it->is_directory() ? "<folder>" : ReadFile(it->path().string());
    }
    return files;
}

// 4321 differs from the 99 in the old file and the 777 in the device, so each check can tell where
// a value came from.
const std::string kPackSettings = "[SENSOR]\r\ng_dwIntegrationTime=4321\r\n";

TEST(ZcamPacks, AHostilePackChangesNothingAndAGoodOneApplies) {
    Bench b("zcam-pack-hostile");
    // The entry limit's worth of zeros, deflated once: a few tens of
    // kilobytes that inflate to nearly the most an entry may bring.
    const std::string big(size_t(zcam::kPackEntryLimit - 4096), '\0');
    const std::string bigDeflated = RawDeflate(big);
    const uint32_t bigCrc = Crc(big);
    // Names an entry with the shared compressed zeros and a true size and CRC. Deflating once and
    // reusing the result keeps the packs of many such entries small and quick to build.
    auto huge = [&](const std::string& name) {
        PackEntry e{name, {}};
        e.Compressed = bigDeflated;
        e.DeclaredSize = int64_t(big.size());
        e.DeclaredCrc = bigCrc;
        return e;
    };
    std::string payload;
    // The changing numbers keep the text from collapsing to almost nothing when deflated, so there
    // is a real body to damage in the middle.
    for (int i = 0; i < 20000; ++i) payload += "calibration word " + std::to_string(i * 7919 % 10007) + "\n";
    const PackEntry settings{"settings/auto_8640.zcf", kPackSettings};
    const PackEntry data{"data/fpga_cordata.bin", payload};
    const PackEntry fresh{"data/new/extra.bin", "a file no one had"};

    struct Case {
        const char* What;
        std::vector<PackEntry> Entries;
        std::string Bytes;  // instead of entries: the archive as it stands
    };
    std::vector<Case> cases;
    {
        PackEntry damaged = data;
        damaged.Damage = RawDeflate(payload).size() / 2;
        cases.push_back({"a damaged entry", {settings, damaged}, {}});
    }
    {
        PackEntry understated = data;
        understated.DeclaredSize = int64_t(payload.size() / 3);
        cases.push_back({"a header that understates the size", {settings, understated}, {}});
        PackEntry overstated = data;
        overstated.DeclaredSize = int64_t(payload.size() * 2);
        cases.push_back({"a header that overstates the size", {settings, overstated}, {}});
        PackEntry stored = data;
        stored.Deflate = false;
        stored.DeclaredSize = int64_t(payload.size() / 3);
        cases.push_back({"a stored entry whose header understates its size", {settings, stored}, {}});
    }
    {
        PackEntry wrongCrc = data;
        // One bit off the true CRC, so the data itself is fine and the checksum alone gives the
        // entry away.
        wrongCrc.DeclaredCrc = Crc(data.Data) ^ 1;
        // The good entries come first: they too must leave no trace when a later one fails.
        cases.push_back({"good entries and one whose CRC is wrong", {settings, fresh, data, wrongCrc}, {}});
    }
    {
        // Headers that keep within the pack's total, data that is far more.
        PackEntry lying = huge("data/lying.bin");
        lying.DeclaredSize = 1000;
        // The CRC belongs to the first 1000 bytes, so a reader that stopped at the declared size
        // would find everything in order. The entry is exposed by the data that follows.
        lying.DeclaredCrc = Crc(big.substr(0, 1000));
        cases.push_back({"an entry inflating past its header", {settings, lying}, {}});
    }
    {
        std::vector<PackEntry> many{settings};
        for (int i = 0; i < 12; ++i) many.push_back(huge("data/part" + std::to_string(i) + ".bin"));
        cases.push_back({"twelve entries of nearly the entry limit (some 800 MB)", many, {}});
        // Adds to the same list, which then holds the settings entry and 40 large ones; the case
        // before keeps its own copy.
        for (int i = 12; i < 40; ++i) many.push_back(huge("data/part" + std::to_string(i) + ".bin"));
        cases.push_back({"forty of them, gigabytes", many, {}});
    }
    {
        const std::string whole = ZipBytes({settings, data});
        // The last 100 bytes are the 22 of the end record and part of the central directory before
        // it.
        cases.push_back({"an archive cut short", {}, whole.substr(0, whole.size() - 100)});
        cases.push_back({"no archive", {}, "PK\x03\x04 but nothing after"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Every case starts from the same old files, whatever an earlier case did, so a change can
        // be blamed on the pack at hand.
        std::filesystem::create_directories("settings");
        std::ofstream("settings/auto_8640.zcf", std::ios::binary | std::ios::trunc) << "[SENSOR]\r\ng_dwIntegrationTime=99\r\n";
        std::ofstream("data/fpga_cordata.bin", std::ios::binary | std::ios::trunc) << "the old correction data";
        std::ofstream("data/camsettings.zcf", std::ios::binary | std::ios::trunc) << "[COOLING]\r\n";
        const std::string pack = c.Bytes.empty() ? ZipBytes(c.Entries) : c.Bytes;
        std::ofstream("hostile.zip", std::ios::binary | std::ios::trunc) << pack;
        // Taken after the old files are written and before the load. Folders are listed too, so a
        // folder made and left behind would also show.
        const auto before = Below({"settings", "data"});
        b.seen.Integration = 777;
        // Read after hostile.zip is on disk, so the test's own writing is not counted.
        const uint64_t written = processio::BytesWritten();
        EXPECT_EQ(ZC_LoadCalibrationPack(b.camera.get(), "hostile.zip"), uint32_t(ZC_ERR_FAILED));
        // Never more than the pack's limit written, and for a pack that
        // declares more than it, next to nothing.
        const uint64_t output = processio::BytesWritten() - written;
        EXPECT_LE(output, zcam::kPackTotalLimit);
        // This picks out the two packs with 13 and 41 entries. Their declared sizes alone exceed
        // the total, so the refusal has to come before the large entries are unpacked.
        if (c.Entries.size() >= 12) {
            EXPECT_LT(output, 1u << 20);
        }
        EXPECT_EQ(Below({"settings", "data"}), before) << "a file changed, or a temporary file stayed";
        EXPECT_EQ(b.seen.Integration, 777u) << "the settings were applied";
    }

    // Good entries, also with one the pack passes over, apply.
    const PackEntry outside{"ttb/zccvgh19_2.ttb", "not taken"};
    // The entry outside the permitted folders stands first. It is skipped without stopping the
    // pack, unlike the broken entries above.
    std::ofstream("good.zip", std::ios::binary | std::ios::trunc) << ZipBytes({outside, settings, data, fresh});
    const std::string logic = ReadFile("ttb/zccvgh19_2.ttb");
    EXPECT_EQ(ZC_LoadCalibrationPack(b.camera.get(), "good.zip"), 0u);
    EXPECT_EQ(b.seen.Integration, 4321u);
    EXPECT_EQ(ReadFile("settings/auto_8640.zcf"), kPackSettings);
    // EXPECT_TRUE on the comparison keeps a failure from printing the whole payload.
    EXPECT_TRUE(ReadFile("data/fpga_cordata.bin") == payload);
    EXPECT_EQ(ReadFile("data/new/extra.bin"), fresh.Data);
    EXPECT_TRUE(ReadFile("ttb/zccvgh19_2.ttb") == logic);
    // Files are written under temporary names first; none of those names may remain once the pack
    // is in place.
    for (const auto& [path, bytes] : Below({"settings", "data"}))
        EXPECT_FALSE(durable::TemporaryNameOwner(std::filesystem::path(path).filename().string())) << path;
}

// An entry whose way down from the working folder passes a link, however
// deep, is passed over as one whose own folder is a link; the rest of the
// pack applies.
TEST(ZcamPacks, AnEntryBelowALinkAnywhereOnItsWayIsPassedOver) {
    Bench b("zcam-pack-deep-link");
    // Made absolute because a relative link target would be resolved from the folder the link lies
    // in.
    const std::filesystem::path outside = std::filesystem::absolute("../outside");
    // This folder exists beforehand, so it is the one thing the search beyond the links may find.
    std::filesystem::create_directories(outside / "b");
    std::filesystem::create_directory_symlink(outside, "data/a");
    std::filesystem::create_directories("data/real");
    std::filesystem::create_directory_symlink(outside, "data/real/deeper");
    const char* const throughLinks[] = {
        "data/a/b/x.bin",            // a folder that exists beyond the link
        "data/a/new/y.bin",          // one that would be made there
        "data/a/b/c/d/w.bin",        // further down
        "data/real/deeper/b/z.bin",  // a link two folders below data/
    };
    // data/real/kept.bin shares its parent with one of the links, which shows that a link beside
    // an entry does not shut that entry out.
    std::vector<PackEntry> entries{{"settings/auto_8640.zcf", kPackSettings}, {"data/real/kept.bin", "kept"}};
    for (const char* name : throughLinks) entries.push_back({name, "written outside"});
    std::ofstream("deep.zip", std::ios::binary | std::ios::trunc) << ZipBytes(entries);

    EXPECT_EQ(ZC_LoadCalibrationPack(b.camera.get(), "deep.zip"), 0u);
    EXPECT_EQ(b.seen.Integration, 4321u);
    EXPECT_EQ(ReadFile("data/real/kept.bin"), "kept");
    std::vector<std::string> beyond;
    for (const auto& e : std::filesystem::recursive_directory_iterator(outside)) beyond.push_back(e.path().string());
    EXPECT_EQ(beyond, std::vector<std::string>{(outside / "b").string()}) << "written beyond a link";
    for (const char* name : throughLinks)
        EXPECT_EQ(b.rig.Traced(std::string("--- Pack entry '") + name + "' skipped"), 1u) << name;
}

// ---------------------------------------------------------------- a kill while saving
// ---------------------------------------------------------------- a kill while saving

// Runs child (which never returns) in a new process and waits, at most a
// minute, until it writes a byte to the descriptor it is given. The
// process's id, or -1 when it did not get that far (it is then gone).
pid_t StartUntilReady(const std::function<void(int ready)>& child) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    const pid_t pid = ::fork();
    // The child keeps the writing end of the pipe and hands it to the function.
    if (pid == 0) {
        ::close(pipe[0]);
        child(pipe[1]);
        // Reached if the function returns after all; it keeps the child from running on into the
        // parent's tests.
        _exit(3);
    }
    ::close(pipe[1]);
    // The parent's copy of the writing end is closed by now, so a child that dies early ends the
    // pipe and wakes poll() at once instead of after the full minute.
    pollfd ready{pipe[0], POLLIN, 0};
    char byte = 0;
    // poll() also returns 1 when the other end was closed, so it takes a byte actually read to
    // prove the child is ready.
    const bool started = pid > 0 && ::poll(&ready, 1, 60000) == 1 && ::read(pipe[0], &byte, 1) == 1;
    ::close(pipe[0]);
    // A child that was too slow is killed and waited for, so no process is left behind.
    if (!started && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return started ? pid : -1;
}

// Writes the current settings again and again, to one of two integration
// times in turn, until it is killed.
[[noreturn]] void SaveUntilKilled(const std::string& target, int ready) {
    Bench b("zcam-zcf-killed");
    // Sent once the camera is open, so the parent's random delay falls into the saves and not into
    // the start.
    if (::write(ready, "r", 1) != 1) _exit(2);
    for (uint32_t i = 0;; ++i) {
        // Even rounds save 2222 and odd ones 1111, so successive files differ and a mixture of the
        // two would be seen.
        b.seen.Integration = i % 2 ? 1111 : 2222;
        // A failing save ends the process by itself, which the parent notices because it expects
        // an end by signal.
        if (ZC_SaveToFile(b.camera.get(), target.c_str()) != 0) _exit(3);
    }
}

TEST(ZcamSettings, AKillWhileSavingLeavesTheOldFileOrTheWholeNewOne) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zcam-zcf-kill-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string target = (folder / "settings.zcf").string();
    const std::string old = "[SENSOR]\r\ng_dwIntegrationTime=5\r\n";
    std::ofstream(target, std::ios::binary) << old;
    std::random_device device;
    // Kept in a variable so that a failure can print it.
    const unsigned seed = device();
    std::mt19937 random(seed);
    std::vector<std::string> seen;
    std::vector<pid_t> killed;
    // The target is not put back between rounds, so a later round starts from whatever whole file
    // an earlier one left.
    for (int round = 0; round < 24; ++round) {
        const pid_t pid = StartUntilReady([&](int ready) { SaveUntilKilled(target, ready); });
        ASSERT_GT(pid, 0) << "the saving process did not start";
        // Anywhere within the first few saves.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A normal exit would mean that a save had failed and that this round tested no kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself: " << status;
        killed.push_back(pid);
        seen.push_back(ReadFile(target));
        std::error_code ec;
        // A killed process cannot clean up its own working folder, so that is done for it.
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("zcam-zcf-killed-" + std::to_string(pid)), ec);
    }
    // The two whole files the saves make.
    std::string whole[2];
    {
        Bench b("zcam-zcf-whole");
        for (int k = 0; k < 2; ++k) {
            // The same two values as in SaveUntilKilled(), with 2222 at index 0.
            b.seen.Integration = k ? 1111 : 2222;
            ASSERT_EQ(ZC_SaveToFile(b.camera.get(), (folder / "whole.zcf").c_str()), 0u);
            whole[k] = ReadFile((folder / "whole.zcf").string());
        }
    }
    // Makes sure the reference is a real settings file; two empty strings would otherwise compare
    // equal below.
    ASSERT_NE(whole[0].find("g_dwIntegrationTime=2222\r\n"), std::string::npos);
    size_t replaced = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i] == old || seen[i] == whole[0] || seen[i] == whole[1])
            << "round " << i << " (seed " << seed << ") left:\n" << seen[i];
        replaced += seen[i] != old;
    }
    std::cout << replaced << " of " << seen.size() << " rounds were killed after a save had replaced the file\n";
    // What the killed saves left are temporary files of processes that are
    // gone, which the sweep takes; nothing else.
    std::filesystem::remove(folder / "whole.zcf");
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path() == target) continue;
        // The name of a temporary file tells which process made it. Whatever else lies here must
        // be such a file, from one of the killed processes.
        const auto owner = durable::TemporaryNameOwner(e.path().filename().string());
        ASSERT_TRUE(owner) << e.path();
        EXPECT_NE(std::find(killed.begin(), killed.end(), pid_t(owner->Pid)), killed.end());
    }
    // An age of 0 makes even files left a moment ago old enough to be removed.
    durable::SweepTemporaries(folder.string(), std::chrono::seconds(0));
    // The target alone remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------- what a killed write left

int gHeldReady = -1;

// Holds a write at its last step, the files complete but not in place.
int HoldBeforeRename(const std::string&) {
    if (::write(gHeldReady, "r", 1) != 1) _exit(2);
    // By not returning it keeps the rename from happening, until the process is killed.
    for (;;) ::pause();
}

// A pack extraction killed with its files written but not yet in place;
// the camera opened next in that working folder removes what the dead
// process left, and leaves a running process's files and the files a dead
// process changed too lately to be sure it is gone.
TEST(ZcamSettings, TheNextCameraRemovesWhatAKilledWriteLeftAndNothingElse) {
    namespace fs = std::filesystem;
    // The working folder of the camera opened last, filled before it opens.
    const fs::path work = fs::temp_directory_path() / ("zcam-zcf-sweep-" + std::to_string(::getpid())) / "work";
    fs::create_directories(work / "data");
    fs::create_directories(work / "settings");
    std::ofstream(work / "pack.zip", std::ios::binary)
        << ZipBytes({{"settings/auto_8640.zcf", kPackSettings}, {"data/fpga_cordata.bin", "correction"}});
    const pid_t pid = StartUntilReady([&](int ready) {
        gHeldReady = ready;
        Bench writer("zcam-zcf-sweep-writer");
        // The child moves to the shared folder after its Bench is built, so the pack is found and
        // unpacked there.
        fs::current_path(work);
        // Installed in the child alone; the parent's own writes are not held.
        durable::SetBeforeRenameHook(HoldBeforeRename);
        ZC_SetCalibrationPack(writer.camera.get(), "pack.zip");
    });
    ASSERT_GT(pid, 0) << "the extraction did not reach its last step";
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("zcam-zcf-sweep-writer-" + std::to_string(pid)), ec);

    std::vector<fs::path> left;
    for (const auto& e : fs::recursive_directory_iterator(work))
        if (const auto owner = durable::TemporaryNameOwner(e.path().filename().string())) {
            EXPECT_EQ(owner->Pid, long(pid)) << e.path();
            left.push_back(e.path());
        }
    // Both files were complete before the first rename, so the extraction writes everything before
    // it puts anything in place.
    ASSERT_EQ(left.size(), 2u) << "one temporary file in settings/, one in data/";
    std::string live;
    // A temporary file of this process, which is alive. It is given the same old date as the dead
    // one's files, so its owner is the one thing that protects it.
    const int fd = durable::MakeTemporary((work / "data").string(), live);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Bears the dead process's id but keeps its fresh date, the opposite case: here the age is
    // what protects it.
    const fs::path recent =
        work / "settings" / (".kstmp-" + durable::ThisHost() + "-" + std::to_string(pid) + "-abc123");
    std::ofstream(recent) << "changed a moment ago";
    // One minute past the limit, so the files count as stale without hanging on the exact edge.
    const auto old = fs::file_time_type::clock::now() - durable::kStaleTemporaryAge - std::chrono::minutes(1);
    for (const fs::path& p : left) fs::last_write_time(p, old);
    fs::last_write_time(live, old);

    // The name and this process's id give the folder prepared above, which the next line confirms;
    // opening the camera there does the sweep.
    Bench next("zcam-zcf-sweep");
    ASSERT_TRUE(fs::equivalent(fs::current_path(), work));
    for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(live)) << "this running process's file";
    EXPECT_TRUE(fs::exists(recent)) << "a dead process's file that changed too lately";
}

// The file made in one piece is the file the profile layer makes key by key.
TEST(ZcamSettings, TheSettingsTextIsWhatTheProfileLayerWrites) {
    Bench b("zcam-zcf-text");
    const std::vector<std::tuple<const char*, const char*, std::string>> writes = {
        {"Z-Camera", "CameraPID", "34368"}, {"COOLING", "g_iOffsetTemp", "-3"}, {"WOI", "g_dwXStart", "0"},
        {"cooling", "G_IOFFSETTEMP", "4"},  // the same key, other letter case: replaced in place
        {"COOLING", "g_bFanEnabled", "1"},  {"STARTUP", "cclogicname", ".\\ttb\\x.ttb"},
        {"WOI", "g_dwXEnd", ""},            {"SENSOR", "bad", "line\r\nbreak"},
    };
    zcam::SettingsText text;
    for (const auto& [section, key, value] : writes) {
        const bool profileTook = profile::WriteString("p.zcf", section, key, value);
        // Both must also agree on whether a value is taken at all, as for the one with a line
        // break in it.
        EXPECT_EQ(text.Set(section, key, value), profileTook) << key;
    }
    // Compared byte for byte after all the writes, which jump between sections and change one key
    // twice, so order and replacement are covered as well.
    EXPECT_EQ(text.Text(), ReadFile("p.zcf"));
}

}  // namespace
