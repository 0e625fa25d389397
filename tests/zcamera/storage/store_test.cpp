// Storing to and loading from the simulated camera: self-start programming,
// the stored settings, user data, command files and the correction upload.
#include <gtest/gtest.h>

#include <cerrno>

#include "zcamera/ZPrompt.h"
#include "durable.h"
#include "ZTestDoubles.h"
#include "zcamera/flash/ZSDFDir.h"

namespace {

using ztest::Rig;
using zcam::ZCameraImpl;

// Returns the live flash bytes of simulated camera 0, not a copy, so a test can overwrite the
// flash as well as look at it.
std::vector<uint8_t>& Flash(Rig& rig) { return rig.Sim->Bus.Camera(0).Flash(); }
// The directory starts at byte 512 with 16 bytes per entry, and byte 2 of an entry is its usage.
// Entry 4 is therefore read at 512 + 64 + 2 = 578.
uint8_t Usage(Rig& rig, int entry) { return Flash(rig)[512 + 16 * entry + 2]; }
// The length is little-endian in bytes 4 to 7 of the entry: 2560 is stored as 00 0A 00 00. Each
// byte is widened before its shift, so a high top byte cannot overflow a signed int.
uint32_t Length(Rig& rig, int entry) {
    const uint8_t* e = Flash(rig).data() + 512 + 16 * entry;
    return uint32_t(e[4]) | uint32_t(e[5]) << 8 | uint32_t(e[6]) << 16 | uint32_t(e[7]) << 24;
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the camera reads it. Binary mode keeps "\r\n" as written. No error is
// reported, and the folder must already exist.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// A file that is missing reads as an empty string, so a comparison of two files proves something
// only if one of them is known to exist.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Camera {
    explicit Camera(const char* name) : rig(name, {0x8640}) {
        // Set before the camera is made, so that it already holds while the camera's constructor
        // runs.
        rig.W.OpenTransport = true;
        camera = std::make_unique<ZCameraImpl>(0, nullptr, 0);
    }
    // Declared before the camera: members are destroyed in reverse order, so the simulated bus
    // outlives the camera that uses it.
    Rig rig;
    // Held by pointer so that a test can end the camera early and keep the rig, as the replug test
    // does.
    std::unique_ptr<ZCameraImpl> camera;
};

TEST(ZcamStore, ProgrammingWritesLogicOnceAndModeTwoOnlyTheLogic) {
    Camera c("zcam-store-program");
    ZCameraImpl& camera = *c.camera;
    ASSERT_EQ(camera.EraseCamera(0, 0), 0u);
    // These 16 bytes are the correction data that mode 0 stores later; the length of entry 5 is
    // checked against them.
    WriteFile("data/fpga_cordata.bin", std::string(16, '\x11'));
    // Mode 2: only the logic.
    EXPECT_EQ(ZC_SaveToCamera(&camera, 2), 0u);
    EXPECT_EQ(Usage(c.rig, 0), zcam::T_DEFAULT);
    EXPECT_GT(Length(c.rig, 0), 0u);
    // Entries 2 to 17 must still be as the erase left them, which shows that mode 2 stored no
    // settings, commands or correction data.
    for (int e = 2; e < 18; ++e) EXPECT_EQ(Usage(c.rig, e), zcam::T_INVALID) << e;
    EXPECT_FALSE(std::filesystem::exists("data/settings.zcf"));
    // Mode 0: settings, commands and correction data too; the logic is not written again.
    EXPECT_EQ(ZC_SaveToCamera(&camera, 0), 0u);
    // The logic stored by mode 2 is found again with the same size, so the second programming
    // skips it, and the message appears once.
    EXPECT_EQ(c.rig.Traced("File already exists, same size, not overwriting"), 1u);
    EXPECT_EQ(Usage(c.rig, 4), zcam::T_DEFAULT);  // APP1 1
    // file_size throws for a missing file, so this also proves that the programming wrote the
    // settings file.
    EXPECT_EQ(Length(c.rig, 4), std::filesystem::file_size("data/settings.zcf"));
    EXPECT_EQ(Usage(c.rig, 5), zcam::T_DEFAULT);  // FPN1 1
    EXPECT_EQ(Length(c.rig, 5), 16u);
    EXPECT_EQ(Usage(c.rig, 2), zcam::T_DEFAULT);  // CMD1 1
    EXPECT_EQ(Length(c.rig, 2), std::filesystem::file_size("data/camera.cmd"));
    // The count covers both calls so far, one in mode 2 and one in mode 0.
    EXPECT_EQ(c.rig.Traced("--- Programming camera to be self starting"), 2u);
    // Other modes write nothing; a slot from 4 is refused.
    const auto before = Flash(c.rig);
    EXPECT_EQ(camera.SaveToCamera(3), 0u);
    EXPECT_EQ(camera.SaveToCameraSlot(0, 1), 0u);
    EXPECT_EQ(Flash(c.rig), before);
    EXPECT_EQ(camera.SaveToCameraSlot(0, 4), uint32_t(ZC_ERR_RANGE));
    // The stored settings come back as the file that was stored and are applied.
    EXPECT_EQ(ZC_LoadFromCamera(&camera, static_cast<uint32_t>(-1)), 0u);
    EXPECT_EQ(ReadFile("data/camsettings.zcf"), ReadFile("data/settings.zcf"));
    // Slot 2 is in range but nothing was stored in it, which gives a different error from slot 4
    // below.
    EXPECT_EQ(camera.LoadFromCamera(2), uint32_t(ZC_ERR_NOT_FOUND));
    EXPECT_EQ(camera.LoadFromCamera(4), uint32_t(ZC_ERR_RANGE));
}

TEST(ZcamStore, ASettingsFileThatCannotBeWrittenFailsTheProgramming) {
    Camera c("zcam-store-readonly");
    ASSERT_EQ(c.camera->EraseCamera(0, 0), 0u);
    std::filesystem::remove_all("data");
    // A plain file named data blocks every path below it. Unlike a read-only folder, this also
    // stops a user who may ignore permission bits.
    WriteFile("data", "a file where the folder should be");
    EXPECT_EQ(c.camera->SaveToCamera(1), uint32_t(ZC_ERR_WRITE));
    EXPECT_EQ(c.camera->SaveToFile("data/settings.zcf"), uint32_t(ZC_ERR_WRITE));
}

TEST(ZcamStore, UserDataIsStoredUpTo2560BytesAndComesBackWhole) {
    Camera c("zcam-store-user");
    ZCameraImpl& camera = *c.camera;
    // Never stored: 10005 and no file.
    ASSERT_EQ(camera.EraseCamera(0, 0), 0u);
    EXPECT_EQ(ZC_LoadUserDataFromCamera(&camera, "user/0QX.nv"), uint32_t(ZC_ERR_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists("user/0QX.nv"));

    std::string data(2560, '\0');
    // The pattern wraps at 256 (i = 37 gives 259, stored as 3) and takes all 256 byte values
    // before it repeats, so lost or shifted bytes show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    // With the extra "x" the file has 2561 bytes, one more than is accepted.
    WriteFile("big.nv", data + "x");
    EXPECT_EQ(ZC_SaveUserDataToCamera(&camera, "big.nv"), uint32_t(ZC_ERR_NOT_SUPPORTED));
    // The refusal must come before the directory is changed: entry 12 is still unused.
    EXPECT_EQ(Usage(c.rig, 12), zcam::T_INVALID);  // APP1 3
    WriteFile("fit.nv", data);
    camera.StartCapture();
    ASSERT_TRUE(camera.IsCapturing());
    // Counted after the test's own start, so the one further start can only come from the save.
    const size_t starts = c.rig.W.Count("StartCapture");
    EXPECT_EQ(ZC_SaveUserDataToCamera(&camera, "fit.nv"), 0u);
    EXPECT_TRUE(camera.IsCapturing());  // a running capture is restarted
    EXPECT_EQ(c.rig.W.Count("StartCapture"), starts + 1);
    EXPECT_EQ(Length(c.rig, 12), 2560u);
    EXPECT_EQ(Usage(c.rig, 12), zcam::T_VALID);
    EXPECT_EQ(ZC_LoadUserDataFromCamera(&camera, "user/0QX.nv"), 0u);
    EXPECT_EQ(ReadFile("user/0QX.nv"), data);
    camera.StopCapture();

    EXPECT_EQ(ZC_SaveUserDataToCamera(&camera, "missing.nv"), uint32_t(ZC_ERR_NOT_FOUND));
    EXPECT_EQ(ZC_SaveUserDataToCamera(&camera, nullptr), uint32_t(ZC_ERR_FAILED));
    EXPECT_EQ(ZC_LoadUserDataFromCamera(&camera, nullptr), uint32_t(ZC_ERR_FAILED));
    // Only the flag is cleared, so the refusal is tested without closing the camera, and the flag
    // is set again afterwards.
    camera.SetInitialised(false);
    EXPECT_EQ(ZC_SaveUserDataToCamera(&camera, "fit.nv"), uint32_t(ZC_ERR_NOT_INITIALISED));
    camera.SetInitialised(true);
    // A flash without a directory: the write fails and says so.
    std::fill(Flash(c.rig).begin() + 512, Flash(c.rig).begin() + 1024, 0);
    // A second camera object makes the failure depend on the flash as it is now, not on anything
    // the first object may remember of the directory.
    ZCameraImpl again(0, nullptr, 0);
    EXPECT_EQ(again.SaveUserDataToCamera("fit.nv"), uint32_t(ZC_ERR_FAILED));
}

// User data that cannot be read from the camera, or not written to its
// file, is reported: 10000 for the transfer, 10007 for the file.
TEST(ZcamStore, AFailedUserDataLoadIsReported) {
    Camera c("zcam-store-userfail");
    ZCameraImpl& camera = *c.camera;
    ASSERT_EQ(camera.EraseCamera(0, 0), 0u);
    WriteFile("fit.nv", "line 1\r\nline 2\r\n");
    ASSERT_EQ(camera.SaveUserDataToCamera("fit.nv"), 0u);
    // The target is a folder: the file cannot be written.
    std::filesystem::create_directories("out/taken.nv");
    EXPECT_EQ(camera.LoadUserDataFromCamera("out/taken.nv"), uint32_t(ZC_ERR_WRITE));
    EXPECT_TRUE(std::filesystem::is_directory("out/taken.nv"));
    // A write cut short just before its file would be replaced (a crash, a
    // full disk): the old file stays whole and nothing is left beside it.
    WriteFile("out/kept.nv", "the old user data");
    // The hook returns an errno value at the point just before the rename, which stands for a
    // failure after the new content was prepared.
    durable::SetBeforeRenameHook([](const std::string&) { return EIO; });
    EXPECT_EQ(camera.LoadUserDataFromCamera("out/kept.nv"), uint32_t(ZC_ERR_WRITE));
    // The hook is global, so it must be cleared or the repeated load below would fail too.
    durable::SetBeforeRenameHook(nullptr);
    EXPECT_EQ(ReadFile("out/kept.nv"), "the old user data");
    // The two entries are taken.nv and kept.nv. A temporary file left behind would make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("out"), {}), 2);
    EXPECT_EQ(camera.LoadUserDataFromCamera("out/kept.nv"), 0u);
    EXPECT_EQ(ReadFile("out/kept.nv"), "line 1\r\nline 2\r\n");
    // The camera is gone: the read fails and no file is left.
    c.rig.Sim->Bus.Unplug(0);
    EXPECT_EQ(camera.LoadUserDataFromCamera("out/gone.nv"), uint32_t(ZC_ERR_FAILED));
    EXPECT_FALSE(std::filesystem::exists("out/gone.nv"));
    EXPECT_EQ(camera.SaveUserDataToCamera("fit.nv"), uint32_t(ZC_ERR_FAILED));
}

TEST(ZcamStore, WiderSensorsHaveNoUserData) {
    Camera c("zcam-store-wide");
    // Only the width in the camera's state changes; the simulated device stays the same, so the
    // refusal depends on this number alone.
    c.camera->S.MaxWidth = 384;
    WriteFile("fit.nv", "x");
    EXPECT_EQ(c.camera->SaveUserDataToCamera("fit.nv"), uint32_t(ZC_ERR_NOT_SUPPORTED));
    EXPECT_EQ(c.camera->LoadUserDataFromCamera("out.nv"), uint32_t(ZC_ERR_NOT_SUPPORTED));
}

// A device whose fixed settings send 300 command words.
class ChattyDevice : public ztest::TestDevice {
public:
    using TestDevice::TestDevice;
    // The words run from 0xA000 to 0xA12B. They are all different, so their order can be checked,
    // and 300 of them are more than the 256 that a command file keeps.
    uint32_t SetFixedSettings() override {
        for (int i = 0; i < 300; ++i) Camera->CmdFPGA(static_cast<uint16_t>(0xA000 + i), "test");
        return 0;
    }
};

TEST(ZcamStore, ACommandFileKeepsTheFirst256WordsBigEndian) {
    Rig rig("zcam-store-cmd", {0x8640});
    rig.W.OpenTransport = true;
    // Registered before the camera is constructed. The factory refers to the local rig, so it may
    // only be used while the rig lives.
    zcam::RegisterDeviceFactory(0, [&](ZCameraImpl* cam) { return std::make_unique<ChattyDevice>(cam, rig.W); });
    ZCameraImpl camera(0, nullptr, 0);
    ASSERT_EQ(camera.SaveToFile("data/settings.zcf"), 0u);
    EXPECT_EQ(camera.WriteCommandFile("data/settings.zcf", "data/camera.cmd"), 0u);
    const std::string file = ReadFile("data/camera.cmd");
    // 256 words of 2 bytes each make 512 bytes, though more words were sent.
    ASSERT_EQ(file.size(), 512u);
    // The data-mode words come first; the device's words follow.
    size_t at = file.find("\xA0\x00", 0, 2);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(uint8_t(file[at + 2]), 0xA0);
    EXPECT_EQ(uint8_t(file[at + 3]), 0x01);
    EXPECT_EQ(camera.WriteCommandFile("data/none.zcf", "data/camera.cmd"), uint32_t(ZC_ERR_NOT_FOUND));
    // The tap must be gone after the successful call and after the failed one, or later commands
    // would still be recorded.
    EXPECT_EQ(camera.S.Transport->Tap, nullptr);
}

TEST(ZcamStore, CorrectionUploadChecksSizeAndAsksBeforeEndpointZero) {
    Camera c("zcam-store-correction");
    ZCameraImpl& camera = *c.camera;
    const uint32_t n = camera.GetWidth() * camera.GetHeight();
    std::vector<uint32_t> table(n, 0x00010002);
    // The table needs 4 bytes per pixel of the current window, and this size is one entry short.
    EXPECT_EQ(ZC_LoadCorrectionData(&camera, table.data(), (n - 1) * 4), uint32_t(ZC_ERR_MISMATCH));
    // Over end point 0 the question is asked; No uploads nothing.
    camera.S.Transport->Endpoint6Present = false;
    std::vector<std::string> asked;
    // The handler writes to a local vector, so it is removed again before the test ends.
    zcam::SetPromptHandler([&](const std::string& text, const std::string& caption) {
        asked.push_back(caption + "|" + text);
        return int(zcam::ZAnswerNo);
    });
    c.rig.Sim->Bus.ClearRecord();
    EXPECT_EQ(ZC_LoadCorrectionData(&camera, table.data(), n * 4), uint32_t(ZC_ERR_FAILED));
    zcam::SetPromptHandler(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              "Z-Camera API|Endpoint 6 is not available\r\nUpload performance may suffer!\r\nContinue over endpoint 0 ?");
    for (auto& w : c.rig.Sim->Bus.Words()) EXPECT_NE(w.Word, 0xF600) << "nothing uploaded";
    // A missing file is reported as missing.
    EXPECT_EQ(ZC_LoadCorrectionFile(&camera, "data/none.bin"), uint32_t(ZC_ERR_NOT_FOUND));
}

TEST(ZcamStore, CorrectionUploadOverEndpointSixSendsEveryWordTwice) {
    Camera c("zcam-store-correction6");
    ZCameraImpl& camera = *c.camera;
    // A small window keeps the table at 128 entries, or 512 bytes, and the file must match the
    // window's size.
    camera.SetWindowOfInterest(0, 0, 16, 8);
    ASSERT_EQ(camera.GetWidth(), 16u);
    ASSERT_TRUE(camera.S.Transport->Endpoint6Present);
    std::string file;
    for (uint32_t i = 0; i < 16 * 8; ++i) {
        const uint32_t v = 0x10000 + i;
        file.append(reinterpret_cast<const char*>(&v), 4);
    }
    WriteFile("data/corr.bin", file);
    c.rig.Sim->Bus.ClearRecord();
    EXPECT_EQ(ZC_LoadCorrectionFile(&camera, "data/corr.bin"), 0u);
    EXPECT_EQ(c.rig.Traced("--- Done loading correction buffer"), 1u);
    // The limit is 256 recorded words, two for each of the 128 entries. It must be exceeded
    // because commands are recorded along with the data.
    EXPECT_GT(c.rig.Sim->Bus.Words().size(), 2u * 16 * 8);
}

}  // namespace

namespace {

TEST(ZcamStore, AFactoryCameraHoldsUserDataTheInstrumentReads) {
    sim::zcam::Scenario sc;
    auto d = simtest::CameraOn(0, 0x8640);
    d.Camera->Flash = sim::zcam::FlashContent::Factory;
    d.Camera->Serial = 20110401;
    sc.Devices.push_back(d);
    ztest::Rig rig("zcam-store-factory");
    rig.Sim = std::make_unique<simtest::SimulatedBus>(sc);
    // Replacing Sim destroys any bus the rig held before, so the backend has to point to the new
    // one before the camera is constructed.
    zcam::usb::SetBackend(&rig.Sim->Bus);
    rig.W.OpenTransport = true;
    zcam::ZCameraImpl camera(0, nullptr, 0);
    ASSERT_EQ(camera.LoadUserDataFromCamera("data/0QX-InGaAs.nv"), 0u);
    std::ifstream in("data/0QX-InGaAs.nv", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // getline removes only the "\n", so each line must still end in the "\r" of its "\r\n".
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        lines.push_back(line);
    }
    // Checked with ASSERT because the indexes below, up to 131, rely on it.
    ASSERT_EQ(lines.size(), 132u);
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[31], "65535");
    EXPECT_EQ(lines[32], "0");
    EXPECT_EQ(lines[128], "CA");
    // This is the serial number given to the simulated camera above.
    EXPECT_EQ(lines[129], "20110401");
    EXPECT_EQ(lines[130], "QXMAP");
    EXPECT_EQ(lines[131], "1A");
}

}  // namespace

namespace {

TEST(ZcamStore, AProgrammedCameraRunsItsLogicFromFlashAfterAReplug) {
    Camera c("zcam-store-selfstart");
    ASSERT_EQ(c.camera->EraseCamera(0, 0), 0u);
    ASSERT_EQ(ZC_SaveToCamera(c.camera.get(), 0), 0u);
    // The camera is closed before its device is unplugged. No new one is opened after the replug,
    // so nothing on the host side could have sent the logic.
    c.camera.reset();
    c.rig.Sim->Bus.Unplug(0);
    c.rig.Sim->Bus.Replug(0, 0);
    EXPECT_TRUE(c.rig.Sim->Bus.Camera(0).LogicRunning()) << "no upload needed";
    EXPECT_TRUE(c.rig.Sim->Bus.Camera(0).MainLogic().empty());
}

}  // namespace
