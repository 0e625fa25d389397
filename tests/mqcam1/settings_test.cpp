// The registry side: the UseRegistry layering, the stored geometry and its
// checks, the lookup table.
#include "DeviceRig.h"
#include "Registry.h"
#include "mqcam1/Settings.h"

using namespace kernel;
using namespace mqcam1;
using namespace streamclass;
using drivertest::kCamera;

namespace {

// Checks how settings stored in the registry reach the device context and how they are written
// back. Typically a test stores values through the helpers below, lets a simulated camera arrive,
// then opens it or calls the settings functions directly, and compares the context, the registry
// or the wire log with what was stored. Values must be stored before the arrival and open that are
// to use them. The registry and gDriverUseRegistry outlive one round of a loop, so each looped
// test starts its rounds with registry::Reset and stores its switches again.
class SettingsTest : public drivertest::DeviceTest {
   protected:
    // An empty `below` means the firm key itself, the only case that also changes
    // gDriverUseRegistry; otherwise it is a path under that key, created when absent. A failed
    // ASSERT leaves just this helper, and the calling test runs on.
    void SetSwitch(const std::string& below, uint32_t value) {
        HANDLE firm, key;
        ASSERT_EQ(OpenFirmKey(&firm), STATUS_SUCCESS);
        if (below.empty()) {
            SetDwordValue(firm, "UseRegistry", value);
            gDriverUseRegistry = uint8_t(value);  // as the driver's entry reads it
        } else {
            ASSERT_EQ(CreateKeyPath(firm, below, &key), STATUS_SUCCESS);
            SetDwordValue(key, "UseRegistry", value);
            ZwClose(key);
        }
        ZwClose(firm);
    }
    // Stores a geometry under M\S\Settings (video and still); `skip` names
    // a value left out ("video:TapConfiguration").
    void StoreGeometry(std::map<std::string, uint32_t> video, std::map<std::string, uint32_t> still) {
        HANDLE firm, v, s;
        ASSERT_EQ(OpenFirmKey(&firm), STATUS_SUCCESS);
        ASSERT_EQ(CreateKeyPath(firm, "009A\\00012345\\Settings\\Video", &v), STATUS_SUCCESS);
        ASSERT_EQ(CreateKeyPath(firm, "009A\\00012345\\Settings\\Still", &s), STATUS_SUCCESS);
        // Values are set one by one, so names absent from the maps keep whatever an earlier call
        // stored.
        for (auto& [name, value] : video) SetDwordValue(v, name, value);
        for (auto& [name, value] : still) SetDwordValue(s, name, value);
        ZwClose(v);
        ZwClose(s);
        ZwClose(firm);
    }
    // A geometry that passes the checks when the width and height do. It holds neither
    // KiloBytesPerSeconds nor TapConfiguration; a test adds these where the load needs them.
    std::map<std::string, uint32_t> Pin(uint32_t w, uint32_t h) {
        return {{"Width", w}, {"Height", h}, {"BinX", 1}, {"BinY", 1}, {"StartX", 0}, {"StartY", 0}, {"PixelFormat", 6}};
    }
    // Opening is what installs the stored geometry. Tests look at the context after the close, so
    // they rely on the installed values outlasting the file object.
    void OpenAndClose() {
        Adapter::FileObject* f;
        ASSERT_EQ(adapter->Open(&f), STATUS_SUCCESS);
        adapter->Close(f);
    }
};

// The model gives four hex digits and the serial number eight decimal ones, padded with zeros or
// cut to the low digits: 0x1ABCD becomes ABCD, and 1234567890 becomes 34567890.
TEST_F(SettingsTest, KeyNames) {
    DeviceContext c;
    c.modelId = 0x9A;
    c.serialNumber = 12345;
    EXPECT_EQ(DeviceKeyName(&c), "009A\\00012345");
    c.modelId = 0x1ABCD;
    c.serialNumber = 1234567890;
    EXPECT_EQ(DeviceKeyName(&c), "ABCD\\34567890");
}

TEST_F(SettingsTest, UseRegistryLayers) {
    struct Case {
        int firm, model, camera;  // -1: not stored
        bool use;
    };
    // The most specific stored switch wins, camera over model over firm, whichever way it points:
    // {1, 0, 1} is on because of the camera, {0, 1, 0} is off for the same reason.
    const Case cases[] = {{-1, -1, -1, false}, {1, -1, -1, true}, {1, 0, -1, false},
                          {1, 0, 1, true},     {0, 1, -1, true},  {0, 1, 0, false}};
    for (const Case& k : cases) {
        registry::Reset();
        if (k.firm >= 0) SetSwitch("", uint32_t(k.firm));
        if (k.model >= 0) SetSwitch("009A", uint32_t(k.model));
        if (k.camera >= 0) SetSwitch("009A\\00012345", uint32_t(k.camera));
        // Reset clears the registry but not this variable. Without reading it again, a case with
        // no firm switch would run with the value of the case before.
        gDriverUseRegistry = ReadDriverUseRegistry();
        ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
        LoadUseRegistry(Context());
        EXPECT_EQ(Context()->useRegistry, k.use) << k.firm << " " << k.model << " " << k.camera;
    }
}

TEST_F(SettingsTest, StoredGeometryIsCheckedAndInstalled) {
    SetSwitch("", 1);
    gDriverUseRegistry = 1;
    auto video = Pin(32, 16);
    video["KiloBytesPerSeconds"] = 40;
    auto still = Pin(0, 16);  // a still width of 0 becomes the largest
    StoreGeometry(video, still);
    // The second pin is needed for the still half of the geometry to be checked here.
    ASSERT_EQ(Arrive(std::string(kCamera) + "pins = 2\n"), STATUS_SUCCESS);
    OpenAndClose();
    DeviceContext* c = Context();
    EXPECT_EQ(c->pins[0].width, 32u);
    EXPECT_EQ(c->pins[0].height, 16u);
    EXPECT_EQ(c->videoRates.current, 40u);
    EXPECT_EQ(c->pins[1].width, 64u);
    EXPECT_EQ(c->pixelFormat[1], 6u);
}

TEST_F(SettingsTest, BadVideoGeometryIsNotInstalledAtAll) {
    SetSwitch("", 1);
    struct Case {
        const char* name;
        uint32_t value;
    };
    // Each case spoils one value of a good video set. The sensor is 64 wide, so 128 is too large;
    // 20 would fit but is refused, while 32 and 48 are accepted elsewhere.
    const Case cases[] = {{"Width", 0},  {"Width", 128}, {"Width", 20},      {"BinX", 0},
                          {"BinX", 8},   {"PixelFormat", 7}, {"KiloBytesPerSeconds", 0}};
    for (const Case& k : cases) {
        registry::Reset();
        SetSwitch("", 1);
        auto video = Pin(32, 16);
        video["KiloBytesPerSeconds"] = 40;
        video[k.name] = k.value;
        StoreGeometry(video, Pin(32, 16));
        ASSERT_EQ(Arrive(std::string(kCamera) + "pins = 2\n"), STATUS_SUCCESS);
        OpenAndClose();
        // The still geometry is valid by itself, so a width of 0 here shows that a bad video value
        // keeps both pins from being installed.
        EXPECT_EQ(Context()->pins[1].width, 0u) << k.name << "=" << k.value;
        StreamSettings record;
        // Reading succeeds even with the bad value; the refusal comes from the apply step that
        // follows.
        EXPECT_EQ(ReadStreamSettings(Context(), &record), STATUS_SUCCESS);
        EXPECT_EQ(ApplyStreamSettings(Context(), 64, 32, 16, 16), STATUS_UNSUCCESSFUL) << k.name;
    }
}

TEST_F(SettingsTest, MissingStillTapInstallsNothingAndAMissingVideoTapIsZero) {
    SetSwitch("", 1);
    auto video = Pin(32, 16);
    video["KiloBytesPerSeconds"] = 40;
    StoreGeometry(video, Pin(32, 16));
    // With these two registers set, a missing still TapConfiguration fails the read. The plain
    // camera of the previous test reads successfully with neither tap stored.
    std::string taps = std::string(kCamera) + "pins = 2\nreg.0x1014 = 0x08000006\nreg.0x106C = 0xF\n";
    ASSERT_EQ(Arrive(taps), STATUS_SUCCESS);
    StreamSettings record;
    EXPECT_EQ(ReadStreamSettings(Context(), &record), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(record.videoTap, 0u);
    OpenAndClose();
    // The video values were complete, yet the failed read leaves the video pin without a geometry
    // too.
    EXPECT_EQ(Context()->pins[0].width, 0u);
    // With the still tap stored the geometry goes in, taps as stored.
    auto still = Pin(32, 16);
    still["TapConfiguration"] = 2;
    StoreGeometry(video, still);
    ASSERT_EQ(Arrive(taps), STATUS_SUCCESS);
    OpenAndClose();
    EXPECT_EQ(Context()->pins[0].width, 32u);
    EXPECT_EQ(Context()->tapConfiguration[0], 0u);
    EXPECT_EQ(Context()->tapConfiguration[1], 2u);
}

TEST_F(SettingsTest, DefaultsComeFromTheModelKeyWhenUseRegistryIsOff) {
    HANDLE firm, video, still;
    ASSERT_EQ(OpenFirmKey(&firm), STATUS_SUCCESS);
    ASSERT_EQ(CreateKeyPath(firm, "009A\\DefaultSettings\\Video", &video), STATUS_SUCCESS);
    ASSERT_EQ(CreateKeyPath(firm, "009A\\DefaultSettings\\Still", &still), STATUS_SUCCESS);
    for (auto& [name, value] : Pin(48, 16)) {
        SetDwordValue(video, name, value);
        SetDwordValue(still, name, value);
    }
    // The rate is stored for video only. It cannot be left at 0, which the checks refuse.
    SetDwordValue(video, "KiloBytesPerSeconds", 20);
    ZwClose(video);
    ZwClose(still);
    ZwClose(firm);
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    OpenAndClose();
    EXPECT_FALSE(Context()->useRegistry);
    EXPECT_EQ(Context()->pins[0].width, 48u);
}

TEST_F(SettingsTest, WriteAnswersTheFirstFailedWriteAndStillWritesTheRest) {
    SetSwitch("", 1);
    ASSERT_EQ(Arrive(std::string(kCamera) + "pins = 2\n"), STATUS_SUCCESS);
    // This test never opens the device, so the switch has to be loaded by hand before the write.
    LoadUseRegistry(Context());
    StreamSettings record{};
    record.videoWidth = 32;
    record.stillPixelFormat = 6;
    registry::FailWritesOf("Height", STATUS_INSUFFICIENT_RESOURCES);      // video first, then still
    registry::FailWritesOf("PixelFormat", STATUS_INVALID_PARAMETER);     // a later failure
    EXPECT_EQ(WriteStreamSettings(Context(), record), STATUS_INSUFFICIENT_RESOURCES);
    const std::string settings = "\\REGISTRY\\MACHINE\\SOFTWARE\\Pravenka Corporation\\Vexam\\009A\\00012345\\Settings";
    // These values lie beside the failed ones in both keys, so their presence shows that the
    // writing went on after the first error.
    EXPECT_TRUE(registry::Read(settings + "\\Video", "Width").present);
    EXPECT_TRUE(registry::Read(settings + "\\Video", "KiloBytesPerSeconds").present);
    EXPECT_TRUE(registry::Read(settings + "\\Still", "StartY").present);
    EXPECT_FALSE(registry::Read(settings + "\\Still", "PixelFormat").present);
    // STATUS_SUCCESS lifts the injected failure; otherwise the last write would fail again.
    registry::FailWritesOf("Height", STATUS_SUCCESS);
    registry::FailWritesOf("PixelFormat", STATUS_SUCCESS);
    EXPECT_EQ(WriteStreamSettings(Context(), record), STATUS_SUCCESS);
}

TEST_F(SettingsTest, Lut8IsSentOnlyWhenItHasTwoHundredFiftySixBytes) {
    // One size below 256 and one above: 200 bytes are not sent at all, and of 1024 only the first
    // 256 are.
    for (uint32_t size : {200u, 1024u}) {
        registry::Reset();
        SetSwitch("", 1);
        gDriverUseRegistry = 1;
        HANDLE firm, settings;
        ASSERT_EQ(OpenFirmKey(&firm), STATUS_SUCCESS);
        ASSERT_EQ(CreateKeyPath(firm, "009A\\00012345\\Settings", &settings), STATUS_SUCCESS);
        std::vector<uint8_t> table(size);
        for (uint32_t i = 0; i < size; ++i) table[i] = uint8_t(i);
        ZwSetValueKey(settings, "Lut8", REG_BINARY, table.data(), size);
        uint8_t properties[648] = {};
        ZwSetValueKey(settings, "DeviceProperties", REG_BINARY, properties, sizeof properties);
        ZwClose(settings);
        ZwClose(firm);
        ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
        // Empties the log of the arrival's traffic, so that the count below covers the open alone.
        rig->log.Take();
        Adapter::FileObject* f;
        ASSERT_EQ(adapter->Open(&f), STATUS_SUCCESS);
        EXPECT_EQ(Context()->lut8Length, size);
        auto setups = usbtest::Setups(rig->log.Take());
        size_t lutWrites = std::count_if(setups.begin(), setups.end(), [](const std::string& s) {
            // The text is the setup packet in hex: request type 40, request 12, value 0, then the
            // register with its low byte first. Characters 10 and 11 are thus the high byte, and
            // 50 selects registers 0x5000 to 0x50FF.
            return s.substr(0, 8) == "40120000" && s.substr(8, 4) >= "0050" && s.substr(10, 2) == "50";
        });
        EXPECT_EQ(lutWrites, size >= 256 ? 4u : 0u) << size;  // 256 bytes in pieces of 64
        adapter->Close(f);
        // The last close writes the table back whole.
        auto saved = registry::Read("\\REGISTRY\\MACHINE\\SOFTWARE\\Pravenka Corporation\\Vexam\\009A\\00012345\\Settings",
                                    "Lut8");
        // All 1024 bytes come back, not just the 256 that were sent, and the 200-byte table is
        // kept although it was never sent.
        EXPECT_EQ(saved.data, table);
    }
}

}  // namespace
