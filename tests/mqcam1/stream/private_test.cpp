// The two private property sets through the stream class: which record-set
// items a camera gets, the record layout and its saved words, the ids with
// their own meaning, and the access set's bus, page, statistics, record and
// block requests with their size rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "mqcam1/Timing.h"
#include "mqcam1/stream/PropertyRig.h"

using namespace mqcam1;
using namespace streamclass;
using namespace kernel;
using namespace drivertest;

namespace {

// Sends get and set requests for the record set and the access set to a simulated camera and
// checks status, returned byte count and answer bytes. A test starts the camera from text lines,
// then compares the answers with camera registers, logged writes or the device context. Answer
// buffers start out filled with 0xEE, which shows which bytes the driver left alone. Where writes
// are compared, the log is emptied with Take first, so that only the traffic of the request under
// test remains.
constexpr const char* kBase = "sensor = 64 x 32\ncode = 6\n";

using PrivatePropertyTest = PropertyTest;

// Collects the ids in descriptor order, so comparing the result with a fixed list also checks the
// order in which the items are published. wantSet chooses whether settable or readable items are
// gathered; an item supporting both shows up in either list.
std::vector<uint32_t> ItemIds(const HW_STREAM_HEADER& h, const GUID& set, bool wantSet) {
    std::vector<uint32_t> ids;
    for (uint32_t s = 0; s < h.NumDevPropArrayEntries; ++s) {
        if (!(*h.DevicePropertiesArray[s].Set == set)) continue;
        for (uint32_t i = 0; i < h.DevicePropertiesArray[s].PropertiesCount; ++i) {
            const KSPROPERTY_ITEM& item = h.DevicePropertiesArray[s].PropertyItem[i];
            if (wantSet ? item.SetSupported : item.GetSupported) ids.push_back(item.PropertyId);
        }
    }
    return ids;
}

TEST_F(PrivatePropertyTest, TheRecordSetListsWhatTheCameraHas) {
    Start(kBase);
    const std::vector<uint32_t> bare = ItemIds(adapter->Descriptor()->StreamHeader, kRecordPropertySet, false);
    // The simulated camera has the 8-bit lookup table and an event pipe.
    EXPECT_EQ(bare, (std::vector<uint32_t>{31, 7, 9, 17, 89, 100, 20, 57, 18, 91, 40, 32, 38}));
    // The two lists differ on purpose: 16 and 69 can be set but not read, while 17, 89, 100, 20,
    // 57 and 91 can be read but not set on this camera.
    EXPECT_EQ(ItemIds(adapter->Descriptor()->StreamHeader, kRecordPropertySet, true),
              (std::vector<uint32_t>{31, 7, 9, 16, 18, 40, 32, 38, 69}));
    CloseAll();
    // Two pins, records 13 (id 0) and 21 (id 10), lookup tables 0 and 2,
    // tap registers, features 2 and 10.
    Start(std::string(kBase) + "pins = 2\nreg.0x4FF8 = 5\nreg.640 = 0x404\nreg.0x1014 = 0x08000000\n" +
          RecordLines(13, 0x80000000, 1, 0, 9) + RecordLines(21, 0x80000000, 1, 0, 9) +
          RecordLines(42, 0x80000000, 1, 0, 9));
    const std::vector<uint32_t> full = ItemIds(adapter->Descriptor()->StreamHeader, kRecordPropertySet, false);
    // Compared with the bare camera, the readable ids 0, 8, 10, 19, 92, 68, 51 and 111 are new,
    // and they appear in between the old ones rather than at the end.
    EXPECT_EQ(full, (std::vector<uint32_t>{31, 0, 7, 8, 9, 10, 17, 89, 100, 20, 57, 18, 19, 91, 92, 40, 32, 68, 38,
                                           51, 111}));
    const std::vector<uint32_t> sets = ItemIds(adapter->Descriptor()->StreamHeader, kRecordPropertySet, true);
    // Id 91 was read-only on the bare camera and becomes settable here.
    EXPECT_NE(std::find(sets.begin(), sets.end(), 91u), sets.end());
    // Id 37 is settable only: it is missing from the readable list above.
    EXPECT_NE(std::find(sets.begin(), sets.end(), 37u), sets.end());
}

TEST_F(PrivatePropertyTest, ARecordGetCarriesTheDefaultsOnlyInTwentyFourBytes) {
    // The arguments after the record number are flags, value, minimum and maximum, so this record
    // starts with value 3 in the range 1 to 9.
    Start(std::string(kBase) + RecordLines(13, 0x80000005, 3, 1, 9));
    // Record r lies at 0x400 + 16 * r with flags at +0, value at +4, minimum at +8 and maximum at
    // +12. For record 13 the value register is 0x4D4.
    rig->camera.SetRegister(0x400 + 16 * 13 + 4, 7);  // changed since arrival
    PropertyAnswer full = GetRecordId(0, 24);
    ASSERT_EQ(full.status, STATUS_SUCCESS);
    EXPECT_EQ(full.returned, 24u);
    // The first four words are read from the camera now, hence the 7. The last two are the flags
    // and value found at arrival, hence the 3.
    EXPECT_EQ(full.data, Bytes({0x80000005, 7, 1, 9, 0x80000005, 3}));
    PropertyAnswer plain = GetRecordId(0, 16);
    ASSERT_EQ(plain.status, STATUS_SUCCESS);
    EXPECT_EQ(plain.returned, 16u);
    EXPECT_EQ(plain.data, Bytes({0x80000005, 7, 1, 9}));
    // The two default words need an output of exactly 24 bytes. A larger buffer gets the plain
    // 16-byte record, and word 4 keeps its fill.
    PropertyAnswer longer = GetRecordId(0, 28);
    EXPECT_EQ(longer.returned, 16u);
    EXPECT_EQ(longer.Word(4), 0xEEEEEEEEu);
    // A short output is filled with whole words: 10 bytes hold two of them, so 8 are returned and
    // byte 8 stays untouched.
    PropertyAnswer two = GetRecordId(0, 10);
    EXPECT_EQ(two.returned, 8u);
    EXPECT_EQ(two.data[8], 0xEE);
    // Less than one word cannot hold even the flags, so this is an error and not a shortened
    // answer.
    EXPECT_EQ(GetRecordId(0, 3).status, STATUS_BUFFER_TOO_SMALL);
    rig->camera.SetRegister(0x400 + 16 * 13, 0x80080005);  // not readable now
    // The refusal follows the flags in the camera, not those kept from arrival, because bit 19 was
    // set only after the start.
    EXPECT_EQ(GetRecordId(0, 16).status, STATUS_NOT_SUPPORTED);
}

TEST_F(PrivatePropertyTest, SettingIdFourChangesTheSavedModeOfIdsThreeToSix) {
    // Set up before the start, since the context's useRegistry, asserted below, has to be on for
    // this test.
    UseRegistryEverywhere();
    std::string records;
    // Ids 3 to 6 use records 16 to 19. Giving record r the value r makes it visible below whose
    // saved value was changed.
    for (uint32_t r = 16; r <= 19; ++r) records += RecordLines(r, 0x80010000 + r, int32_t(r), 0, 100);
    Start(std::string(kCamera) + records);
    ASSERT_TRUE(Context()->useRegistry);
    rig->log.Take();
    PropertyAnswer set = SetRecordId(4, {0xFFFF4321, 55});
    ASSERT_EQ(set.status, STATUS_SUCCESS);
    EXPECT_EQ(set.returned, 8u);
    // The camera receives the two words exactly as sent, and only in record 17, which belongs to
    // id 4.
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x400 + 16 * 17, 0xFFFF4321}, {0x404 + 16 * 17, 55}}));
    for (uint32_t r = 16; r <= 19; ++r) {
        const uint64_t saved = Context()->propertyValues[r];
        // The saved flags combine the record's own upper half, 0x8001, with the lower half sent,
        // 0x4321. This happens for all four records although just one was written to the camera.
        EXPECT_EQ(uint32_t(saved), 0x80014321u) << r;
        // The upper 32 bits hold the value. Only record 17 takes the 55; its neighbours keep their
        // own values.
        EXPECT_EQ(uint32_t(saved >> 32), r == 17 ? 55u : r) << r;
    }
    // A set needs both flags and value, so a single word is refused.
    EXPECT_EQ(SetRecordId(4, {1}).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(PrivatePropertyTest, BinningFollowsTheCamerasLimits) {
    // The low part of caps is the largest factor, 4 here. With bit 31 set, 2x2 passes but 3x1 does
    // not, although 3 is below 4. With it clear 3x1 passes, while 5 is above the limit and 0 is
    // refused.
    struct Case {
        uint32_t caps;
        uint16_t x, y;
        NTSTATUS status;
    };
    for (const Case& c : {Case{0x80000004, 3, 1, STATUS_INVALID_PARAMETER}, Case{0x80000004, 2, 2, STATUS_SUCCESS},
                          Case{0x00000004, 3, 1, STATUS_SUCCESS}, Case{0x00000004, 5, 1, STATUS_INVALID_PARAMETER},
                          Case{0x00000004, 0, 1, STATUS_INVALID_PARAMETER}}) {
        Start(std::string(kBase) + "reg.0x101C = " + std::to_string(c.caps) + "\n");
        // X goes into the low half and Y into the high half: 3x1 becomes 0x00010003. The pair
        // travels as the value word, after a flags word of 0.
        const uint32_t pair = uint32_t(c.x) | uint32_t(c.y) << 16;
        PropertyAnswer a = SetRecordId(recordid::kVideoBinning, {0, pair});
        EXPECT_EQ(a.status, c.status) << c.caps << " " << c.x << "x" << c.y;
        const PinGeometry& g = Context()->pins[0];
        // An accepted pair is checked in the pin's saved binning fields.
        if (c.status == STATUS_SUCCESS) EXPECT_EQ(std::make_pair(g.savedBinningX, g.savedBinningY),
                                                  std::make_pair(uint32_t(c.x), uint32_t(c.y)));
        else EXPECT_EQ(a.returned, 0u);
        CloseAll();
    }
    Start(std::string(kBase) + "reg.0x101C = 0x80000004\nreg.0x1020 = 11\nreg.0x1024 = 12\n");
    // The size query answers 8 bytes, although a 16-byte output below also receives the two words
    // of registers 0x1020 and 0x1024.
    EXPECT_EQ(GetRecordId(recordid::kVideoBinning, 0).returned, 8u);
    PropertyAnswer wide = GetRecordId(recordid::kVideoBinning, 16);
    ASSERT_EQ(wide.status, STATUS_SUCCESS);
    EXPECT_EQ(wide.data, Bytes({0x80000004, 0x00010001, 11, 12}));
}

TEST_F(PrivatePropertyTest, CameraResetOnlyWithNoStreamOpen) {
    Start(kStreamCamera);
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    rig->log.Take();
    PropertyAnswer refused = SetRecordId(recordid::kRestart, {0});
    EXPECT_EQ(refused.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(refused.returned, 0u);
    // The refusal must come before the camera is touched, since a reset would disturb the open
    // stream.
    EXPECT_TRUE(Writes().empty());
    ASSERT_EQ(adapter->ClosePin(pins[0]), STATUS_SUCCESS);
    pins[0] = nullptr;
    // Drops the writes caused by closing the pin, so that the next check sees those of the reset
    // alone.
    rig->log.Take();
    PropertyAnswer reset = SetRecordId(recordid::kRestart, {0});
    ASSERT_EQ(reset.status, STATUS_SUCCESS);
    EXPECT_EQ(WritesTo(Writes(), 0), std::vector<uint32_t>{0xFFFFFFFF});
    // The reset also clears driver state: the pin has no current range any more and its exposure
    // reads 130000 microseconds.
    EXPECT_EQ(Context()->currentRanges[0], nullptr);
    EXPECT_EQ(Context()->pinExposure[0].value, 130000u);
    // The first word selects the action. 0 resets the camera, while 1 and 2 are refused in this
    // state.
    EXPECT_EQ(SetRecordId(recordid::kRestart, {1, 0}).status, STATUS_NOT_SUPPORTED);  // not streaming
    EXPECT_EQ(SetRecordId(recordid::kRestart, {2}).status, STATUS_NOT_SUPPORTED);
}

TEST_F(PrivatePropertyTest, StatisticsInFortyBytesReportThirtyTwo) {
    Start(kStreamCamera);
    AccessStatisticsProperty p{};
    p.streamIndex = 0;
    // The lambda captures p by reference, so the later change of streamIndex takes effect in the
    // calls after it.
    auto get = [&](uint32_t size) { return Get(kAccessPropertySet, accessid::kStatistics, size, BytesOf(p)); };
    PropertyAnswer closed = get(48);
    ASSERT_EQ(closed.status, STATUS_SUCCESS);
    // With the pin closed the request still succeeds. It zeroes the whole output but reports no
    // bytes, which tells a closed stream from an open one with zero counters.
    EXPECT_EQ(closed.returned, 0u);
    EXPECT_EQ(closed.data, std::vector<uint8_t>(48, 0));
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    // The counters are set directly in the stream to distinct values, so each word of the answer
    // can be traced to its source.
    Stream(0)->framesDelivered = 7;
    Stream(0)->shortTransfers = 2;
    Stream(0)->outOfOrder = 5;
    PropertyAnswer forty = get(40);
    ASSERT_EQ(forty.status, STATUS_SUCCESS);
    // There are two layouts, of 32 and 48 bytes. An output of 40 cannot hold the long one and gets
    // the short one.
    EXPECT_EQ(forty.returned, 32u);
    EXPECT_EQ(forty.Word(1), 7u);
    EXPECT_EQ(forty.Word(4), 2u);
    EXPECT_EQ(forty.Word(8), 0u);  // zeroed to the output size
    EXPECT_EQ(forty.Word(9), 0u);
    PropertyAnswer wide = get(48);
    EXPECT_EQ(wide.returned, 48u);
    // Word 4 means different things in the two layouts: short transfers (2) in the short one,
    // out-of-order count (5) in the long one. A reader must go by the returned size.
    EXPECT_EQ(wide.Word(4), 5u);
    PropertyAnswer none = get(0);
    EXPECT_EQ(none.status, STATUS_BUFFER_OVERFLOW);
    // The size query names the long layout, while 32 bytes is the smallest output accepted; 31
    // fails.
    EXPECT_EQ(none.returned, 48u);
    EXPECT_EQ(get(31).status, STATUS_BUFFER_TOO_SMALL);
    p.streamIndex = 1;  // one pin
    EXPECT_EQ(get(48).status, STATUS_INVALID_PARAMETER);
}

TEST_F(PrivatePropertyTest, CameraMemoryIsBusyWhileAStreamIsOpen) {
    Start(std::string(kStreamCamera) + "reg.640 = 4\n");
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    CameraMemoryProperty p{};
    p.operation = 1;
    p.address = 0;
    p.length = 16;
    EXPECT_EQ(Get(kRecordPropertySet, recordid::kCameraMemory, 16, BytesOf(p)).status, STATUS_DEVICE_BUSY);
    // A write is eight header words, with operation, address and length first, followed by the
    // data. Here that makes 32 + 4 = 36 bytes, so the size is right and the open stream is the
    // sole reason for the refusal.
    std::vector<uint32_t> write{1, 0, 4, 0, 0, 0, 0, 0, 0xAABBCCDD};
    EXPECT_EQ(SetRecordId(recordid::kCameraMemory, write).status, STATUS_DEVICE_BUSY);
    ASSERT_EQ(pins[0]->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(adapter->ClosePin(pins[0]), STATUS_SUCCESS);
    pins[0] = nullptr;
    // An output shorter than the length asked for is an invalid parameter here, not a buffer that
    // is too small.
    EXPECT_EQ(Get(kRecordPropertySet, recordid::kCameraMemory, 15, BytesOf(p)).status, STATUS_INVALID_PARAMETER);
    PropertyAnswer read = Get(kRecordPropertySet, recordid::kCameraMemory, 16, BytesOf(p));
    EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.returned, 16u);
    // The extra word makes 40 bytes where the header's length of 4 calls for 36. Surplus data is
    // refused, not ignored.
    write.push_back(0);  // 32 + length bytes exactly
    EXPECT_EQ(SetRecordId(recordid::kCameraMemory, write).status, STATUS_INVALID_PARAMETER);
}

TEST_F(PrivatePropertyTest, FixedAnswersRefuseShortOutputsAndWriteNothing) {
    Start(std::string(kBase) + "reg.0x4FF8 = 2\nreg.640 = 8\n");
    AccessPageProperty page{};
    page.page = 3;
    struct Case {
        const GUID* set;
        uint32_t id;
        std::vector<uint8_t> property;
        uint32_t needed;
    };
    // The property bytes go with the request and stay empty for ids that need no further input;
    // needed is the full answer size in bytes.
    const std::vector<Case> cases{
        {&kAccessPropertySet, accessid::kPage, BytesOf(page), 260},
        {&kRecordPropertySet, recordid::kIdentity, {}, 16},
        {&kRecordPropertySet, recordid::kUsbStatus, {}, 16},
        {&kRecordPropertySet, recordid::kSensorBits, {}, 16},
        {&kRecordPropertySet, recordid::kTriggerBlock, {}, 20},
        {&kRecordPropertySet, recordid::kLutBank, {}, 16},
        {&kRecordPropertySet, recordid::kVideoStart, {}, 8},
        {&kRecordPropertySet, recordid::kBusInfo, {}, 8},
    };
    for (const Case& c : cases) {
        PropertyAnswer none = Get(*c.set, c.id, 0, c.property);
        EXPECT_EQ(none.status, STATUS_BUFFER_OVERFLOW) << c.id;
        EXPECT_EQ(none.returned, c.needed) << c.id;
        // One byte short must leave the buffer as it was. Unlike record gets, these answers are
        // never cut down to the words that fit.
        PropertyAnswer small = Get(*c.set, c.id, c.needed - 1, c.property);
        EXPECT_EQ(small.status, STATUS_BUFFER_TOO_SMALL) << c.id;
        EXPECT_EQ(small.returned, 0u) << c.id;
        EXPECT_EQ(small.data, std::vector<uint8_t>(c.needed - 1, 0xEE)) << c.id;
        PropertyAnswer whole = Get(*c.set, c.id, c.needed, c.property);
        EXPECT_EQ(whole.status, STATUS_SUCCESS) << c.id;
        EXPECT_EQ(whole.returned, c.needed) << c.id;
    }
    PropertyAnswer p = Get(kAccessPropertySet, accessid::kPage, 260, BytesOf(page));
    // The simulated page follows a pattern of page * 31 + i, cut to a byte: page 3 starts at 93
    // and wraps to 0 at i = 163.
    for (uint32_t i = 0; i < 260; ++i) ASSERT_EQ(p.data[i], uint8_t(3 * 31 + i)) << i;
}

TEST_F(PrivatePropertyTest, IdentityAndBusDescribeTheCamera) {
    Start(std::string(kCamera) + "reg.12 = 0x85\nreg.416 = 12\n");
    PropertyAnswer id = GetRecordId(recordid::kIdentity, 16);
    ASSERT_EQ(id.status, STATUS_SUCCESS);
    EXPECT_EQ(id.data, Bytes({0x9A, 12345, 0x85, 0x050216DF}));
    PropertyAnswer bits = GetRecordId(recordid::kSensorBits, 16);
    ASSERT_EQ(bits.status, STATUS_SUCCESS);
    // Word 2 carries register 416, set to 12 in the start text.
    EXPECT_EQ(bits.Word(2), 12u);
    EXPECT_EQ(bits.Word(0), 0xEEEEEEEEu);  // the driver writes no other word
    PropertyAnswer bus = GetRecordId(recordid::kBusInfo, 16);
    ASSERT_EQ(bus.status, STATUS_SUCCESS);
    EXPECT_EQ(bus.data, Bytes({1, 2, 2, 0}));  // register 4 set: kind 2; USB 2.0; one pin, no registry
    // Register 4 is read again for each request, so clearing it changes word 1 from 2 to 1 without
    // a restart.
    rig->camera.SetRegister(4, 0);
    EXPECT_EQ(GetRecordId(recordid::kBusInfo, 8).data, Bytes({1, 1}));
}

TEST_F(PrivatePropertyTest, TheBusWindowReadsAndWritesTheEeprom) {
    Start(kBase);
    // Set the chip's address pointer, then read 16 bytes from it.
    const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    rig->camera.WriteEeprom(0xA8, 0x40, bytes);
    AccessBusProperty p{};
    p.index = 0;
    // The high byte is the transfer length and the low byte the 7-bit chip address. 0x54 shifted
    // left by one is the 0xA8 used to fill the EEPROM above.
    p.value = uint16_t(2 << 8 | 0x54);
    p.length = 2;
    // The two data bytes are the address 0x0040, high byte first. This write has to precede the
    // read, which carries no address of its own.
    ASSERT_EQ(Set(kAccessPropertySet, accessid::kBus, {0x00, 0x40}, BytesOf(p)).status, STATUS_SUCCESS);
    p.value = uint16_t(16 << 8 | 0x54);
    p.length = 16;
    PropertyAnswer read = Get(kAccessPropertySet, accessid::kBus, 16, BytesOf(p));
    ASSERT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(read.returned, 16u);
    EXPECT_EQ(read.data, bytes);
    PropertyAnswer none = Get(kAccessPropertySet, accessid::kBus, 0, BytesOf(p));
    EXPECT_EQ(none.status, STATUS_BUFFER_OVERFLOW);
    // The size query returns the length from the request, as the answer has no fixed size.
    EXPECT_EQ(none.returned, 16u);
    EXPECT_EQ(Get(kAccessPropertySet, accessid::kBus, 15, BytesOf(p)).status, STATUS_BUFFER_TOO_SMALL);
    // The camera delivers 10 of the 16 bytes. A short reply fails the request instead of returning
    // what came.
    rig->camera.ShortenNextReply(10);
    EXPECT_EQ(Get(kAccessPropertySet, accessid::kBus, 16, BytesOf(p)).status, STATUS_INVALID_PARAMETER);
    p.length = 4;
    // The request announces 4 bytes but brings 2.
    EXPECT_EQ(Set(kAccessPropertySet, accessid::kBus, {1, 2}, BytesOf(p)).status, STATUS_BUFFER_TOO_SMALL);
}

TEST_F(PrivatePropertyTest, ClientBlobsAndDescriptorsNeedRoomForAllOfThem) {
    Start(kBase);
    AccessBlobProperty key{};
    for (uint8_t i = 0; i < 16; ++i) key.key[i] = uint8_t(i * 3);
    // A key that was never stored is reported as not found, before the output size matters.
    EXPECT_EQ(Get(kAccessPropertySet, accessid::kClientBlob, 8, BytesOf(key)).status, STATUS_NOT_FOUND);
    const std::vector<uint8_t> blob(40, 0x5A);
    ASSERT_EQ(Set(kAccessPropertySet, accessid::kClientBlob, blob, BytesOf(key)).status, STATUS_SUCCESS);
    PropertyAnswer none = Get(kAccessPropertySet, accessid::kClientBlob, 0, BytesOf(key));
    EXPECT_EQ(none.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(none.returned, 40u);
    PropertyAnswer small = Get(kAccessPropertySet, accessid::kClientBlob, 39, BytesOf(key));
    EXPECT_EQ(small.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.data, std::vector<uint8_t>(39, 0xEE));
    PropertyAnswer whole = Get(kAccessPropertySet, accessid::kClientBlob, 64, BytesOf(key));
    // A larger output is fine; the returned count gives the stored size of 40, not the 64 offered.
    EXPECT_EQ(whole.returned, 40u);
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), whole.data.begin()));

    AccessDescriptorProperty d{};
    d.operation = 2;
    d.type = 1;  // the device descriptor
    PropertyAnswer device = Get(kAccessPropertySet, accessid::kDescriptor, 64, BytesOf(d));
    ASSERT_EQ(device.status, STATUS_SUCCESS);
    EXPECT_EQ(device.returned, 18u);
    // The first byte of a USB descriptor is its own length, 18 for a device descriptor.
    EXPECT_EQ(device.data[0], 18);
    PropertyAnswer cut = Get(kAccessPropertySet, accessid::kDescriptor, 10, BytesOf(d));
    // The descriptor is not cut to fit: 10 bytes are too few for 18, and the output stays
    // untouched.
    EXPECT_EQ(cut.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(cut.data, std::vector<uint8_t>(10, 0xEE));
    d.operation = 1;
    EXPECT_EQ(Get(kAccessPropertySet, accessid::kDescriptor, 64, BytesOf(d)).status, STATUS_NOT_SUPPORTED);
}

TEST_F(PrivatePropertyTest, RecordsReloadOnlyWithNoStreamOpen) {
    Start(kStreamCamera);
    ASSERT_EQ(OpenPin(0, 1280, 1024), STATUS_SUCCESS);
    AccessTagProperty tag{};
    EXPECT_EQ(Set(kAccessPropertySet, accessid::kCameraRecord, {}, BytesOf(tag)).status, STATUS_DEVICE_BUSY);
    ASSERT_EQ(adapter->ClosePin(pins[0]), STATUS_SUCCESS);
    pins[0] = nullptr;
    // Only the busy answer is ruled out here; whatever else the reload returns is left open.
    EXPECT_NE(Set(kAccessPropertySet, accessid::kCameraRecord, {}, BytesOf(tag)).status, STATUS_DEVICE_BUSY);
    tag.tag = 1;
    // With the stream closed, a tag other than 0 is still refused, so this status comes from the
    // tag.
    EXPECT_EQ(Set(kAccessPropertySet, accessid::kCameraRecord, {}, BytesOf(tag)).status, STATUS_INVALID_PARAMETER);
}

TEST_F(PrivatePropertyTest, LookupTablesUploadAndAreKept) {
    Start(std::string(kBase) + "reg.0x4FF8 = 7\n");
    std::vector<uint8_t> table(300);
    // The bytes count down from 255 and wrap after 256 entries, so entry 256 is 255 again.
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(255 - i);
    ASSERT_EQ(Set(kRecordPropertySet, recordid::kLut8, table).status, STATUS_SUCCESS);
    // Registers take the table in little-endian order: bytes 255, 254, 253, 252 become 0xFCFDFEFF.
    EXPECT_EQ(rig->camera.Register(0x5000), uint32_t(255 | 254 << 8 | 253 << 16 | 252u << 24));
    PropertyAnswer none = GetRecordId(recordid::kLut8, 0);
    EXPECT_EQ(none.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(none.returned, 300u);
    // The kept table is returned whole or not at all, and its size is that of the upload, 300
    // bytes.
    EXPECT_EQ(GetRecordId(recordid::kLut8, 299).status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(GetRecordId(recordid::kLut8, 300).data, table);
    // A table with a header: the header is kept, the rest uploaded.
    std::vector<uint8_t> headed{0xFC, 2, 0, 0, 0xA1, 0xA2, 9, 8, 7, 6};
    ASSERT_EQ(Set(kRecordPropertySet, recordid::kLut16, headed).status, STATUS_SUCCESS);
    // The upload starts at byte 6 of the input, so 9, 8, 7, 6 land as 0x06070809. Reading back
    // gives just the two header bytes 0xA1 and 0xA2.
    EXPECT_EQ(rig->camera.Register(0x5000), 0x06070809u);
    EXPECT_EQ(GetRecordId(recordid::kLut16, 2).data, (std::vector<uint8_t>{0xA1, 0xA2}));
    // Bank n of the 16-byte blocks.
    LutBankProperty bank{};
    bank.bank = 2;
    ASSERT_EQ(Set(kRecordPropertySet, recordid::kLutBank, Bytes({1, 2, 3, 4}), BytesOf(bank)).status, STATUS_SUCCESS);
    // Bank 2 starts at 0x4F20, 32 bytes past bank 0, and its fourth word lies 12 bytes further on.
    EXPECT_EQ(rig->camera.Register(0x4F20 + 12), 4u);
    EXPECT_EQ(Get(kRecordPropertySet, recordid::kLutBank, 16, BytesOf(bank)).data, Bytes({1, 2, 3, 4}));
    bank.bank = 8;
    EXPECT_EQ(Get(kRecordPropertySet, recordid::kLutBank, 16, BytesOf(bank)).status, STATUS_INVALID_PARAMETER);
    // Five words exceed the 16 bytes of a bank and are refused instead of being cut.
    EXPECT_EQ(SetRecordId(recordid::kLutBank, {1, 2, 3, 4, 5}).status, STATUS_INVALID_PARAMETER);
}

TEST_F(PrivatePropertyTest, ExposureOfThePinsInMicroseconds) {
    // The value 9000 lies above the record's maximum of 5000 on purpose, to show the cap on
    // reading.
    Start(std::string(kBase) + RecordLines(10, 0x80000000, 9000, 0, 5000));
    PropertyAnswer got = GetRecordId(recordid::kVideoExposure, 16);
    ASSERT_EQ(got.status, STATUS_SUCCESS);
    EXPECT_EQ(got.data, Bytes({0x80000000, 5000, 0, 5000}));  // capped at the largest
    ASSERT_EQ(SetRecordId(recordid::kVideoExposure, {0x1234, 777}).status, STATUS_SUCCESS);
    // 1184 is 0x400 + 16 * 10, the flags of record 10, and 1188 is its value. The flags arrive
    // unchanged, and the context keeps the value as well.
    EXPECT_EQ(rig->camera.Register(1184), 0x1234u);
    EXPECT_EQ(rig->camera.Register(1188), 777u);
    EXPECT_EQ(Context()->pinExposure[0].value, 777u);
}

TEST_F(PrivatePropertyTest, OlderModelsAnswerTheirEmulatedProperties) {
    Start("product = 154\nbcd = 0x0005\nsensor = 64 x 32\ncode = 6\nreg.12 = 0x85\n" +
          RecordLines(21, 0x80000000, 1, 0, 9) + RecordLines(26, 0x80000000, 0, 0, 9));
    ASSERT_TRUE(IsOlderModel(Context()));
    ResetOldModelProperties(Context());  // as once its logic and sensor table are in
    PropertyAnswer ten = GetRecordId(10, 24);
    ASSERT_EQ(ten.status, STATUS_SUCCESS);
    // The first four words are emulated and do not match record 21, whose maximum is 9. The last
    // two are that record's flags and value from arrival.
    EXPECT_EQ(ten.data, Bytes({0x80000000, 4096, 4096, 97548, 0x80000000, 1}));
    ASSERT_EQ(SetRecordId(15, {0x12345, 77}).status, STATUS_SUCCESS);
    PropertyAnswer fifteen = GetRecordId(15, 16);
    // The answer keeps the low 16 bits of the flags sent, 0x2345, and adds bit 31. The value 77 is
    // accepted although record 26 has a maximum of 9, because the emulated maximum is 10965.
    EXPECT_EQ(fifteen.data, Bytes({0x80002345, 77, 0, 10965}));
    // The camera itself gets the flags as sent, with bit 16 still in them, while the saved copy
    // below holds the reduced form.
    EXPECT_EQ(rig->camera.Register(0x400 + 16 * 26), 0x12345u);
    EXPECT_EQ(Context()->propertyValues[26], 0x80002345ull | 77ull << 32);
}

}  // namespace
