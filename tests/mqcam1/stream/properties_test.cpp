// The camera's capability records as the standard property sets: the sets
// built at arrival, get and set with their unit conversions, flags and
// capabilities, video control, and the saved properties at first open.
#include <gtest/gtest.h>

#include <climits>

#include "Registry.h"
#include "mqcam1/Settings.h"
#include "mqcam1/Timing.h"
#include "mqcam1/stream/PropertyRig.h"

using namespace mqcam1;
using namespace streamclass;
using namespace kernel;
using namespace drivertest;

namespace {

// Checks the unit conversions on their own and then the standard property sets built from a
// simulated camera's capability records. The conversion tests need no device; the others bring up
// a camera, read the sets from the stream descriptor or send requests, and compare the answers
// with registers and logged writes. Positions in the descriptor matter, because sets and items
// without a record are left out and later ones move up. The last test stores values in the
// registry between arrival and first open, the point at which they are restored.
constexpr const char* kBase = "sensor = 64 x 32\ncode = 6\n";

// Id 0 maps 65536 camera units to 10000 client units and clamps both ways: 0x20000 would give
// 20000 but yields 10000, and a client's 20000 yields 65536. Division truncates, so camera 6554
// gives 1000 while client 1000 gives back 6553.
TEST(PropertyConversions, StandardUnitsFromAndToTheCamerasInSixtyFourBits) {
    using K = PropertySetKind;
    // Ids 1 and 5 count 4096 as 100 percent. INT_MAX * 100 / 4096 = 52428799 is right only with a
    // 64-bit product. In the other direction the product would leave the 32-bit range, so the
    // result stops at INT_MAX or INT_MIN.
    struct Case {
        K kind;
        uint32_t id;
        // Both loops use this order, camera value before client value, whichever is the input. Id
        // 9 is (camera - 4096) / 16, so 4256 gives 10. Below 4096 the difference wraps as an
        // unsigned number: camera 0 gives 0xFFFFF000 / 16 = 0x0FFFFF00.
        int32_t camera, client;
    };
    // Camera value to client value.
    for (const Case& c : {Case{K::VideoProcAmp, 0, 0x20000, 10000}, Case{K::VideoProcAmp, 0, -0x20000, -10000},
                          Case{K::VideoProcAmp, 0, 6554, 1000}, Case{K::VideoProcAmp, 1, 4096, 100},
                          Case{K::VideoProcAmp, 5, -4095, -99}, Case{K::VideoProcAmp, 1, INT_MAX, 52428799},
                          Case{K::VideoProcAmp, 9, 4096 + 160, 10}, Case{K::VideoProcAmp, 9, 0, 0x0FFFFF00},
                          Case{K::VideoProcAmp, 2, 77, 77}, Case{K::CameraControl, 0, -5, -5},
                          Case{K::CameraControl, 4, 1000, -10}})
        EXPECT_EQ(CameraToClient(c.kind, c.id, c.camera), c.client) << c.id << " " << c.camera;
    // Client value to camera value.
    for (const Case& c : {Case{K::VideoProcAmp, 0, 65536, 20000}, Case{K::VideoProcAmp, 0, -65536, -10001},
                          Case{K::VideoProcAmp, 0, 6553, 1000}, Case{K::VideoProcAmp, 1, 4096, 100},
                          Case{K::VideoProcAmp, 1, INT_MAX, INT_MAX}, Case{K::VideoProcAmp, 5, INT_MIN, INT_MIN},
                          Case{K::VideoProcAmp, 9, 4096 + 160, 10}, Case{K::VideoProcAmp, 9, INT_MAX, INT_MAX},
                          Case{K::CameraControl, 4, 0, -30}, Case{K::CameraControl, 4, int32_t(4'096'000'000u), 20},
                          Case{K::CameraControl, 4, 1'000'000, 0}, Case{K::CameraControl, 4, 250'000, -2}})
        EXPECT_EQ(ClientToCamera(c.kind, c.id, c.client), c.camera) << c.id << " " << c.client;
}

TEST(PropertyConversions, ExposureAsAPowerOfTwoOfSeconds) {
    struct Case {
        uint32_t microseconds;
        int32_t log2;
    };
    // Results go to a nearby power, not simply down: 1,400,000 gives 1 while 1,300,000 stays at 0.
    // Zero has no logarithm and gets -21, one below the -20 of a single microsecond.
    for (const Case& c : {Case{0, -21}, Case{1000, -10}, Case{1'000'000, 0}, Case{1'400'000, 1}, Case{1'300'000, 0},
                          Case{65000, -4}, Case{1, -20}, Case{0xFFFFFFFFu, 12}, Case{4'096'000'000u, 12}})
        EXPECT_EQ(ExposureToLog2(c.microseconds), c.log2) << c.microseconds;
    // -21 maps back to 0, so a zero exposure survives the round trip.
    EXPECT_EQ(ExposureFromLog2(-21), 0u);
    EXPECT_EQ(ExposureFromLog2(-1), 500'000u);
    // 12 is the largest usable power: 4096 seconds in microseconds still fits 32 unsigned bits,
    // and twice that would not. Larger inputs are therefore held at 12.
    EXPECT_EQ(ExposureFromLog2(12), 4'096'000'000u);
    EXPECT_EQ(ExposureFromLog2(INT_MAX), 4'096'000'000u);
}

TEST(PropertyConversions, IdsReachTheirRecords) {
    using K = PropertySetKind;
    struct Case {
        K kind;
        uint32_t id;
        int32_t record;
    };
    // -1 marks an id without a record. Several ids can share one record: camera control 4 and
    // private 31 both reach record 10, and camera control 6 and private 53 both reach record 12.
    for (const Case& c : {Case{K::VideoProcAmp, 0, 0}, Case{K::VideoProcAmp, 5, 5}, Case{K::VideoProcAmp, 9, 15},
                          Case{K::VideoProcAmp, 6, -1}, Case{K::CameraControl, 4, 10}, Case{K::CameraControl, 6, 12},
                          Case{K::CameraControl, 7, -1}, Case{K::Private, 31, 10}, Case{K::Private, 90, 11},
                          Case{K::Private, 53, 12}, Case{K::Private, 0, 13}, Case{K::Private, 9, 20},
                          Case{K::Private, 30, 36}, Case{K::Private, 33, 37}, Case{K::Private, 36, 40},
                          Case{K::Private, 39, 41}, Case{K::Private, 50, 52}, Case{K::Private, 52, 53},
                          Case{K::Private, 56, 56}, Case{K::Private, 62, 61}, Case{K::Private, 67, 65},
                          Case{K::Private, 75, 69}, Case{K::Private, 77, 71}, Case{K::Private, 88, 75},
                          Case{K::Private, 97, 77}, Case{K::Private, 110, 80}, Case{K::Private, 7, -1},
                          Case{K::Private, 16, -1}, Case{K::Private, 51, -1}, Case{K::Private, 57, -1},
                          Case{K::Private, 76, -1}, Case{K::Private, 111, -1}})
        EXPECT_EQ(PropertyRecordIndex(c.kind, c.id), c.record) << c.id;
}

using StandardPropertyTest = PropertyTest;

// Finds a set by its GUID because its index depends on the camera: the proc amp set, when present,
// comes first and shifts the others. The result points into the header's own array and is null
// when the set is missing.
const KSPROPERTY_SET* FindSet(const HW_STREAM_HEADER& h, const GUID& g) {
    for (uint32_t i = 0; i < h.NumDevPropArrayEntries; ++i)
        if (*h.DevicePropertiesArray[i].Set == g) return &h.DevicePropertiesArray[i];
    return nullptr;
}

TEST_F(StandardPropertyTest, WithoutProcAmpRecordsFourSetsAndWithThemFive) {
    Start(kBase);
    const HW_STREAM_HEADER* h = &adapter->Descriptor()->StreamHeader;
    ASSERT_EQ(h->NumDevPropArrayEntries, 4u);
    EXPECT_EQ(*h->DevicePropertiesArray[0].Set, PROPSETID_VIDCAP_CAMERACONTROL);
    EXPECT_EQ(*h->DevicePropertiesArray[1].Set, kRecordPropertySet);
    EXPECT_EQ(*h->DevicePropertiesArray[2].Set, PROPSETID_VIDCAP_VIDEOCONTROL);
    EXPECT_EQ(*h->DevicePropertiesArray[3].Set, kAccessPropertySet);
    // Camera control: only exposure without records; no iris.
    ASSERT_EQ(h->DevicePropertiesArray[0].PropertiesCount, 1u);
    // Exposure is offered even though this camera has no record 10 in its description.
    EXPECT_EQ(h->DevicePropertiesArray[0].PropertyItem[0].PropertyId, KSPROPERTY_CAMERACONTROL_EXPOSURE);
    EXPECT_EQ(h->DevicePropertiesArray[3].PropertiesCount, 10u);
    // Asking for a set that was not built is answered as not found.
    EXPECT_EQ(GetStandard(PROPSETID_VIDCAP_VIDEOPROCAMP, 0).status, STATUS_NOT_FOUND);
    CloseAll();

    // Records 0 and 15 feed proc amp ids 0 and 9, and 6 and 11 feed pan and iris. Record 12
    // belongs to focus and is there to show that focus still gets no item.
    Start(std::string(kBase) + RecordLines(0, 0x80000000, 0, -65536, 65536) +
          RecordLines(15, 0xC0000000, 4096, 4096, 8192) + RecordLines(6, 0x80000000, 3, -10, 10) +
          RecordLines(11, 0x80000000, 5, 1, 9) + RecordLines(12, 0x80000000, 5, 1, 9));
    // Fetched again because the earlier pointer belonged to the camera that was just closed.
    h = &adapter->Descriptor()->StreamHeader;
    ASSERT_EQ(h->NumDevPropArrayEntries, 5u);
    const KSPROPERTY_SET& procAmp = h->DevicePropertiesArray[0];
    ASSERT_EQ(*procAmp.Set, PROPSETID_VIDCAP_VIDEOPROCAMP);
    ASSERT_EQ(procAmp.PropertiesCount, 2u);
    EXPECT_EQ(procAmp.PropertyItem[0].PropertyId, 0u);
    EXPECT_EQ(procAmp.PropertyItem[1].PropertyId, 9u);
    const KSPROPERTY_ITEM& brightness = procAmp.PropertyItem[0];
    // 40 bytes are the 24-byte KSPROPERTY, three 32-bit fields and padding to a multiple of 8.
    EXPECT_EQ(brightness.MinProperty, 40u);
    EXPECT_EQ(brightness.MinData, 40u);
    ASSERT_NE(brightness.Values, nullptr);
    ASSERT_EQ(brightness.Values->MembersListCount, 2u);
    // The first members list holds the stepping range, the second the default. The range is in
    // client units, so the record's -65536 to 65536 shows as -10000 to 10000.
    auto* range = static_cast<const KSPROPERTY_STEPPING_LONG*>(brightness.Values->MembersList[0].Members);
    EXPECT_EQ(range->SignedMinimum, -10000);
    EXPECT_EQ(range->SignedMaximum, 10000);
    EXPECT_EQ(range->SteppingDelta, 1u);
    EXPECT_EQ(brightness.Values->MembersList[1].MembersHeader.Flags, KSPROPERTY_MEMBER_FLAG_DEFAULT);
    const KSPROPERTY_SET& camera = h->DevicePropertiesArray[1];
    ASSERT_EQ(camera.PropertiesCount, 3u);  // pan, exposure, iris; focus never
    EXPECT_EQ(camera.PropertyItem[0].PropertyId, KSPROPERTY_CAMERACONTROL_PAN);
    EXPECT_EQ(camera.PropertyItem[1].PropertyId, KSPROPERTY_CAMERACONTROL_EXPOSURE);
    EXPECT_EQ(camera.PropertyItem[2].PropertyId, KSPROPERTY_CAMERACONTROL_IRIS);
    auto* exposure = static_cast<const KSPROPERTY_STEPPING_LONG*>(camera.PropertyItem[1].Values->MembersList[0].Members);
    // The lower end -21 stands for an exposure of zero, as in the conversions above.
    EXPECT_EQ(exposure->SignedMinimum, -21);
    CloseAll();

    // Every camera-control record: pan, tilt, roll, zoom, exposure and iris.
    std::string every(kBase);
    // Record 10 is left out again, so five records lead to six items. Their ids run from 0 to 5
    // without a gap, which lets the loop compare id and index.
    for (uint32_t r : {6u, 7u, 8u, 9u, 11u}) every += RecordLines(r, 0x80000000, 5, 1, 9);
    Start(every);
    h = &adapter->Descriptor()->StreamHeader;
    ASSERT_EQ(h->NumDevPropArrayEntries, 4u);
    const KSPROPERTY_SET& all = h->DevicePropertiesArray[0];
    ASSERT_EQ(*all.Set, PROPSETID_VIDCAP_CAMERACONTROL);
    ASSERT_EQ(all.PropertiesCount, 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(all.PropertyItem[i].PropertyId, i);
        EXPECT_NE(all.PropertyItem[i].Values, nullptr);
    }
}

TEST_F(StandardPropertyTest, BrightnessSetsAndGetsInItsOwnUnits) {
    // The starting value is twice the record's maximum, so the read below also passes through the
    // clamp to 10000.
    Start(std::string(kBase) + RecordLines(0, 0xC0000000, 0x20000, -65536, 65536));
    PropertyAnswer got = GetStandard(PROPSETID_VIDCAP_VIDEOPROCAMP, 0);
    ASSERT_EQ(got.status, STATUS_SUCCESS);
    EXPECT_EQ(got.returned, 40u);
    // Words 0 to 5 are the KSPROPERTY, followed by value, flags and capabilities in words 6, 7 and
    // 8.
    EXPECT_EQ(int32_t(got.Word(6)), 10000);
    EXPECT_EQ(got.Word(7), KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL);
    // 3 is automatic plus manual, and automatic comes from bit 30 of the record's flags. The iris
    // test below has that bit clear and gets 2.
    EXPECT_EQ(got.Word(8), 3u);  // automatic mode offered
    rig->log.Take();
    PropertyAnswer set = SetStandard(PROPSETID_VIDCAP_VIDEOPROCAMP, 0, 20000, KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO);
    ASSERT_EQ(set.status, STATUS_SUCCESS);
    EXPECT_EQ(set.returned, 40u);
    // Flags are written before the value. Automatic becomes 0x4000 in the camera's flags, and the
    // client's 20000 is held at 65536.
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x400, 0x4000}, {0x404, 65536}}));
    got = GetStandard(PROPSETID_VIDCAP_VIDEOPROCAMP, 0);
    EXPECT_EQ(got.Word(7), KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO);
}

TEST_F(StandardPropertyTest, IrisAndFocusCarryTheirModeBitsAndIrisFollowsTheCamerasRange) {
    Start(std::string(kBase) + RecordLines(11, 0x80002488, 5, 1, 9));
    PropertyAnswer got = GetStandard(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_IRIS);
    ASSERT_EQ(got.status, STATUS_SUCCESS);
    // Manual off (bit 13) drops MANUAL; 0x400, 0x80 and 0x08 are passed on.
    EXPECT_EQ(got.Word(7), 0x488u);
    // Capabilities still say manual, although the current flags do not report it: what is offered
    // and what is active are separate.
    EXPECT_EQ(got.Word(8), 2u);
    rig->camera.SetRegister(0x400 + 16 * 11 + 8, 2);
    rig->camera.SetRegister(0x400 + 16 * 11 + 12, 40);
    // The answer is ignored. The request is made for its side effect, since reading the iris
    // copies the camera's present limits into the published range.
    GetStandard(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_IRIS);
    const KSPROPERTY_SET* camera = FindSet(adapter->Descriptor()->StreamHeader, PROPSETID_VIDCAP_CAMERACONTROL);
    // Iris is item 1 here, because exposure takes item 0 and no other camera control has a record.
    auto* range = static_cast<const KSPROPERTY_STEPPING_LONG*>(camera->PropertyItem[1].Values->MembersList[0].Members);
    EXPECT_EQ(range->SignedMinimum, 2);
    EXPECT_EQ(range->SignedMaximum, 40);
    rig->log.Take();
    // Automatic adds 0x4000 to the mode bits and gives 0x6488. With the manual flag instead, the
    // whole flags word is written as 0 and the mode bits are dropped too. Record 11 starts at
    // 0x4B0.
    ASSERT_EQ(SetStandard(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_IRIS, 7, 0x2488 | 1).status,
              STATUS_SUCCESS);
    ASSERT_EQ(SetStandard(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_IRIS, 7, 0x2488 | 2).status,
              STATUS_SUCCESS);
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{
                            {0x4B0, 0x6488}, {0x4B4, 7}, {0x4B0, 0}, {0x4B4, 7}}));
}

TEST_F(StandardPropertyTest, ExposureGoesThroughTheTimingInMicroseconds) {
    // Minimum and maximum are both 0 here, yet the values below are not held to them.
    Start(std::string(kBase) + RecordLines(10, 0x80000000, 1000, 0, 0));
    PropertyAnswer got = GetStandard(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_EXPOSURE);
    ASSERT_EQ(got.status, STATUS_SUCCESS);
    EXPECT_EQ(int32_t(got.Word(6)), -10);
    struct Case {
        int32_t log2;
        uint32_t microseconds;
    };
    // -30 is below the scale and turns into 0, 20 is held at 4096 seconds, and -3 is one eighth of
    // a second, 125,000 microseconds.
    for (const Case& c : {Case{-30, 0}, Case{20, 4'096'000'000u}, Case{-3, 125'000}}) {
        rig->log.Take();
        ASSERT_EQ(SetStandard(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_EXPOSURE, c.log2, 0).status,
                  STATUS_SUCCESS);
        EXPECT_EQ(rig->camera.Register(1188), c.microseconds) << c.log2;
    }
}

TEST_F(StandardPropertyTest, TheOlderModelsExposureRangeFollowsTheirTiming) {
    Start("product = 154\nbcd = 0x0005\nsensor = 64 x 32\ncode = 6\nreg.12 = 0x85\n");
    ASSERT_TRUE(IsOlderModel(Context()));
    const KSPROPERTY_SET* camera = FindSet(adapter->Descriptor()->StreamHeader, PROPSETID_VIDCAP_CAMERACONTROL);
    auto* range = static_cast<const KSPROPERTY_STEPPING_LONG*>(camera->PropertyItem[0].Values->MembersList[0].Members);
    // Works out the expected upper end from the present timing on every call, so it can be used
    // before and after the geometry changes.
    auto expected = [&] {
        uint32_t maximum = 0;
        EXPECT_EQ(GetExposureMaximum(Context(), false, &maximum), STATUS_SUCCESS);
        return ExposureToLog2(maximum);
    };
    EXPECT_EQ(range->SignedMaximum, expected());
    // A slower read-out (Y binning 4) lengthens the row period.
    const int32_t before = range->SignedMaximum;
    Context()->pins[0].binningY = 4;
    Context()->pins[0].height = 256;
    // The pins were changed behind the driver's back, so the range has to be refreshed by hand. It
    // is updated in place: the range pointer taken earlier sees the new maximum.
    UpdateExposureRange(Context());
    EXPECT_EQ(range->SignedMaximum, expected());
    // Guards against a change too small to move the logarithm, which would make the comparison
    // above pass without an update.
    EXPECT_NE(range->SignedMaximum, before);
    EXPECT_EQ(range->SignedMinimum, -21);
}

TEST_F(StandardPropertyTest, AFailedControlWriteStopsThereAndAnswersNoBytes) {
    Start(std::string(kBase) + RecordLines(1, 0x80000000, 4096, 0, 8192));
    rig->log.Take();
    // The next control transfer is the flags write, the first of the two for this set.
    rig->camera.StallNextControl();
    PropertyAnswer set = SetStandard(PROPSETID_VIDCAP_VIDEOPROCAMP, 1, 50, 0);
    EXPECT_FALSE(NT_SUCCESS(set.status));
    EXPECT_EQ(set.returned, 0u);
    // 0x414 is the value of record 1. It still holds 4096 instead of the 2048 that 50 percent
    // would give, so the value write was not sent after the failure.
    EXPECT_EQ(rig->camera.Register(0x414), 4096u);
}

TEST_F(StandardPropertyTest, VideoControlModeOnTheStillPinOnly) {
    Start("sensor = 64 x 32\ncode = 6\npins = 2\nreg.16 = 1\n");
    KSPROPERTY_VIDEOCONTROL_MODE_S mode{};
    // Stream 0 accepts the request and ignores it, so a client gets success without a trigger.
    mode.StreamIndex = 0;
    mode.Mode = KS_VideoControlFlag_Trigger;
    rig->log.Take();
    PropertyAnswer a = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, true, BytesOf(mode),
                               BytesOf(mode));
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_TRUE(Writes().empty());  // stream 0: nothing happens
    mode.StreamIndex = 1;
    mode.Mode = KS_VideoControlFlag_Trigger | KS_VideoControlFlag_ExternalTriggerEnable;
    a = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, true, BytesOf(mode), BytesOf(mode));
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    // Both flags together arrive as 3 in register 536. Below, a 2 there reads back as the trigger
    // alone, so bit 1 is the trigger and bit 0 the external enable.
    EXPECT_EQ(WritesTo(Writes(), 536), std::vector<uint32_t>{3});
    rig->camera.SetRegister(536, 2);
    a = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, false, BytesOf(mode), BytesOf(mode));
    ASSERT_EQ(a.status, STATUS_SUCCESS);
    // Word 7 is the mode, after the six words of KSPROPERTY and the stream index.
    EXPECT_EQ(int32_t(a.Word(7)), int32_t(KS_VideoControlFlag_Trigger));
    KSPROPERTY_VIDEOCONTROL_CAPS_S caps{};
    caps.StreamIndex = 1;
    a = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, false, BytesOf(caps), BytesOf(caps));
    ASSERT_EQ(a.status, STATUS_SUCCESS);
    // 12 is the external trigger enable flag (4) plus the trigger flag (8).
    EXPECT_EQ(a.Word(7), 12u);
    caps.StreamIndex = 0;
    a = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, false, BytesOf(caps), BytesOf(caps));
    // Here stream 0 is refused, unlike the mode request, which it takes silently.
    EXPECT_EQ(a.status, STATUS_NOT_SUPPORTED);
}

TEST_F(StandardPropertyTest, FrameRatesAreIntervalsOfTheRateTable) {
    Start(std::string(kStreamCamera) + "reg.0x104C = 2\n");
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S ask{};
    PropertyAnswer none = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, false,
                                  BytesOf(ask), {});
    ASSERT_EQ(none.status, STATUS_BUFFER_OVERFLOW);
    const VideoRates& rates = Context()->videoRates;
    ASSERT_GT(rates.count, 0u);
    // Two 32-bit words come first, then one 64-bit interval per rate.
    EXPECT_EQ(none.returned, 8 + 8 * rates.count);
    PropertyAnswer small = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, false,
                                   BytesOf(ask), std::vector<uint8_t>(none.returned - 1, 0xEE));
    // One byte short gives no partial list; the fill stays in place.
    EXPECT_EQ(small.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.data, std::vector<uint8_t>(none.returned - 1, 0xEE));
    PropertyAnswer all = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, false,
                                 BytesOf(ask), std::vector<uint8_t>(none.returned));
    ASSERT_EQ(all.status, STATUS_SUCCESS);
    EXPECT_EQ(all.Word(0), 8 * rates.count);
    EXPECT_EQ(all.Word(1), rates.count);
    // Bits of a 16-bit frame times 100 ns units per second, divided by 8192 bits, the unit of the
    // rate table. This gives 25,600,000,000, so a rate of 2560 means 10,000,000 units, one second
    // per frame. The product needs 64 bits.
    const uint64_t n = uint64_t(1280) * 1024 * 16 * 10'000'000 / 8192;
    int64_t first;
    std::memcpy(&first, all.data.data() + 8, 8);
    EXPECT_EQ(first, int64_t(n / rates.allowed[0]));
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S actual{};
    PropertyAnswer a = Request(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, false,
                               BytesOf(actual), BytesOf(actual));
    ASSERT_EQ(a.status, STATUS_SUCCESS);
    std::memcpy(&actual, a.data.data(), sizeof actual);
    EXPECT_EQ(actual.CurrentActualFrameRate, int64_t(n / rates.current));
    // The intervals are inverse to the rates, so the highest rate gives the shortest one.
    EXPECT_EQ(actual.CurrentMaxAvailableFrameRate, int64_t(n / rates.maximum));
}

TEST_F(StandardPropertyTest, FirstOpenRestoresTheSavedPropertiesRecordThirtyNineFirst) {
    UseRegistryEverywhere();
    // Record 7 arrives with flags 0, which makes it absent for the restore below.
    ASSERT_EQ(Arrive(std::string(kCamera) + RecordLines(2, 0x80000000, 1, 0, 9) + RecordLines(39, 0x80000000, 0, 0, 9) +
                     RecordLines(5, 0x80000000, 4, 0, 9) + RecordLines(7, 0, 0, 0, 0)),
              STATUS_SUCCESS);
    // One entry per record, with the flags in the low 32 bits and the value in the high 32 bits,
    // the same layout as propertyValues.
    uint64_t saved[kPropertyCount] = {};
    saved[2] = 0x80000003ull | 7ull << 32;     // another value
    saved[5] = 0x80000000ull | 4ull << 32;     // the same pair: nothing written
    saved[7] = 0x80000001ull | 9ull << 32;     // no such record: cleared
    saved[39] = 0x80000002ull | 2ull << 32;
    saved[40] = 0x00000001ull | 5ull << 32;    // bit 31 clear: left alone
    HANDLE device, settings;
    ASSERT_EQ(OpenDeviceKey(Context(), &device), STATUS_SUCCESS);
    ASSERT_EQ(CreateKeyPath(device, "Settings", &settings), STATUS_SUCCESS);
    // The values have to be stored after arrival, which supplies the context for the device key,
    // and before Open, which reads them.
    ASSERT_EQ(ZwSetValueKey(settings, "DeviceProperties", REG_BINARY, saved, sizeof saved), STATUS_SUCCESS);
    ZwClose(settings);
    ZwClose(device);
    rig->log.Take();
    ASSERT_EQ(adapter->Open(&file), STATUS_SUCCESS);
    std::vector<std::pair<uint32_t, uint32_t>> records;
    // Opening may write other registers too, so only those inside the capability table are
    // compared.
    for (auto& w : Writes())
        if (w.first >= 0x400 && w.first < 0x400 + kCapabilityTableBytes) records.push_back(w);
    // Record 39 is written ahead of record 2 although its number is higher. Record 5 is missing
    // because the camera already holds that pair, and 0x420 is the flags register of record 2.
    EXPECT_EQ(records, (std::vector<std::pair<uint32_t, uint32_t>>{
                           {0x400 + 16 * 39, 0x80000002}, {0x404 + 16 * 39, 2}, {0x420, 0x80000003}, {0x424, 7}}));
    // The saved entry of an absent record is wiped, while a restored one keeps its pair.
    EXPECT_EQ(Context()->propertyValues[7], 0u);
    EXPECT_EQ(Context()->propertyValues[2], 0x80000003ull | 7ull << 32);
}

}  // namespace
