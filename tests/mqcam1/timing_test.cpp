// The older models' row timing, clock chip and sensor programming, and the
// exposure record of every other camera.
#include <gtest/gtest.h>

#include <vector>

#include "DeviceRig.h"
#include "mqcam1/Timing.h"
#include "VideoFormats.h"

using namespace mqcam1;
using namespace kernel;
using namespace drivertest;

namespace {

// The record is both input and output: ComputeLineTiming reads the window from it and writes the
// groups and their times back. Row factor and speed stay at 1, so the tests vary height, start row
// and revision.
TimingRecord LineTiming(uint32_t height, uint32_t startRow, bool late = false) {
    TimingRecord r{};
    r.yFactor = 1;
    r.height = height;
    r.startRow = startRow;
    r.lateRevision = late;
    r.speedIndex = 1;
    ComputeLineTiming(&r);
    return r;
}

TEST(TimingTest, RowsBeforeAndAfterTheWindowAreGroupedByTheirSmallestDivisor) {
    TimingRecord r = LineTiming(1023, 0);
    EXPECT_EQ(r.tailGroups, 11u);  // 33 rows: from 5 up, 11 divides
    // 11 groups of 3 rows cover the 33 rows, at 169 per row: 507 for a group.
    EXPECT_EQ(r.tailGroupTime, 3u * 169);
    // No rows lie before the window, yet the result is one group of 111 and not zero groups.
    EXPECT_EQ(r.leadGroups, 1u);
    EXPECT_EQ(r.leadGroupTime, 111u);
    // The late revision flag changes the group time of the same window from 507 to 1790.
    EXPECT_EQ(LineTiming(1023, 0, true).tailGroupTime, 1790u);
    r = LineTiming(512, 96);
    EXPECT_EQ(r.leadGroups, 12u);
    // 12 groups of 8 rows make up the 96 leading rows: 8 x 169 = 1352.
    EXPECT_EQ(r.leadGroupTime, 8u * 169);
    // A window reaching past the sensor's last row has no trailing rows.
    r = LineTiming(1000, 96);
    // 1023 rows with 33 after them make 1056 in all. This window would end at 96 + 1000 = 1096, so
    // the remainder counts as none and gives the same single group of 111.
    EXPECT_EQ(r.tailGroups, 1u);
    EXPECT_EQ(r.tailGroupTime, 111u);
}

class OlderModelTest : public DeviceTest {
   protected:
    // Bus writes (bus, address, bytes) in wire order.
    struct BusWrite {
        uint16_t bus, address;
        std::vector<uint8_t> bytes;
    };
    // Taking the log empties it, so a second call returns just what was sent in between.
    std::vector<BusWrite> BusWrites() {
        std::vector<BusWrite> writes;
        auto records = rig->log.Take();
        // The data follows its setup as the next record, so the loop stops one record early to
        // keep i + 1 in range.
        for (size_t i = 0; i + 1 < records.size(); ++i) {
            const auto& s = records[i];
            // 0x40 is a vendor request to the device and 0x13 the request code of the buses.
            // Register writes use 0x12 and are left out.
            if (s.kind != usb::WireRecord::Kind::Setup || s.bytes[0] != 0x40 || s.bytes[1] != 0x13) continue;
            // A setup packet holds its value in bytes 2 and 3 and its index in bytes 4 and 5, low
            // byte first; here they carry address and bus.
            writes.push_back({uint16_t(s.bytes[4] | s.bytes[5] << 8), uint16_t(s.bytes[2] | s.bytes[3] << 8),
                              records[i + 1].bytes});
        }
        return writes;
    }
    // With product 154 the bcd decides: 0x0F is treated as an older model, while 0x10 in a later
    // test is not.
    static constexpr const char* kOlder =
        "product = 154\nbcd = 0x0F\nsensor = 1280 x 1024\ncode = 5\neeprom = 0xA0, 0xA2, 0xA8, 0x88\n";
};

TEST_F(OlderModelTest, TheSensorTableGoesOutInOrder) {
    ASSERT_EQ(Arrive(kOlder), STATUS_SUCCESS);
    ASSERT_TRUE(IsOlderModel(Context()));
    // Drops the traffic of the arrival, so the log holds the table alone.
    rig->log.Take();
    ASSERT_EQ(LoadSensorTable(Context()), STATUS_SUCCESS);
    ResetOldModelProperties(Context());
    // A list of pairs, not a map, because registers repeat and their order counts: 23 is written
    // with 1 and then with 0.
    std::vector<std::pair<uint16_t, uint8_t>> sensor;
    for (const auto& w : BusWrites())
        if (w.bus == 6) sensor.emplace_back(w.address, w.bytes[0]);
    ASSERT_EQ(sensor.size(), kSensorTableEntries);
    const std::vector<std::pair<uint16_t, uint8_t>> first{{23, 1}, {23, 0}, {43, 53}, {16, 4}, {235, 1}, {41, 1},
                                                          {27, 1}, {36, 1}, {38, 1},  {0, 16}, {1, 0},   {2, 47}};
    const std::vector<std::pair<uint16_t, uint8_t>> last{{643, 0}, {644, 0}, {645, 0}, {646, 0}, {24, 1}, {27, 0}};
    // The first 12 and last 6 entries are compared in full; those between are covered by the count
    // above and the register limit below.
    EXPECT_EQ(std::vector(sensor.begin(), sensor.begin() + 12), first);
    EXPECT_EQ(std::vector(sensor.end() - 6, sensor.end()), last);
    for (auto [reg, value] : sensor) EXPECT_LE(reg, 646) << "no sensor register past 646";
    EXPECT_EQ(Context()->pinExposure[0].value, 130000u);
    EXPECT_EQ(Context()->pinExposure[1].value, 0u);  // the still exposure starts at 0
    EXPECT_EQ(Context()->oldModelProperties[0], 4096u);
}

TEST_F(OlderModelTest, AnExposureOfWholePeriodsSetsTheLongestRowDelays) {
    ASSERT_EQ(Arrive(kOlder), STATUS_SUCCESS);
    // No pin is opened in this test, so the window that the timing works from is set by hand.
    Context()->pins[0].width = 1280;
    Context()->pins[0].height = 1024;
    rig->log.Take();
    ASSERT_EQ(SetExposureTiming(Context(), false, false, 0x7FFFFFFF, 0), STATUS_SUCCESS);
    std::vector<BusWrite> writes = BusWrites();
    // One write on bus 0 comes first, then six on bus 6.
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(writes[0].bus, 0);
    EXPECT_EQ(writes[0].address, 0x544);
    EXPECT_EQ(writes[0].bytes, (std::vector<uint8_t>{0x22, 0, 0, 194, 0}));
    const std::vector<std::pair<uint16_t, uint8_t>> sensor{{630, 63}, {631, 63}, {632, 63}, {633, 63}, {634, 1}, {635, 0}};
    for (size_t i = 0; i < sensor.size(); ++i) {
        EXPECT_EQ(writes[i + 1].bus, 6);
        EXPECT_EQ(writes[i + 1].address, sensor[i].first);
        EXPECT_EQ(writes[i + 1].bytes[0], sensor[i].second);
    }
}

TEST_F(OlderModelTest, ALaterDeviceOfAnOlderModelIdTimesItselfThroughItsRecord) {
    ASSERT_EQ(Arrive("product = 154\nbcd = 0x10\nsensor = 1280 x 1024\ncode = 5\n"), STATUS_SUCCESS);
    EXPECT_FALSE(IsOlderModel(Context()));
    rig->log.Take();
    ASSERT_EQ(SetExposureTiming(Context(), false, true, 5000, 0x80000000), STATUS_SUCCESS);
    auto setups = usbtest::Setups(rig->log.Take());
    // Both words travel in a single 8-byte write, where the older model needs seven bus writes.
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0], "40120000a0040800");  // register 1184, 8 bytes
    // The order is the reverse of the arguments: the last one lands in register 1184 and the
    // exposure of 5000 in 1188.
    EXPECT_EQ(rig->camera.Register(1184), 0x80000000u);
    EXPECT_EQ(rig->camera.Register(1188), 5000u);
}

TEST_F(OlderModelTest, TheStillPinBinsFourRowsOnlyInItsRowMode) {
    ASSERT_EQ(Arrive(kOlder), STATUS_SUCCESS);
    PinGeometry& still = Context()->pins[1];
    still.binningX = 1;
    still.binningY = 4;
    // The second argument chooses the pin: true checks pins[1], false checks pins[0] further down.
    EXPECT_EQ(CheckOldModelFormat(Context(), true, 1024), STATUS_UNSUCCESSFUL);
    // The low byte is still 4; the added bit 0x100 is what lets four-row binning pass.
    still.binningY = 0x104;
    EXPECT_EQ(CheckOldModelFormat(Context(), true, 1024), STATUS_SUCCESS);
    // The row mode does not admit just any height: 1024 passes and 1000 does not.
    EXPECT_EQ(CheckOldModelFormat(Context(), true, 1000), STATUS_UNSUCCESSFUL);
    still.binningY = 5;
    EXPECT_EQ(CheckOldModelFormat(Context(), true, 1040), STATUS_UNSUCCESSFUL);
    Context()->pins[0].binningY = 2;
    // The height that fits depends on pin and binning: 1040 passes here with a binning of 2, and
    // 1024, which the still pin took, fails.
    EXPECT_EQ(CheckOldModelFormat(Context(), false, 1040), STATUS_SUCCESS);
    EXPECT_EQ(CheckOldModelFormat(Context(), false, 1024), STATUS_UNSUCCESSFUL);
}

}  // namespace
