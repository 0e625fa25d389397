// The driver's two private device property sets, as the camera API reaches
// them: the record set (the camera's capability records plus window,
// binning, exposure, lookup-table, trigger, event and identity controls)
// and the access set (raw bus and vendor requests, descriptors, stored data
// blocks, statistics). The ids, property layouts and answer sizes here are
// the interface; they do not change.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"
#include "StreamClass.h"

namespace mqcam1 {

// {B017B3F9-570E-48EE-88BE-8A61343F098F}
constexpr streamclass::GUID kRecordPropertySet{
    0xB017B3F9, 0x570E, 0x48EE, {0x88, 0xBE, 0x8A, 0x61, 0x34, 0x3F, 0x09, 0x8F}};
// {2FC8C9E7-876E-42F0-9DEE-319842FD9EA9}
constexpr streamclass::GUID kAccessPropertySet{
    0x2FC8C9E7, 0x876E, 0x42F0, {0x9D, 0xEE, 0x31, 0x98, 0x42, 0xFD, 0x9E, 0xA9}};

// Ids of the record set with a meaning of their own; every other id with a
// capability record moves that record (`RecordData`).
namespace recordid {
constexpr uint32_t kStillExposure = 9;    // up to 16 bytes: control, µs (capped), 0, largest µs
constexpr uint32_t kVideoStart = 7;       // 8 bytes: 0, x (16 bit), y (16 bit)
constexpr uint32_t kStillStart = 8;       // as 7, still pin
constexpr uint32_t kRestart = 16;         // set: +0 1 restart stream +4, 0 camera reset
constexpr uint32_t kIdentity = 17;        // 16 bytes: model, serial, revision, driver version
constexpr uint32_t kVideoBinning = 18;    // 8/16 bytes: 0x101C, bx, by (16 bit each) [, 0x1020, 0x1024]
constexpr uint32_t kStillBinning = 19;    // as 18, still pin (first word 0)
constexpr uint32_t kBusInfo = 20;         // 8/16 bytes: triggerCaps, bus kind [, USB 2.1, flags]
constexpr uint32_t kVideoExposure = 31;   // as 9, video pin
constexpr uint32_t kLut8 = 32;            // the 8-bit lookup table
constexpr uint32_t kStillWaitRead = 37;   // set: +4 µs to wait for a queued still read (<0: no limit)
constexpr uint32_t kCameraEvents = 38;    // 8 bytes: 0, enabled mask; set: control, mask
constexpr uint32_t kCorrection = 40;      // record 42 with the enabled correction bits
constexpr uint32_t kCameraMemory = 51;    // flash read (get) / write or erase (set)
constexpr uint32_t kSensorBits = 57;      // 16 bytes: word 2 = register 416
constexpr uint32_t kLutBank = 63;         // 16 bytes of registers 0x4F00 + 16 n
constexpr uint32_t kLut16 = 68;           // lookup table 2 (optional 0xFC header)
constexpr uint32_t kVideoWaitReads = 69;  // set: as 37 for the video pin
constexpr uint32_t kTriggerBlock = 70;    // 20 bytes at register 0x4ED8
constexpr uint32_t kClearPin = 71;        // set: 4 bytes, pin index
constexpr uint32_t kChipSerial = 89;      // 16 bytes: 0, 2 bytes of the memory chip at 162
constexpr uint32_t kVideoTap = 91;        // 8/12/16 bytes: caps, word, tap, allowed taps
constexpr uint32_t kStillTap = 92;        // as 91, still pin
constexpr uint32_t kUsbStatus = 100;      // 16 bytes: GET_STATUS in word 0
constexpr uint32_t kRateControl = 111;    // 4 bytes: register 560
}  // namespace recordid

namespace accessid {
constexpr uint32_t kBus = 0;            // AccessBusProperty: vendor request 0x13
constexpr uint32_t kCameraRecord = 1;   // AccessTagProperty: a stored camera record
constexpr uint32_t kStatistics = 2;     // AccessStatisticsProperty
constexpr uint32_t kClients = 3;        // 8 bytes: clients, opens; set enters the caller
constexpr uint32_t kModelBlock = 4;     // AccessTagProperty: record kind
constexpr uint32_t kVendor = 5;         // AccessVendorProperty: any vendor request
constexpr uint32_t kClientBlob = 6;     // AccessBlobProperty
constexpr uint32_t kDescriptor = 8;     // AccessDescriptorProperty
constexpr uint32_t kMemoryLayout = 9;   // KSPROPERTY only
constexpr uint32_t kPage = 10;          // AccessPageProperty: 260 bytes of a register page
}  // namespace accessid

// The record layout: a get answers the first 4, 8, 12 or 16 bytes, the
// defaults only with exactly 24; a set takes control and value.
struct RecordData {
    uint32_t control;
    int32_t value;
    int32_t minimum;
    int32_t maximum;
    uint32_t defaultControl;
    int32_t defaultValue;
};
static_assert(sizeof(RecordData) == 24);

// Control word bits of a capability record.
constexpr uint32_t kRecordExists = 0x80000000u;
constexpr uint32_t kRecordHasAuto = 0x40000000u;
constexpr uint32_t kRecordUnreadable = 0x00080000u;
constexpr uint32_t kRecordAutoOn = 0x4000u;
constexpr uint32_t kRecordManualOff = 0x2000u;

// Properties of the access set (the fields follow the KSPROPERTY).
struct AccessBusProperty {  // ids 0
    streamclass::KSPROPERTY property;
    uint16_t index;   // the bus: 0 the I2C bus
    uint16_t value;   // on the I2C bus: byte count * 256 + 7-bit address
    uint16_t length;  // bytes to move
    uint16_t reserved;
};
static_assert(sizeof(AccessBusProperty) == 32);

struct AccessVendorProperty {  // id 5
    streamclass::KSPROPERTY property;
    uint8_t request;
    uint8_t reserved0;
    uint16_t index;
    uint16_t value;
    uint16_t length;
};
static_assert(sizeof(AccessVendorProperty) == 32);

struct AccessTagProperty {  // ids 1 and 4
    streamclass::KSPROPERTY property;
    uint32_t tag;  // the low byte for id 1
    uint32_t reserved;
};
static_assert(sizeof(AccessTagProperty) == 32);

struct AccessStatisticsProperty {  // id 2
    streamclass::KSPROPERTY property;
    uint32_t streamIndex;
    uint32_t reserved[7];
};
static_assert(sizeof(AccessStatisticsProperty) == 56);

struct AccessBlobProperty {  // id 6
    streamclass::KSPROPERTY property;
    uint8_t key[16];
};
static_assert(sizeof(AccessBlobProperty) == 40);

struct AccessDescriptorProperty {  // id 8
    streamclass::KSPROPERTY property;
    uint32_t operation;  // get: 2; set: 0 re-initialises the camera
    uint8_t index;
    uint8_t type;
    uint16_t languageId;
};
static_assert(sizeof(AccessDescriptorProperty) == 32);

struct AccessPageProperty {  // id 10
    streamclass::KSPROPERTY property;
    uint32_t page;
    uint32_t reserved;
};
static_assert(sizeof(AccessPageProperty) == 32);

// Record id 51's get property: read `length` bytes of camera memory at
// `address` (operation 1).
struct CameraMemoryProperty {
    streamclass::KSPROPERTY property;
    uint32_t operation;
    uint32_t address;
    uint32_t length;
    uint32_t reserved[5];
};
static_assert(sizeof(CameraMemoryProperty) == 56);

// Record id 63's property with a bank number.
struct LutBankProperty {
    streamclass::KSPROPERTY property;
    uint32_t bank;
};
static_assert(sizeof(LutBankProperty) == 28);

// Statistics (access id 2): 32 bytes, or 48 with the queue figures.
struct StreamStatistics {
    uint32_t streamIndex;
    uint32_t framesDelivered;
    uint32_t dropSnapshot;
    uint32_t framesDropped;
    uint32_t shortTransfers;  // out-of-order completions in the 48-byte form
    uint32_t transactionErrors;
    uint32_t babbleErrors;
    uint32_t otherErrors;
    uint32_t reserved8;
    uint32_t queuedReads;
    uint32_t transfersInFlight;
    uint32_t reserved11;
};
static_assert(sizeof(StreamStatistics) == 48);

constexpr uint32_t kDriverVersionWord = 0x050216DF;

// The record set's items (presence by the camera's records, pins, lookup
// tables, event pipe and features): their count, and the items themselves
// when `items` is given.
uint32_t BuildRecordSetItems(DeviceContext* context, streamclass::KSPROPERTY_ITEM* items);
// The access set's fixed items.
const streamclass::KSPROPERTY_ITEM* AccessSetItems(uint32_t* count);

// Device property requests of the two sets (status also in the SRB, byte
// count in ActualBytesTransferred).
NTSTATUS GetPrivateProperty(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);
NTSTATUS SetPrivateProperty(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);
NTSTATUS GetPrivateProperty2(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);
NTSTATUS SetPrivateProperty2(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);

// Ends the waits of ids 37 and 69 on the stream (stop, close, removal).
void EndReadWaits(DeviceContext* context, uint32_t pin);

}  // namespace mqcam1
