// What the library core hands to a calculation family, and what a family
// hands back: the catalogue storage of its groups and items, and the hooks
// the command set calls.
//
// A family is described once by a CalcFamily (data plus a few functions) and
// registered in the routing table of calc_families.cpp. The core does every
// command for it: category/group/item records, result copies, re-format,
// statistics, settings sections. The family only
//   - fills its catalogue with defaults (SetDefaults),
//   - computes a group into the raw values of its items' results and formats
//     them (Compute, with calc_results.h),
//   - and, where it has them, relabels for power/energy mode and serves
//     profile items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kscalc32.h"

namespace kscalc {

constexpr int kMaxGroupsPerFamily = 4;
constexpr int kMaxItemsPerGroup = 8;
constexpr int kFamilyCount = 6;

// Largest group number the command set routes (group 14 goes to the
// uniformity family and is answered as unknown there).
constexpr int kMaxRoutedGroup = 14;

// Which items of a group command 16 adds to their statistics.
enum class StatsPolicy : uint8_t {
    AllItems,     // every item, whether switched on or not
    EachItemOn,   // each item whose CalcOn is set
    AllIfAnyOn,   // every item when at least one of them is on
};

// One catalogue item and its result. Items[i] of a group is item number i + 1.
struct ItemSlot {
    CalcItem Item{};
    CalcResult Result{};          // Kind = Item.ResultKind (kind 5: unused, see ProfileResult)
    const char* Section = nullptr;  // settings section, nullptr when the item is not stored
};

struct GroupSlot {
    CalcGroup Group{};
    const char* Section = nullptr;  // section of the group parameters, nullptr when none
    StatsPolicy Stats = StatsPolicy::EachItemOn;
    ItemSlot Items[kMaxItemsPerGroup];
    int ItemCount() const { return Group.ItemCount; }
};

// The static catalogue of one family: its category and its groups in order.
struct FamilyState {
    CalcCategory Category{};
    int GroupCount = 0;  // number of Groups[] in use (groups served)
    GroupSlot Groups[kMaxGroupsPerFamily];
};

// Work buffers allocated by command 1 for the frame limits read from the
// settings file ([Camera] MaxPixelsX, MaxPixelsY, MaxFrameSize) and freed by
// command 14. Each Count says how many entries the buffer holds; a family
// must not index past it (the limits may be 0).
struct WorkBuffers {
    int32_t MaxPixelsX = 0;
    int32_t MaxPixelsY = 0;
    int32_t MaxFrameSize = 0;

    uint32_t* ColumnSums = nullptr;  // MaxPixelsX entries (image statistics)
    uint32_t* RowSums = nullptr;     // MaxPixelsY entries (image statistics)
    // Per row, the sum of (column - region's first column) * value over the
    // region's columns: with the row and column sums, what the second
    // moments need of the pixels. MaxPixelsY entries, RowSumCount of them.
    uint64_t* RowMoments = nullptr;
    size_t ColumnSumCount = 0, RowSumCount = 0;
    // Entries that may be non-zero (everything beyond is still as allocated).
    size_t ColumnSumsUsed = 0, RowSumsUsed = 0;

    int16_t* EdgePoints = nullptr;   // (column, row) pairs, 4 * MaxFrameSize points (ellipticity)
    float* EdgeOffsets = nullptr;    // (u, v) pairs, 4 * MaxFrameSize points (ellipticity)
    size_t EdgePointCapacity = 0;    // points (pairs) each list holds

    int16_t* SweepIndex = nullptr;   // max(MaxPixelsX, MaxPixelsY) entries (rotated knife edge)
    size_t SweepIndexCount = 0;

    // Gaussian fit profile arrays: measured values and positions, fitted
    // values, per direction (X: MaxPixelsX entries, Y: MaxPixelsY entries).
    uint16_t* FitMeasuredX = nullptr;
    int16_t* FitPositionsX = nullptr;
    uint16_t* FitFittedX = nullptr;
    uint16_t* FitMeasuredY = nullptr;
    int16_t* FitPositionsY = nullptr;
    uint16_t* FitFittedY = nullptr;

    // Lookup tables of the Gaussian fit: LookupBytes bytes (at least
    // 16 * MaxFrameSize and at least 1,048,561), 8-byte aligned.
    double* Lookup = nullptr;
    size_t LookupBytes = 0;
};

// What a group computation receives. Built by the core from the image record
// on every command 6 or 12, after the region of interest was clamped into the
// image and the aperture took the crosshair's position. The figures of the
// image statistics are those group 1 wrote into the image record (the
// program computes group 1 first); the arrays are the library's own.
struct CalcContext {
    ImageRecord* Image = nullptr;  // never null inside a computation
    bool Tracking = false;         // command 6 (view objects may follow) or 12

    // Geometry (pixels), already checked: Pixels is not null, Width and
    // Height are above 0, Stride >= Width, and the image fits the frame
    // limits. The region may be empty (X1 < X0 or Y1 < Y0).
    const uint16_t* Pixels = nullptr;
    int Width = 0, Height = 0, Stride = 0;
    int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;  // region of interest, inclusive
    float PixelWidth = 0, PixelHeight = 0;  // micrometres (0 when unknown)

    // Image statistics (image record fields written by group 1).
    float Total = 0;                       // sum of the region's pixels
    float CentroidX = 0, CentroidY = 0;    // micrometres
    float PeakX = 0, PeakY = 0;            // micrometres
    int32_t PeakValue = 0;
    int32_t RoiPixelCount = 0;
    const uint32_t* Histogram = nullptr;   // 65,536 counts of the region
    const uint32_t* ColumnSums = nullptr;  // ColumnSumCount entries, 0 outside the region
    const uint32_t* RowSums = nullptr;     // RowSumCount entries, 0 outside the region
    const uint64_t* RowMoments = nullptr;  // RowSumCount entries, 0 outside the region

    WorkBuffers* Work = nullptr;
    bool PowerMode = true;  // true: continuous beam (power), false: pulsed (energy)
};

// A calculation family: the catalogue it serves and its hooks.
struct CalcFamily {
    const char* Name;
    int16_t Category;  // category number it serves (1-6)

    // Fills the category, the groups (GroupCount, records, sections, stats
    // policies) and every item record with its defaults. The core then sets
    // each result to its kind with every other field 0 and the item's
    // Reserved0 field to -1. Runs at command 1 (every time).
    void (*SetDefaults)(FamilyState& family, const WorkBuffers& work);

    // Computes one group of the family (groupKey is group number * 256):
    // writes raw values into the items' results and formats them (see
    // calc_results.h). Returns 0, or 3 for a group the family does not
    // compute. nullptr: the family's groups compute nothing and answer 0.
    int16_t (*Compute)(const CalcContext& ctx, FamilyState& family, int16_t groupKey);

    // Power/energy relabelling of names and labels (command 11 set);
    // nullptr when the family has none.
    void (*Relabel)(FamilyState& family, bool powerMode);

    // The ProfileRecord that command 7 copies for an item of kind 5;
    // nullptr when the family has no profile items.
    const ProfileRecord* (*ProfileResult)(const FamilyState& family, int16_t itemKey);

    // Command 16 override for a group whose rule is not one of the
    // StatsPolicy values; nullptr uses the group's policy. Returns the status.
    int16_t (*AddGroupStats)(FamilyState& family, GroupSlot& group);

    // Item set (command 5, action 2) also takes FluenceOn and FluenceVal.
    bool SetTakesFluence;

    // Order of the settings sections for commands 1 and 15: item keys (an
    // item section) and group keys (low byte 0: the group's parameter
    // section), ended by 0. nullptr: groups in order, each group section
    // before its items' sections.
    const int16_t* SettingsOrder;
};

// ---------------------------------------------------------------------------
// Services of the core that families use.

// The catalogue item and result of a key in any family; nullptr when the
// key names no item (for instance an item of a family not yet built).
ItemSlot* FindItem(int16_t itemKey);

// The library's image histogram (65,536 counts) and the aperture span arrays
// and aperture histogram (calc_stats.h) live in the core.

// Helpers for SetDefaults: copy text into a fixed field, zero-padded, cut to
// fit with a terminating zero.
void SetText(char* field, size_t size, const char* text);
template <size_t N>
void SetText(char (&field)[N], const char* text) { SetText(field, N, text); }

}  // namespace kscalc
