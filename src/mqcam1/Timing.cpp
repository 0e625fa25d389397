/*
 * Sets and reports exposure: for a model that IsOlderModel recognises the row timing is computed
 * here and sent to its sensor and clock chip, while other cameras take a (flags, exposure) record
 * in their registers. A TimingRecord passes through BuildTimingRecord, ComputeLineTiming and
 * ComputeExposureTiming in that order, since each step reads what the one before stored. The
 * exposure is spent from the tail of the frame backwards, and the row count left over becomes the
 * line written to the sensor. Kept exposures and property values live in the device context, which
 * the getters and setters share.
 */
#include "mqcam1/Timing.h"

#include <algorithm>
#include <array>

#include "mqcam1/PixelFormat.h"
#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;

namespace {

constexpr uint16_t kVideoExposureRecord = 1184, kStillExposureRecord = 1344;
constexpr uint16_t kVideoExposureBound = 1196, kStillExposureBound = 1356;
constexpr uint16_t kClockSelectorRecord = 1648;
constexpr uint16_t kSensorBus = 6;
constexpr uint16_t kClockChip = 0x544;  // I2C bus 0: 5 bytes to address 0x44
constexpr uint32_t kSensorRows = 1056;

struct SensorEntry {
    uint16_t reg;
    uint8_t value;
};

constexpr SensorEntry kFirst[] = {{23, 1}, {23, 0}, {43, 53}, {16, 4}, {235, 1}, {41, 1},
                                  {27, 1}, {36, 1}, {38, 1},  {0, 16}, {1, 0},   {2, 47}};
constexpr SensorEntry kLast[] = {{643, 0}, {644, 0}, {645, 0}, {646, 0}, {24, 1}, {27, 0}};

// The packed table: the entries the sensor needs first and last, and
// between them the rest of its registers, each set to 0 (the sensor's own
// values go there for the cameras concerned).
constexpr std::array<uint8_t, 2 * kSensorTableEntries> MakeSensorTable() {
    std::array<uint8_t, 2 * kSensorTableEntries> t{};
    uint32_t n = 0;
    auto put = [&](uint16_t reg, uint8_t value) {
        // Ten bits of register and six of value: {43, 53} becomes 10 and 245, which
        // LoadSensorTable unpacks to 10 * 4 + 3 = 43 and 245 & 63 = 53.
        t[2 * n] = uint8_t(reg >> 2);
        t[2 * n + 1] = uint8_t((reg & 3) << 6 | (value & 0x3F));
        ++n;
    };
    auto listed = [&](uint16_t reg) {
        for (const SensorEntry& e : kFirst)
            if (e.reg == reg) return true;
        for (const SensorEntry& e : kLast)
            if (e.reg == reg) return true;
        return false;
    };
    for (const SensorEntry& e : kFirst) put(e.reg, e.value);
    // 434 - 12 - 6 leaves 416 zero entries, which fall on the unlisted registers from 3 to 427.
    // Skipping the listed ones keeps a 0 from overwriting a value sent earlier.
    const uint32_t middle = kSensorTableEntries - std::size(kFirst) - std::size(kLast);
    for (uint16_t reg = 0; n < std::size(kFirst) + middle; ++reg)
        if (!listed(reg)) put(reg, 0);
    for (const SensorEntry& e : kLast) put(e.reg, e.value);
    return t;
}
constexpr auto kSensorTable = MakeSensorTable();

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Rows grouped so that each group has S / n rows for the smallest n from
// (S + 7) / 8 up that divides S.
void Group(uint32_t rows, uint32_t* groups, uint32_t* size) {
    // The search ends at n = rows at the latest, and no group exceeds 8 rows: 48 rows give 6
    // groups of 8, while 20 rows start at n = 3 and give 4 groups of 5. Zero rows would mean a
    // division by zero, hence the early return.
    uint32_t n = (rows + 7) / 8;
    if (n == 0) {
        *groups = 1;
        *size = 0;
        return;
    }
    while (rows % n != 0) ++n;
    *groups = n;
    *size = rows / n;
}

uint32_t GroupTime(const TimingRecord& r, uint32_t size) {
    if (r.lateRevision) return 1790;
    return size == 0 ? 111 : size * 169;
}

// Measures a whole frame: the full budget fits in no section, so DivideExposure takes every limit
// and the amount spent is the period. The 65000 keeps the caller from dividing by zero. Counter
// and budget are overwritten on the way.
uint32_t Period(TimingRecord* r) {
    r->budget = 0xFFFFFFFF;
    DivideExposure(r);
    const uint32_t spent = 0xFFFFFFFF - r->budget;
    return spent ? spent : 65000;
}

}  // namespace

const uint8_t* SensorTable() { return kSensorTable.data(); }

bool IsOlderModel(DeviceContext* context) {
    const uint32_t m = context->modelId;
    if (m != 87 && m != 122 && m != 154 && m != 162 && m != 178) return false;
    return context->deviceDescriptor && Le16(context->deviceDescriptor + 12) < 0x10;
}

void BuildTimingRecord(DeviceContext* context, TimingRecord* record, bool stillPin) {
    *record = TimingRecord{};
    const PinGeometry& g = context->pins[stillPin ? 1 : 0];
    const uint8_t r = uint8_t(context->cameraRevision);
    record->isStill = stillPin;
    // Binning words carry the factor in the low byte and a mode flag in bit 8: 0x102 is factor 2
    // with the mode set.
    record->xMode = (g.binningX >> 8) & 1;
    record->yMode = (g.binningY >> 8) & 1;
    record->lateRevision = (r & 0x80) ? r >= 154 : r >= 42;
    record->revision = r;
    record->speedIndex = 1;
    const VideoRates& rates = context->videoRates;
    // The index counts back from the end of the rate list: of four rates the first gives 3 and the
    // last 0. The still pin and unlisted rates keep 1.
    if (!stillPin && rates.allowed)
        for (uint32_t p = 0; p < rates.count; ++p)
            if (rates.allowed[p] == rates.current) {
                record->speedIndex = rates.count - 1 - p;
                break;
            }
    record->xFactor = g.binningX & 0xFF;
    record->yFactor = g.binningY & 0xFF;
    record->width = g.width;
    record->height = g.height;
    record->startRow = uint32_t(std::max(0, g.startY)) & ~15u;
}

void ComputeLineTiming(TimingRecord* r) {
    r->overheadRows = 12;
    // Without Y binning the rows around the window are grouped. Start row 96 and height 800 give
    // 12 lead groups of 8, then 1056 - 896 = 160 trailing rows in 20 groups of 8.
    if (r->yFactor <= 1) {
        r->rowTime = 1790;
        uint32_t size = 0;
        Group(r->startRow, &r->leadGroups, &size);
        r->leadGroupTime = GroupTime(*r, size);
        r->windowRows = r->height;
        // A window that reaches past the sensor's last row leaves no trailing
        // rows (not a wrapped count).
        const uint64_t covered = uint64_t(r->height) + r->startRow;
        const uint32_t trailing = covered >= kSensorRows ? 0 : uint32_t(kSensorRows - covered);
        Group(trailing, &r->tailGroups, &size);
        r->tailGroupTime = GroupTime(*r, size);
    } else {
        r->leadGroups = 0;
        r->rowTime = r->leadGroupTime = r->tailGroupTime = 2051;
        r->tailGroups = 1;
        if (!r->yMode) r->overheadRows = 3;
        // For factors 2 to 4 these heights times the factor are the 1040, 1032 and 1024 rows that
        // CheckOldModelFormat asks for.
        r->windowRows = r->yFactor == 2 ? 520 : r->yFactor == 3 ? 344 : 256;
    }
    // Speeds above 3 are turned into a longer frame: with a sum of 900 and index 5 it grows to 900
    // << 2 = 3600, the tail groups taking the increase. The cap of 4094 is there because
    // WriteSensorPair sends 12 bits.
    if (r->speedIndex > 3) {
        const uint32_t sum = r->overheadRows + r->leadGroups + r->windowRows + r->tailGroups + 1;
        const uint64_t c = uint64_t(sum) << std::min<uint32_t>(r->speedIndex - 3, 32);
        r->speedIndex = 3;
        r->tailGroupTime = r->rowTime;
        const uint32_t limit = uint32_t(std::min<uint64_t>(c, 4094));
        r->tailGroups = limit + r->tailGroups >= sum ? limit - (sum - r->tailGroups) : 0;
    }
}

bool SpendTimingBudget(TimingRecord* r, uint32_t limit, uint32_t weight) {
    const uint32_t unit = weight * 5;
    // One unit costs weight * 5 / 143 of the budget: 1000 buys 15 units of weight 1790 and leaves
    // 1000 - 938 = 62. A zero weight costs nothing and takes the limit.
    const uint32_t n = unit ? r->budget * 143 / unit : limit;
    // Below 2^24 the product budget * 143 stays within 32 bits. A larger budget makes n
    // meaningless, so it counts as not fitting and takes the whole limit.
    const bool fits = n <= limit && (r->budget >> 24) == 0;
    const uint32_t taken = fits ? n : limit;
    r->counter -= taken;
    r->budget -= taken * weight * 5 / 143;
    return fits;
}

void DivideExposure(TimingRecord* r) {
    // The first section that can hold the rest of the budget ends the walk. The extra tail unit
    // matches the + 1 in ComputeExposureTiming's total.
    if (SpendTimingBudget(r, r->tailGroups + 1, r->tailGroupTime)) return;
    if (SpendTimingBudget(r, r->windowRows, r->rowTime)) return;
    if (SpendTimingBudget(r, r->leadGroups, r->leadGroupTime)) return;
    SpendTimingBudget(r, r->overheadRows, r->rowTime);
}

void ComputeExposureTiming(TimingRecord* r, uint32_t exposure) {
    const uint32_t total = r->tailGroups + r->leadGroups + r->windowRows + r->overheadRows + 1;
    uint64_t e = exposure;
    // GetExposureMaximum applies the inverse, so both must change together. At index 1 an exposure
    // of 130000 becomes 65000.
    if (r->revision < 128 && r->speedIndex == 0) e = e * 120 / 143;
    else e >>= std::min<uint32_t>(r->speedIndex, 32);
    // Period has to run before counter and budget are set, since it overwrites both.
    const uint32_t period = Period(r);
    const uint64_t q = e / period, rest = e % period;
    r->wholePeriods = uint32_t(std::min<uint64_t>(q, 0xFFFFFFFF));
    r->counter = total;
    r->budget = uint32_t(rest) + 3;
    DivideExposure(r);
    bool valid = false;
    uint32_t fine = 0;
    // An untouched counter means the rest is shorter than one tail unit, so with no whole period a
    // delay within that unit is used. For a tail time of 1352 and a rest of 10, m is 7 * 28 = 196,
    // fineDelay 1156 and fineDelayLow 1133. Holding 23 back keeps fine - 23 from wrapping.
    if (r->counter == total) {
        r->counter = total - 1;
        if (q == 0) {
            valid = true;
            uint64_t m = rest >= 3 && rest <= 65538 ? (rest - 3) * 28 : 0;
            if (r->tailGroupTime < 23) m = 0;
            else m = std::min<uint64_t>(m, r->tailGroupTime - 23);
            fine = r->tailGroupTime >= 23 ? r->tailGroupTime - uint32_t(m) : 23;
        }
    }
    if (r->counter == 0) r->counter = 1;
    r->lineCount = r->counter;
    r->fineDelay = valid ? fine : 4095;
    r->fineDelayLow = valid ? fine - 23 : 4095;
}

NTSTATUS WriteSensorPair(DeviceContext* context, uint16_t reg, uint32_t value) {
    // Twelve bits go out six at a time, low half first: 1156 is sent as 4 to reg and 18 to reg +
    // 1.
    uint8_t low[4] = {uint8_t(value & 0x3F), 0, 0, 0};
    NTSTATUS status = BusWrite(context, kSensorBus, reg, 4, low);
    if (!NT_SUCCESS(status)) return status;
    uint8_t high[4] = {uint8_t((value >> 6) & 0x3F), 0, 0, 0};
    return BusWrite(context, kSensorBus, uint16_t(reg + 1), 4, high);
}

NTSTATUS SetExposureTiming(DeviceContext* context, bool stillPin, bool apply, uint32_t exposure, uint32_t flags) {
    // Applying a still exposure goes to the register record below even on an older model. Without
    // apply the still case just parks both fine delays at 4095.
    if (IsOlderModel(context) && !context->timingInCamera && (!apply || !stillPin)) {
        if (stillPin) {
            NTSTATUS status = WriteSensorPair(context, 630, 4095);
            return NT_SUCCESS(status) ? WriteSensorPair(context, 632, 4095) : status;
        }
        // With a still stream open, or no video stream, the timing is set
        // when the stream starts.
        if (apply && (context->streams[1] || !context->streams[0])) return STATUS_SUCCESS;
        TimingRecord r;
        BuildTimingRecord(context, &r, false);
        ComputeLineTiming(&r);
        ComputeExposureTiming(&r, exposure);
        uint32_t a, b, c;
        if (r.wholePeriods > 0) a = 4095, b = 4095, c = 1;
        else a = r.fineDelayLow, b = r.fineDelay, c = r.lineCount;
        const uint32_t lines = c < 3 ? 0 : c - 3;
        uint32_t d = b;
        if (b == 4095) d = 194;
        else if (r.tailGroupTime >= 1 && b >= r.tailGroupTime) d = b - 2;
        uint8_t clock[5] = {0x22, uint8_t(lines), uint8_t(lines >> 8), uint8_t(d), uint8_t(d >> 8)};
        NTSTATUS status = BusWrite(context, 0, kClockChip, sizeof clock, clock);
        if (NT_SUCCESS(status)) status = WriteSensorPair(context, 630, a);
        if (NT_SUCCESS(status)) status = WriteSensorPair(context, 632, b);
        if (NT_SUCCESS(status)) status = WriteSensorPair(context, 634, c);
        return status;
    }
    if (!apply) return STATUS_SUCCESS;
    const uint32_t record[2] = {flags, exposure};
    return WriteRegisterBlock(context, stillPin ? kStillExposureRecord : kVideoExposureRecord, record, sizeof record);
}

NTSTATUS GetExposureRecord(DeviceContext* context, bool stillPin, uint32_t* value, uint32_t* flags) {
    if (IsOlderModel(context) && !context->timingInCamera) {
        *value = context->pinExposure[stillPin ? 1 : 0].value;
        *flags = context->pinExposure[stillPin ? 1 : 0].flags;
        return STATUS_SUCCESS;
    }
    uint32_t record[2] = {};
    NTSTATUS status =
        ReadRegisterBlock(context, stillPin ? kStillExposureRecord : kVideoExposureRecord, record, sizeof record);
    if (NT_SUCCESS(status)) {
        *flags = record[0];
        *value = record[1];
    }
    return status;
}

NTSTATUS GetExposureMaximum(DeviceContext* context, bool stillPin, uint32_t* maximum) {
    if (IsOlderModel(context) && (!context->timingInCamera || stillPin)) {
        if (stillPin) {
            uint32_t shift = 1;
            if (context->cameraRevision & 0x80) {
                uint32_t record[2] = {};
                NTSTATUS status = ReadRegisterBlock(context, kClockSelectorRecord, record, sizeof record);
                if (!NT_SUCCESS(status)) return status;
                shift = std::min<uint32_t>(record[0] ? record[1] : 1, 3);
            }
            *maximum = uint32_t(std::min<uint64_t>((uint64_t(5) << shift) * 30034736ull, 0xFFFFFFFF));
            return STATUS_SUCCESS;
        }
        TimingRecord r;
        BuildTimingRecord(context, &r, false);
        ComputeLineTiming(&r);
        uint64_t period = Period(&r);
        // Undoes the scaling of ComputeExposureTiming: the maximum is one frame period, so 66000
        // at index 1 gives 132000. ComputeLineTiming has already cut the index to 3 at most and
        // lengthened the period instead.
        if (!(r.revision >= 128 || r.speedIndex != 0)) period = period * 143 / 120;
        *maximum = uint32_t(std::min<uint64_t>(period << std::min<uint32_t>(r.speedIndex, 32), 0xFFFFFFFF));
        return STATUS_SUCCESS;
    }
    return ReadRegister(context, stillPin ? kStillExposureBound : kVideoExposureBound, maximum);
}

NTSTATUS LoadSensorTable(DeviceContext* context) {
    if (!IsOlderModel(context)) return STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
    // Table order matters, for registers such as 23 occur twice (1, then 0). The first failure
    // ends the load, yet the exposures below are reset in either case.
    for (uint32_t i = 0; i < kSensorTableEntries && NT_SUCCESS(status); ++i) {
        const uint8_t* e = kSensorTable.data() + 2 * i;
        const uint16_t reg = uint16_t(e[0] << 2 | e[1] >> 6);
        uint8_t bytes[4] = {uint8_t(e[1] & 0x3F), 0, 0, 0};
        status = BusWrite(context, kSensorBus, reg, 4, bytes);
    }
    for (auto& exposure : context->pinExposure) exposure = {130000, 0x80000000u};
    return status;
}

void ResetOldModelProperties(DeviceContext* context) {
    if (!IsOlderModel(context)) return;
    context->pinExposure[1].value = 0;
    // Properties 10-14, then 15 (flags, value) and 27.
    for (uint32_t i = 0; i < 5; ++i) context->oldModelProperties[i] = 4096;
    context->oldModelProperties[5] = 0;
    context->oldModelProperties[6] = 0;
    context->oldModelProperties[7] = 0;
}

namespace {

constexpr uint32_t kEmulatedFlags = 0x80000000u;
constexpr uint16_t kPropertyRecords = 1024;

bool EmulatedId(uint32_t id) { return (id >= 9 && id <= 15) || id == 27; }

// The capability record of an emulated id (ids 9-15 and 27 of the record
// set).
int32_t EmulatedSlot(uint32_t id) {
    // Ids 9-15 map to slots 20-26 and 21-30 to 27-36. Id 9 thus lands on 1024 + 16 * 20 = 1344,
    // the still exposure record.
    if (id >= 9 && id <= 15) return int32_t(id + 11);
    if (id >= 21 && id <= 30) return int32_t(id + 6);
    return -1;
}

}  // namespace

NTSTATUS GetOldModelProperty(DeviceContext* context, uint32_t id, uint32_t* flags, uint32_t* value,
                             uint32_t* bound1, uint32_t* bound2) {
    const int32_t slot = EmulatedSlot(id);
    if (slot < 0) return STATUS_NOT_SUPPORTED;
    uint32_t words[4] = {kEmulatedFlags, 0, 0, 0};
    if (IsOlderModel(context)) {
        if (!EmulatedId(id)) return STATUS_NOT_SUPPORTED;
        const uint32_t* kept = context->oldModelProperties;
        if (id == 9) {
            uint32_t recordFlags = 0;
            NTSTATUS status = GetExposureRecord(context, true, &words[1], &recordFlags);
            if (NT_SUCCESS(status)) status = GetExposureMaximum(context, true, &words[3]);
            if (!NT_SUCCESS(status)) return status;
            if (context->timingInCamera) words[0] = recordFlags;
        } else if (id == 10) {
            words[1] = kept[0], words[2] = 4096, words[3] = 97548;
        } else if (id <= 14) {
            words[1] = kept[id - 10], words[2] = 4096, words[3] = 15952;
        } else if (id == 15) {
            words[0] = kEmulatedFlags + (kept[5] & 0xFFFF), words[1] = kept[6], words[3] = 10965;
        } else {
            words[1] = kept[7], words[3] = 170624;
        }
    } else {
        NTSTATUS status = ReadRegisterBlock(context, uint16_t(kPropertyRecords + 16 * slot), words, sizeof words);
        if (!NT_SUCCESS(status)) return status;
    }
    context->propertyValues[slot] = uint64_t(words[0]) | uint64_t(words[1]) << 32;
    *flags = words[0], *value = words[1], *bound1 = words[2], *bound2 = words[3];
    return STATUS_SUCCESS;
}

NTSTATUS SetOldModelProperty(DeviceContext* context, uint32_t id, uint32_t flags, uint32_t value) {
    if (!EmulatedId(id)) return STATUS_NOT_SUPPORTED;
    uint32_t* kept = context->oldModelProperties;
    // The context copy changes before the register write, so it keeps the new value even when that
    // write fails.
    if (id == 9) context->pinExposure[1].value = value;
    else if (id <= 14) kept[id - 10] = value;
    else if (id == 15) kept[5] = flags, kept[6] = value;
    else kept[7] = value;
    const int32_t slot = EmulatedSlot(id);
    if (slot < 0) return STATUS_NOT_SUPPORTED;
    const uint32_t pair[2] = {flags, value};
    // Eight bytes cover flags and value; the two bounds behind them in the record stay untouched.
    return WriteRegisterBlock(context, uint16_t(kPropertyRecords + 16 * slot), pair, sizeof pair);
}

NTSTATUS CheckOldModelFormat(DeviceContext* context, bool stillPin, uint32_t rowsCovered) {
    if (!IsOlderModel(context)) return STATUS_SUCCESS;
    TimingRecord r;
    BuildTimingRecord(context, &r, stillPin);
    const uint32_t y = r.yFactor;
    bool sound = r.xFactor < 5;
    if (y == 2) sound = sound && rowsCovered == 1040;
    if (y == 3) sound = sound && rowsCovered == 1032;
    // Factor 4 on the still pin also needs the mode flag. Factors 0 and 1 have no row limit here.
    if (y == 4) sound = sound && rowsCovered == 1024 && (!stillPin || r.yMode);
    if (y > 4) sound = false;
    return sound ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS AdjustOldModelFormat(DeviceContext* context, bool stillPin) {
    if (!IsOlderModel(context)) return STATUS_SUCCESS;
    TimingRecord r;
    BuildTimingRecord(context, &r, stillPin);
    // With an even factor and the mode flag set, the format word is replaced by 5 for 16 bits per
    // pixel and by 0 for other depths.
    if (r.yFactor % 2 == 0 && r.yMode) {
        uint32_t& word = context->pixelFormat[stillPin ? 1 : 0];
        word = BitsPerPixel(word) == 16 ? 5 : 0;
    }
    return STATUS_SUCCESS;
}

}  // namespace mqcam1
