// Exposure of every camera, and the row timing, clock chip, sensor table
// and format limits of the older models, which cannot time their exposure
// themselves.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"

namespace mqcam1 {

// Timing of one pin for one computation (all unsigned).
struct TimingRecord {
    uint8_t isStill, xMode, yMode, lateRevision, revision;
    uint32_t speedIndex;
    uint32_t xFactor, yFactor;
    uint32_t width, height;
    uint32_t startRow;
    uint32_t overheadRows, windowRows, rowTime, leadGroups, leadGroupTime, tailGroups, tailGroupTime;
    uint32_t lineCount, wholePeriods, fineDelayLow, fineDelay;
    uint32_t budget, counter;
};

// Models 87, 122, 154, 162 and 178 with a bcdDevice below 0x10.
bool IsOlderModel(DeviceContext* context);

void BuildTimingRecord(DeviceContext* context, TimingRecord* record, bool stillPin);
void ComputeLineTiming(TimingRecord* record);
// Spends up to `limit` units of `weight` from the budget; true when it fits.
bool SpendTimingBudget(TimingRecord* record, uint32_t limit, uint32_t weight);
void DivideExposure(TimingRecord* record);
void ComputeExposureTiming(TimingRecord* record, uint32_t exposure);

NTSTATUS SetExposureTiming(DeviceContext* context, bool stillPin, bool apply, uint32_t exposure, uint32_t flags);
NTSTATUS GetExposureRecord(DeviceContext* context, bool stillPin, uint32_t* value, uint32_t* flags);
NTSTATUS GetExposureMaximum(DeviceContext* context, bool stillPin, uint32_t* maximum);

NTSTATUS WriteSensorPair(DeviceContext* context, uint16_t reg, uint32_t value);
NTSTATUS LoadSensorTable(DeviceContext* context);
void ResetOldModelProperties(DeviceContext* context);

// The properties the older models emulate (ids 9-15 and 27 of the record
// set); other cameras keep them in their capability records.
NTSTATUS GetOldModelProperty(DeviceContext* context, uint32_t id, uint32_t* flags, uint32_t* value,
                             uint32_t* bound1, uint32_t* bound2);
NTSTATUS SetOldModelProperty(DeviceContext* context, uint32_t id, uint32_t flags, uint32_t value);

// The older models' sensors read only some binnings: `rowsCovered` is the
// window height times the Y binning.
NTSTATUS CheckOldModelFormat(DeviceContext* context, bool stillPin, uint32_t rowsCovered);
NTSTATUS AdjustOldModelFormat(DeviceContext* context, bool stillPin);

// The sensor's power-up table: 434 (register, 6-bit value) entries packed
// as two bytes each.
constexpr uint32_t kSensorTableEntries = 434;
const uint8_t* SensorTable();

}  // namespace mqcam1
