// The system's camera (0x8640) with its own area-sensor family and 9808
// readout on the simulated bus: the settings file a fresh camera saves,
// against a fixture byte for byte; a round trip; the bias and current keys;
// the flash directory it lays out, against a fixture; and a camera
// programmed to start by itself that does so after a replug, with the
// settings it stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "SystemRig.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera/devices/ZCameraDev.h"
#include "zcamera.h"

namespace {

using ztest::SystemRig;

// KS_SOURCE_DIR must be set: getenv returns null otherwise, and a std::string cannot be built from
// that.
std::string Fixtures() { return std::string(std::getenv("KS_SOURCE_DIR")) + "/tests/zcamera/system_store/fixtures/"; }

// A missing file reads as empty, so a missing fixture fails the comparison with any text that is
// not empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ZCAMERA_WRITE_FIXTURES=1 writes what was seen beside the fixture, for review.
void CompareWithFixture(const std::string& seen, const std::string& name) {
    // The fixture itself is not overwritten and the comparison still runs, so a difference fails
    // the test in this mode too.
    if (std::getenv("ZCAMERA_WRITE_FIXTURES")) std::ofstream(Fixtures() + name + ".seen", std::ios::binary) << seen;
    EXPECT_EQ(seen, ReadFile(Fixtures() + name));
}

// Opens camera 0 through the C interface on a rig that stays the same for the whole test. Opening
// and closing are separate from the constructor, so a test can close the camera, replug the device
// and open it again on the same bus and in the same trace.
struct SystemCamera {
    explicit SystemCamera(const char* name) : rig(name, {simtest::CameraOn(0, 0x8640)}) { Open(); }
    // The body runs before the members are destroyed, so the camera is closed while the rig still
    // exists. Close() sets the pointer to null, which prevents a second close here.
    ~SystemCamera() {
        if (camera) ZC_CloseCamera(camera);
    }
    // The fatal assertions need a function that returns void, so they cannot stand in the
    // constructor. A failure leaves only this function; the test body still goes on.
    void Open() {
        camera = ZC_OpenCamera(0);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(ZC_IsInitialised(camera), 0);
    }
    void Close() {
        ZC_CloseCamera(camera);
        camera = nullptr;
    }
    // The cast is unchecked and relies on the handle being a ZCameraImpl. It gives access to calls
    // that the C interface does not offer.
    zcam::ZCameraImpl& Impl() { return *static_cast<zcam::ZCameraImpl*>(camera); }
    // The list belongs to the simulated camera, so the bus stays locked until the last word has
    // been copied out. The result is 0 when no word has arrived yet.
    uint32_t LastReadoutWord() {
        auto lock = rig.Sim->Bus.Lock();
        const auto& words = rig.Sim->Bus.Camera(0).ReadoutWords();
        return words.empty() ? 0 : words.back();
    }
    SystemRig rig;
    ZCamera* camera = nullptr;
};

TEST(SystemSettingsFile, AFreshCameraSavesTheFixture) {
    SystemCamera c("zcam-sys-fresh");
    ASSERT_EQ(ZC_SaveToFile(c.camera, "data/settings.zcf"), 0u);
    CompareWithFixture(ReadFile("data/settings.zcf"), "fresh_8640.zcf");
    EXPECT_EQ(c.rig.Traced("--- Saving settings to 'data/settings.zcf'"), 1u);
    EXPECT_EQ(c.rig.Traced("--- Settings saved"), 1u);
}

TEST(SystemSettingsFile, ARoundTripRestoresTheWindowIntegrationAndReadout) {
    SystemCamera c("zcam-sys-roundtrip");
    ASSERT_EQ(ZC_SetWindowOfInterest(c.camera, 32, 16, 128, 64), 0u);
    ASSERT_EQ(ZC_SetIntegrationTime(c.camera, 2500), 0u);
    ASSERT_EQ(ZC_SetBias(c.camera, 122), 0u);
    ASSERT_EQ(ZC_SetCurrent(c.camera, 129), 0u);
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    // The window is read back after setting it, so that the later comparison is with what the
    // camera took and not with what was asked for.
    ASSERT_EQ(ZC_GetWindowOfInterest(c.camera, &x, &y, &w, &h), 0u);
    const uint32_t word = c.LastReadoutWord();
    ASSERT_EQ(ZC_SaveToFile(c.camera, "a.zcf"), 0u);
    const std::string saved = ReadFile("a.zcf");
    // Bias 122 is saved as position 5 and current 129 as position 6. The search text also fixes
    // the order: the current key follows directly after the bias key.
    EXPECT_NE(saved.find("\r\ng_bBiasValue=5\r\ng_bCurrentValue=6\r\n"), std::string::npos) << saved;

    // Every setting is moved away from its saved value, so the checks below can pass only if
    // loading the file brings the values back.
    ASSERT_EQ(ZC_SetWindowOfInterest(c.camera, 0, 0, 320, 256), 0u);
    ASSERT_EQ(ZC_SetIntegrationTime(c.camera, 1000), 0u);
    ASSERT_EQ(ZC_SetBias(c.camera, 11), 0u);
    ASSERT_EQ(ZC_SetCurrent(c.camera, 73), 0u);
    EXPECT_EQ(ZC_LoadFromFile(c.camera, "a.zcf"), 0u);
    // The start values of -1 and 0 differ from the expected window, so an output that was never
    // written would be noticed.
    int32_t x2 = -1, y2 = -1;
    uint32_t w2 = 0, h2 = 0, us = 0, bias = 0, current = 0;
    ASSERT_EQ(ZC_GetWindowOfInterest(c.camera, &x2, &y2, &w2, &h2), 0u);
    EXPECT_EQ(std::make_tuple(x2, y2, w2, h2), std::make_tuple(x, y, w, h));
    EXPECT_EQ(ZC_GetWidth(c.camera), w);
    ASSERT_EQ(ZC_GetIntegrationTime(c.camera, &us), 0u);
    EXPECT_EQ(us, 2500u);
    ASSERT_EQ(ZC_GetBias(c.camera, &bias), 0u);
    ASSERT_EQ(ZC_GetCurrent(c.camera, &current), 0u);
    EXPECT_EQ(std::make_pair(bias, current), std::make_pair(122u, 129u));
    EXPECT_EQ(c.LastReadoutWord(), word) << "the camera holds the same command word again";
    {
        // The window is also checked in the simulated camera, not just in the library's own state.
        // The block releases the bus before the next library call.
        auto lock = c.rig.Sim->Bus.Lock();
        EXPECT_EQ(c.rig.Sim->Bus.Camera(0).CurrentWindow(), (sim::zcam::Window{uint16_t(x), uint16_t(y),
                                                                                 uint16_t(w), uint16_t(h)}));
    }
    // The saved file is the same when saved again.
    ASSERT_EQ(ZC_SaveToFile(c.camera, "b.zcf"), 0u);
    EXPECT_EQ(ReadFile("b.zcf"), saved);
}

// Bias and current are positions in the 9808's tables of 8 values each.
TEST(SystemSettingsFile, BiasAndCurrentKeysAsPositionsInTheReadoutsTables) {
    struct Case {
        const char* Name;
        const char* Keys;
        uint32_t Bias, Current;
    };
    // Positions count from 0, so 7 is the last and 8 is already outside. Bias position 3 gives 78
    // and current position 5 gives 114. A position outside the table leaves the 144 and 93 set
    // before each case, while a missing key counts as 0, a valid position, and so changes the bias
    // to 11 and the current to 73.
    const Case cases[] = {
        {"positions 3 and 5", "g_bBiasValue=3\r\ng_bCurrentValue=5\r\n", 78, 114},
        {"the last positions", "g_bBiasValue=7\r\ng_bCurrentValue=7\r\n", 167, 147},
        {"position 8 of 8 values does nothing", "g_bBiasValue=8\r\ng_bCurrentValue=8\r\n", 144, 93},
        {"negative positions do nothing", "g_bBiasValue=-1\r\ng_bCurrentValue=-3\r\n", 144, 93},
        {"values, not positions, do nothing", "g_bBiasValue=144\r\ng_bCurrentValue=93\r\n", 144, 93},
        {"missing keys are position 0", "g_dwIntegrationTime=1000\r\n", 11, 73},
    };
    SystemCamera c("zcam-sys-bias");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        // Set again for each case, so that no case inherits the result of the one before and an
        // ignored key can be recognised.
        ASSERT_EQ(ZC_SetBias(c.camera, 144), 0u);
        ASSERT_EQ(ZC_SetCurrent(c.camera, 93), 0u);
        // The temporary stream is closed at the end of this statement, before the camera loads the
        // file.
        std::ofstream("k.zcf", std::ios::binary) << "[SENSOR]\r\n" << k.Keys;
        // The load succeeds in every case: a position outside the table is ignored and not
        // reported as an error.
        EXPECT_EQ(ZC_LoadFromFile(c.camera, "k.zcf"), 0u);
        uint32_t bias = 0, current = 0;
        ASSERT_EQ(ZC_GetBias(c.camera, &bias), 0u);
        ASSERT_EQ(ZC_GetCurrent(c.camera, &current), 0u);
        EXPECT_EQ(bias, k.Bias);
        EXPECT_EQ(current, k.Current);
    }
}

// The command file holds, big-endian, the words that applying the settings
// sent, the readout's word among them: sent again after the fixed settings
// and after the capture mode, whether it changed or not.
TEST(SystemCommandFile, TheWordsOfTheSettingsWithTheReadoutWordTwice) {
    SystemCamera c("zcam-sys-cmd");
    ASSERT_EQ(ZC_SaveToFile(c.camera, "data/settings.zcf"), 0u);
    // Returns a count and not a reference, so the lock is needed only for the moment of the call.
    // Differences between two calls show how many words a step has sent.
    auto readoutWords = [&] {
        auto lock = c.rig.Sim->Bus.Lock();
        return c.rig.Sim->Bus.Camera(0).ReadoutWords().size();
    };
    // What applying the file alone sends of the readout's word.
    size_t before = readoutWords();
    ASSERT_EQ(ZC_LoadFromFile(c.camera, "data/settings.zcf"), 0u);
    const size_t byTheFile = readoutWords() - before;
    // What one send of the word, changed or not, writes.
    before = readoutWords();
    // Invalidating first makes the send go out even though the word has not changed. The number of
    // words for one send is thus measured and not assumed.
    c.Impl().Readout()->InvalidateCommandWord();
    c.Impl().Readout()->SendCommandWord();
    const size_t perSend = readoutWords() - before;
    ASSERT_GT(perSend, 0u);
    const uint32_t word = c.LastReadoutWord();
    before = readoutWords();
    // Clears the record that rig.Words() is read from, so that it holds only what writing the
    // command file sends. The camera's list of readout words is counted on from before.
    c.rig.Sim->Bus.ClearRecord();
    ASSERT_EQ(c.Impl().WriteCommandFile("data/settings.zcf", "data/camera.cmd"), 0u);
    std::vector<uint16_t> sent = c.rig.Words();
    {
        auto lock = c.rig.Sim->Bus.Lock();
        const auto& words = c.rig.Sim->Bus.Camera(0).ReadoutWords();
        // Beyond what the file alone sends there must be exactly two more sends. If the file sent
        // 1 word and each send took 1, the list would grow by 3.
        ASSERT_EQ(words.size(), before + byTheFile + 2 * perSend);
        EXPECT_EQ(words[words.size() - 2], word);
        EXPECT_EQ(words.back(), word);
    }
    const std::string file = ReadFile("data/camera.cmd");
    // The file holds at most 256 words of 2 bytes: 100 words sent give 200 bytes, and 300 give
    // 512.
    ASSERT_EQ(file.size(), 2 * std::min<size_t>(sent.size(), 256));
    for (size_t i = 0; i < file.size() / 2; ++i) {
        SCOPED_TRACE(i);
        // The high byte comes first, so 0xFFFC is stored as FF FC. The cast is needed because char
        // may be signed, and FF would then compare as -1.
        EXPECT_EQ(uint8_t(file[2 * i]), sent[i] >> 8);
        EXPECT_EQ(uint8_t(file[2 * i + 1]), sent[i] & 0xFF);
    }
    EXPECT_EQ(c.rig.Traced("--- End command logging"), 1u);
}

TEST(SystemFlash, EraseLaysOutTheDirectoryOfTheFixture) {
    SystemCamera c("zcam-sys-erase");
    {
        auto lock = c.rig.Sim->Bus.Lock();
        auto& flash = c.rig.Sim->Bus.Camera(0).Flash();
        // Every byte starts as 0xFF, so any zero in the directory afterwards was written by the
        // erase.
        std::fill(flash.begin(), flash.end(), 0xFF);
    }
    ASSERT_EQ(ZC_EraseCamera(c.camera, 0, static_cast<uint32_t>(-1)), 0u);
    std::string seen;
    {
        auto lock = c.rig.Sim->Bus.Lock();
        const uint8_t* page = c.rig.Sim->Bus.Camera(0).Flash().data() + 512;
        for (int i = 0; i < 32; ++i) {
            const uint8_t* e = page + 16 * i;
            char line[96];
            // One line per 16-byte entry: type, sequence and usage from bytes 0 to 2, then the
            // length from bytes 4 to 7 and the start from bytes 8 and 9, both little-endian.
            std::snprintf(line, sizeof line, "%2d %-6s seq %d %-9s len %u start %u reserved", i,
                          zcam::ZSDFDir::TypeName(e[0]), e[1], zcam::ZSDFDir::UsageName(e[2]),
                          unsigned(e[4] | e[5] << 8 | e[6] << 16 | unsigned(e[7]) << 24), unsigned(e[8] | e[9] << 8));
            seen += line;
            // The remaining bytes, 3 and 10 to 15, are shown only as zero or not zero. An entry
            // with all of them clear ends in seven times " 0".
            for (int k : {3, 10, 11, 12, 13, 14, 15}) seen += e[k] ? " x" : " 0";
            seen += "\n";
        }
    }
    CompareWithFixture(seen, "directory_320x256.txt");
    EXPECT_EQ(c.rig.Traced("Formatting camera SDF"), 1u);
}

// Programmed with ZC_SaveToCamera(0), unplugged and plugged in again, the
// camera runs its logic from flash: the library sends no logic, finishes
// with the self start and takes the settings the camera stored.
TEST(SystemSelfStart, AProgrammedCameraStartsByItselfWithItsStoredSettings) {
    SystemCamera c("zcam-sys-selfstart");
    // Starts from an empty directory, so that what the camera starts with later can only be what
    // this test stored.
    ASSERT_EQ(ZC_EraseCamera(c.camera, 0, static_cast<uint32_t>(-1)), 0u);
    ASSERT_EQ(ZC_SetIntegrationTime(c.camera, 2500), 0u);
    ASSERT_EQ(ZC_SetWindowOfInterest(c.camera, 64, 32, 128, 96), 0u);
    ASSERT_EQ(ZC_SetBias(c.camera, 100), 0u);
    ASSERT_EQ(ZC_SaveToCamera(c.camera, 0), 0u);
    EXPECT_EQ(c.rig.Traced("--- Done programming camera to be self starting"), 1u);
    // The first, full start is counted here. The count must still be 1 after the second start.
    EXPECT_EQ(c.rig.Traced("Basic initialization complete."), 1u);
    c.Close();

    c.rig.Sim->Bus.Unplug(0);
    c.rig.Sim->Bus.Replug(0, 0);
    // Cleared after the replug and before the camera is opened, so the conversation checked below
    // is that of the second start alone.
    c.rig.Sim->Bus.ClearRecord();
    c.Open();
    EXPECT_EQ(c.rig.Traced("Self starting initialization complete."), 1u);
    EXPECT_EQ(c.rig.Traced("Basic initialization complete."), 1u) << "only the first start was a full one";
    const auto lines = c.rig.Conversation();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "A4"), lines.end()) << "no logic upload was started";
    {
        auto lock = c.rig.Sim->Bus.Lock();
        EXPECT_TRUE(c.rig.Sim->Bus.Camera(0).LogicRunning());
        // Logic that runs while no uploaded logic is held must have come from the flash.
        EXPECT_TRUE(c.rig.Sim->Bus.Camera(0).MainLogic().empty());
    }
    // The settings came from the camera's flash.
    EXPECT_EQ(ReadFile("data/camsettings.zcf"), ReadFile("data/settings.zcf"));
    uint32_t us = 0, bias = 0;
    ASSERT_EQ(ZC_GetIntegrationTime(c.camera, &us), 0u);
    EXPECT_EQ(us, 2500u);
    ASSERT_EQ(ZC_GetBias(c.camera, &bias), 0u);
    EXPECT_EQ(bias, 100u);
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(ZC_GetWindowOfInterest(c.camera, &x, &y, &w, &h), 0u);
    // The window, like the integration time and the bias, was not set again after the second
    // opening, so these values come from the stored settings.
    EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(64, 32, 128u, 96u));
}

}  // namespace
