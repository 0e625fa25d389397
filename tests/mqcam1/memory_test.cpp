// Camera memory, the camera-record area and its records, tagged blocks and
// client blobs, against the simulated camera.
#include <algorithm>

#include "mqcam1/CameraMemory.h"
#include "DeviceRig.h"
#include "mqcam1/UsbTransport.h"

using namespace kernel;
using namespace mqcam1;
using drivertest::kCamera;

namespace {

class MemoryTest : public drivertest::DeviceTest {
   protected:
    // Brings up a camera with the given memory layout in register 32 and, in register 640, the
    // 0x80 bit that says sub-blocks are in use. The log is emptied so that a test sees only the
    // traffic it causes.
    void Camera(uint32_t layout, bool subBlocks) {
        ASSERT_EQ(Arrive(std::string(kCamera) + "reg.32 = " + std::to_string(layout) + "\nreg.640 = " +
                         (subBlocks ? "0x80" : "0") + "\n"),
                  STATUS_SUCCESS);
        rig->log.Take();
    }
    size_t Count(const std::vector<std::string>& setups, const std::string& setup) {
        return size_t(std::count(setups.begin(), setups.end(), setup));
    }
    // The setup packet of a vendor read, as it appears in the log: request 0x12, index 0x14, which
    // is register 20, and a length of 4 bytes.
    static constexpr const char* kReadStatus = "c012000014000400";
};

// The range 5000 to 5099 is not aligned. With sub-blocks the erase covers the 4096-byte unit that
// starts at 4096; without them it takes the larger block that starts at 0. Each recorded pair is
// the command and its address.
TEST_F(MemoryTest, EraseWidensToTheUnitsOfTheLayout) {
    Camera(2, true);
    EXPECT_EQ(EraseCameraMemory(Context(), 5000, 100), STATUS_SUCCESS);
    EXPECT_EQ(rig->camera.Erases(), (std::vector<std::pair<uint32_t, uint32_t>>{{32, 4096}}));
    EXPECT_EQ(rig->camera.Register(20), 0u);  // left at 0
    Camera(2, false);
    EXPECT_EQ(EraseCameraMemory(Context(), 5000, 100), STATUS_SUCCESS);
    EXPECT_EQ(rig->camera.Erases(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}}));
}

TEST_F(MemoryTest, WholeRegionEraseAndItsPollBudget) {
    Camera(1, false);
    Ticks before = clock::Now();
    EXPECT_EQ(EraseCameraMemory(Context(), 0, 2 * 1024 * 1024), STATUS_SUCCESS);
    EXPECT_EQ(rig->camera.Erases(), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 0}}));
    // 120 seconds over 4800 waits is 25 ms a wait, with one more status read than there are waits.
    // The time can be compared exactly because it is the simulated clock that advances.
    EXPECT_EQ(Count(usbtest::Setups(rig->log.Take()), kReadStatus), 4801u);
    EXPECT_EQ(clock::Now() - before, Seconds(120));
    Camera(0, false);
    EXPECT_EQ(EraseCameraMemory(Context(), 0, 8 * 1024 * 1024), STATUS_SUCCESS);
    auto erases = rig->camera.Erases();
    // 8 MiB in 64 erases is 131072 bytes each, so the last one starts at 63 times 131072.
    ASSERT_EQ(erases.size(), 64u);
    EXPECT_EQ(erases[63], (std::pair<uint32_t, uint32_t>{2, 63 * 131072}));
}

TEST_F(MemoryTest, RangeEndingAtTheTotalIsAcceptedOneByteMoreRefused) {
    Camera(2, true);
    const uint64_t total = 2 * 1024 * 1024;
    EXPECT_EQ(EraseCameraMemory(Context(), total - 4096, 4096), STATUS_SUCCESS);
    rig->log.Take();
    // The first range ends exactly at 2 MiB and is allowed; this one ends a byte later. In the
    // wrapping case below, 4096 plus the length would come out as 3995, which looks well inside
    // the memory.
    EXPECT_EQ(EraseCameraMemory(Context(), total - 4096, 4097), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(EraseCameraMemory(Context(), total, 1), STATUS_INVALID_PARAMETER);
    // A length that would wrap round 64 bits is no way past the check.
    EXPECT_EQ(EraseCameraMemory(Context(), 4096, ~uint64_t(0) - 100), STATUS_INVALID_PARAMETER);
    std::vector<uint8_t> data(2);
    EXPECT_EQ(WriteCameraMemory(Context(), total - 1, data.data(), 2), STATUS_INVALID_PARAMETER);
    auto setups = usbtest::Setups(rig->log.Take());
    EXPECT_EQ(Count(setups, "4012000014000400"), 0u);  // refused before any command
    // The one erase is the accepted one from the start of the test.
    EXPECT_EQ(rig->camera.Erases().size(), 1u);
}

TEST_F(MemoryTest, EraseThatNeverCompletesFails) {
    Camera(2, true);
    // Changes the layout number after arrival. With 7 there, even an erase of a single byte is
    // answered with STATUS_INVALID_PARAMETER.
    rig->camera.SetRegister(32, 7);
    EXPECT_EQ(EraseCameraMemory(Context(), 0, 1), STATUS_INVALID_PARAMETER);
}

TEST_F(MemoryTest, ProgramAndReadBack) {
    Camera(2, true);
    std::vector<uint8_t> data(5000);
    // 13 is odd, so all 256 byte values occur before the pattern repeats, and data written to a
    // shifted address would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    EXPECT_EQ(WriteCameraMemory(Context(), 8192, data.data(), uint32_t(data.size())), STATUS_SUCCESS);
    EXPECT_EQ(rig->camera.Flash(8192, 5000), data);
    EXPECT_EQ(Context()->currentAltSetting, 0);  // put back
    std::vector<uint8_t> back(5000);
    EXPECT_EQ(ReadCameraMemory(Context(), 8192, back.data(), 5000), STATUS_SUCCESS);
    EXPECT_EQ(back, data);
    EXPECT_EQ(rig->camera.Register(20), 0u);
}

TEST_F(MemoryTest, WriteWhileAnotherAlternateSettingIsSelectedIsBusy) {
    Camera(2, true);
    Context()->currentAltSetting = 2;  // a stream runs on a setting of its own
    uint8_t data[4] = {};
    EXPECT_EQ(WriteCameraMemory(Context(), 0, data, 4), STATUS_DEVICE_BUSY);
    auto setups = usbtest::Setups(rig->log.Take());
    // Setup packets that begin with 40 are vendor requests to the camera. There must be none: a
    // busy camera may be read but not changed.
    EXPECT_EQ(std::count_if(setups.begin(), setups.end(), [](auto& s) { return s.substr(0, 2) == "40"; }), 0);
    Context()->currentAltSetting = 0;
    Context()->outPipe = -1;
    EXPECT_EQ(WriteCameraMemory(Context(), 0, data, 4), STATUS_NOT_SUPPORTED);
}

TEST_F(MemoryTest, LayoutAnswersAndSizeQueries) {
    Camera(3, false);
    uint32_t length = 0;
    MemoryRegion regions[2];
    // A size of 0 is a question: the answer is the length needed, 48 bytes for two regions of 24.
    // A size that is not 0 but too small gets a different status.
    EXPECT_EQ(GetCameraMemoryLayout(Context(), regions, 0, &length), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(length, 48u);
    EXPECT_EQ(GetCameraMemoryLayout(Context(), regions, 24, &length), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(GetCameraMemoryLayout(Context(), regions, 48, &length), STATUS_SUCCESS);
    EXPECT_EQ(regions[1].blocks, 512u);
    EXPECT_EQ(regions[1].regionEraseMs, 160000u);
    EXPECT_EQ(regions[1].subBlockSize, 0u);  // sub-blocks not in use
    EXPECT_EQ(regions[1].subBlockEraseMs, 0u);
    rig->camera.SetRegister(32, 4);
    EXPECT_EQ(GetCameraMemoryLayout(Context(), regions, 48, &length), STATUS_NOT_SUPPORTED);
}

TEST_F(MemoryTest, ChipReadsNeverCrossAPage) {
    Camera(2, true);
    uint8_t buffer[100];
    // Pages are 64 bytes. From 0x3030 there are 16 bytes to the page end, then a full page of 64,
    // then the last 20, which makes 100. The two address bytes are written only once, before the
    // first read.
    EXPECT_EQ(BusReadMemory(Context(), 0xA2, buffer, 100, 0x3030), STATUS_SUCCESS);
    EXPECT_EQ(usbtest::Setups(rig->log.Take()),
              (std::vector<std::string>{"4013510200000200", "c013511000001000", "c013514000004000",
                                        "c013511400001400"}));
}

// Builds a record as the camera stores it: the data length in two bytes, low byte first, then the
// tag, a zero and the data. Record(4, {9}) gives 1, 0, 4, 0, 9.
std::vector<uint8_t> Record(uint8_t tag, std::vector<uint8_t> data) {
    std::vector<uint8_t> r{uint8_t(data.size()), uint8_t(data.size() >> 8), tag, 0};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

TEST_F(MemoryTest, RecordsArePickedOutOfTheArea) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    std::vector<uint8_t> area;
    for (auto r : {Record(1, {1, 2, 3, 4, 5, 6}), Record(4, {9}), Record(8, {1, 2}),
                   Record(7, {0, 0, 0, 0, 0, 0, 9, 9, 0xFF, 0xFF}), Record(9, {7, 7})})
        area.insert(area.end(), r.begin(), r.end());
    // A header of four zeros ends the chain. It counts towards the area length: the records take
    // 10, 5, 6, 14 and 6 bytes, and with the end that is 45.
    area.insert(area.end(), {0, 0, 0, 0});
    rig->camera.WriteEeprom(0xA2, 0x3000, area);
    ASSERT_EQ(LoadCameraRecords(Context()), STATUS_SUCCESS);
    DeviceContext* c = Context();
    EXPECT_EQ(c->recordAreaLength, area.size());
    EXPECT_EQ(c->record1.length, 6u);
    EXPECT_EQ(c->record1.data[5], 6);
    EXPECT_EQ(c->record4.length, 1u);
    EXPECT_EQ(c->record9.length, 2u);
    EXPECT_EQ(c->record5.data, nullptr);
    EXPECT_EQ(c->record7.data, nullptr);  // (9, 9) is too wide a cluster
    EXPECT_EQ(c->record8Value, 0u);       // two bytes are no word
    uint8_t copy[8];
    uint32_t length = 0;
    EXPECT_EQ(CopyCameraRecord(c, copy, &length, 1), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(length, 6u);
    length = 3;
    EXPECT_EQ(CopyCameraRecord(c, copy, &length, 1), STATUS_BUFFER_TOO_SMALL);
    length = 8;
    EXPECT_EQ(CopyCameraRecord(c, copy, &length, 1), STATUS_SUCCESS);
    EXPECT_EQ(length, 6u);
    length = 8;
    // Copying a record that is not there succeeds with length 0, whereas FindCameraRecord below
    // reports the same absence as STATUS_NOT_FOUND.
    EXPECT_EQ(CopyCameraRecord(c, copy, &length, 5), STATUS_SUCCESS);
    EXPECT_EQ(length, 0u);
    uint8_t* data;
    EXPECT_EQ(FindCameraRecord(c, 5, &data, &length), STATUS_NOT_FOUND);
}

TEST_F(MemoryTest, AreaStartingWithTheEndIsFourBytesAndARunawayChainFails) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    rig->camera.WriteEeprom(0xA2, 0x3000, {0, 0, 0, 0});
    ASSERT_EQ(LoadCameraRecords(Context()), STATUS_SUCCESS);
    EXPECT_EQ(Context()->recordAreaLength, 4u);
    EXPECT_EQ(Context()->record1.data, nullptr);
    // Map kind 1 holds 4864 bytes: a record claiming more runs off the map.
    rig->camera.WriteEeprom(0xA2, 0x3000, {0xFF, 0xFF, 1, 0x0F});
    EXPECT_EQ(LoadCameraRecords(Context()), STATUS_UNSUCCESSFUL);
    // A failed load must not leave a half-read area behind for later lookups.
    EXPECT_EQ(Context()->recordArea, nullptr);
    // No bus 12 answer: the first chip byte decides, and the camera says "none".
    rig->camera.StallNextControl();
    EXPECT_EQ(GetRecordMapKind(Context()), 0);
}

TEST_F(MemoryTest, TaggedBlocks) {
    std::vector<uint8_t> list;
    // Appends a tag and a length of four bytes each, then the data without padding. The first
    // entry takes 11 bytes, so the second starts at an odd offset and its header cannot be read as
    // aligned words.
    auto entry = [&](uint32_t tag, std::vector<uint8_t> data) {
        uint32_t n = uint32_t(data.size());
        list.insert(list.end(), reinterpret_cast<uint8_t*>(&tag), reinterpret_cast<uint8_t*>(&tag) + 4);
        list.insert(list.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
        list.insert(list.end(), data.begin(), data.end());
    };
    entry(3, {1, 2, 3});
    entry(5, {4, 5});
    uint8_t out[8];
    uint32_t length = 8;
    EXPECT_EQ(FindTaggedBlock(out, &length, 5, uint32_t(list.size()), list.data()), STATUS_SUCCESS);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(out[1], 5);
    length = 8;
    // A missing tag in a list with entries is a success of length 0; only the empty list further
    // down gives STATUS_NOT_FOUND.
    EXPECT_EQ(FindTaggedBlock(out, &length, 9, uint32_t(list.size()), list.data()), STATUS_SUCCESS);
    EXPECT_EQ(length, 0u);
    length = 0;
    EXPECT_EQ(FindTaggedBlock(out, &length, 3, uint32_t(list.size()), list.data()), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(FindTaggedBlock(out, &length, 3, 0, list.data()), STATUS_NOT_FOUND);
    // An entry claiming more than the list holds.
    length = 8;
    // With the list cut to 20 bytes, the second entry has its header and one byte left but still
    // claims two.
    EXPECT_EQ(FindTaggedBlock(out, &length, 5, uint32_t(list.size()) - 1, list.data()), STATUS_UNSUCCESSFUL);
}

TEST_F(MemoryTest, ClientBlobs) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    DeviceContext* c = Context();
    // Each array is a client's 16-byte identity, under which its blob is stored and found again.
    uint8_t a[16] = {1}, b[16] = {2};
    EXPECT_EQ(StoreClientBlob(c, nullptr, 0, a), STATUS_SUCCESS);  // nothing stored, nothing to drop
    EXPECT_EQ(c->blobList, nullptr);
    EXPECT_EQ(StoreClientBlob(c, "abcdef", 6, a), STATUS_SUCCESS);
    EXPECT_EQ(StoreClientBlob(c, "xy", 2, b), STATUS_SUCCESS);
    ClientBlob* first = c->blobList;
    EXPECT_EQ(StoreClientBlob(c, "XYZ", 3, a), STATUS_SUCCESS);  // fits: in place
    EXPECT_EQ(c->blobList, first);
    EXPECT_EQ(first->length, 3u);
    // Ten bytes do not fit the block of the first client, so it is replaced by a new one at the
    // tail and the second client's blob moves to the front. Pointers such as first must not be
    // used after this.
    EXPECT_EQ(StoreClientBlob(c, "0123456789", 10, a), STATUS_SUCCESS);  // grows: to the tail
    EXPECT_EQ(c->blobList->data[0], 'x');
    EXPECT_EQ(c->blobList->next->length, 10u);
    // A length this close to the 32-bit limit would wrap once a header is added. It is refused
    // before the old blob is touched.
    EXPECT_EQ(StoreClientBlob(c, "z", 0xFFFFFFF0u, b), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c->blobList->length, 2u);  // kept as it was
    // Null data drops the blob of a alone; the other client's stays as the only entry.
    EXPECT_EQ(StoreClientBlob(c, nullptr, 0, a), STATUS_SUCCESS);
    ASSERT_NE(c->blobList, nullptr);
    EXPECT_EQ(c->blobList->next, nullptr);
}

TEST(ClusterListTest, Validation) {
    struct Case {
        std::vector<uint8_t> list;
        bool valid;
    };
    // Offsets come in pairs and FF FF closes a group. The size limit works on the span plus 4 in
    // each direction, at most 144 in all: 8 x 8 gives 12 x 12 and just passes, 9 x 9 gives 169. A
    // further group may follow a terminator if it ends with one of its own, as in the last row.
    const Case cases[] = {
        {{}, true},
        {{0, 0, 0, 0, 1, 0, 0xFF, 0xFF}, true},
        {{0, 0, 0, 0, 1}, false},                              // odd
        {{0, 0, 0, 0, 1, 0}, false},                           // no terminator
        {{0, 0, 0, 0, 6, 6, 0xFF, 0xFF}, false},               // both offsets 6 or more
        {{0, 0, 0, 0, 7, 0, 0, 7, 0xFF, 0xFF}, true},          // 8 x 8: 12 x 12 = 144, 64 cells
        {{0, 0, 0, 0, 8, 0, 0, 8, 0xFF, 0xFF}, false},         // 9 x 9: 13 x 13 > 144
        {{0, 0, 0, 0, 1, 1, 1, 1, 0xFF, 0xFF}, false},         // a pair twice
        {{0, 0, 0, 0, 0xFF, 0xFF, 0, 0}, false},               // fewer than 4 bytes after it
        {{0, 0, 0, 0, 0xFF, 0xFF, 1, 0, 2, 0, 0, 0, 0xFF, 0xFF}, true},
    };
    for (const Case& k : cases) EXPECT_EQ(ValidateClusterList(k.list.data(), uint32_t(k.list.size())), k.valid);
}

}  // namespace
