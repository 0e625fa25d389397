// kscalc32: the beam calculations library behind one entry, calcHandler.
//
// The catalogue records (CalcCategory, CalcGroup, CalcItem with its
// CalcParam and UnitRecord blocks) and the result records (CalcResult in its
// four kinds) cross the library boundary whole, by copy, so their byte
// layouts are fixed and checked below. The image record and the view records
// it points to are in ks_records.h.
#pragma once

#include "ks_records.h"
#include "ks_types.h"

// ---------------------------------------------------------------------------
// Command set

// The command codes of calcHandler.
enum CalcCommand : int16_t {
    gnCM_INIT = 1,               // record: settings file path or null
    gnCM_SET_MODE = 2,           // record: 16-bit word receiving the category count
    gnCM_CATEGORY_CONFIG = 3,    // kind: category 1-6; record: CalcCategory
    gnCM_GROUP_CONFIG = 4,       // argument: ConfigAction; kind: group key; record: CalcGroup
    gnCM_CALC_CONFIG = 5,        // argument: ConfigAction; kind: item key; record: CalcItem
    gnCM_GROUP_CALC = 6,         // kind: group key; record: ImageRecord
    gnCM_GET_RESULT = 7,         // kind: item key; record: CalcResult of the item's kind
    gnCM_RECALC_RESULT = 8,      // argument: ImageRecord; kind: item key; record: CalcResult
    gnCM_RESET_STATS = 9,        // kind: item key
    gnCM_ADD_STATS = 10,         // kind: item key; record: CalcResult with raw values
    gnCM_POWER_MODE = 11,        // argument: ConfigAction; kind: address of a 16-bit word
    gnCM_GROUP_CALC_FIXED = 12,  // as 6, tracked view objects stay where they are
    gnCM_PREPARE_PROFILES = 13,  // record: ImageRecord
    gnCM_EXIT = 14,              // frees the work buffers
    gnCM_SETTINGS_FILE = 15,     // argument: 1 load, 2 save, 4 query; record: path or null
    gnCM_GROUP_STATS = 16,       // kind: group key
    gnCM_CLEAR_PROFILE = 17,     // argument: address of a ProfileRecord
    gnCM_REMOTE_QUERY = 18,      // argument: output buffer; kind: copy flag; record: command text
    gnCM_SET_PATH = 19,          // argument: module path (text) or 0
};

// The action argument of the record and settings commands: ConfigAction
// (ks_types.h).

// The 16-bit status of calcHandler.
enum CalcStatus : int16_t {
    CalcOk = 0,
    CalcUnknownCommand = 1,  // also: a computation (6, 12, 13) before command 1, after command 14, or
                             // on an image record without pixels or beyond the frame limits
    CalcUnknownItem = 2,
    CalcUnknownGroup = 3,
    CalcUnknownCategory = 4,
    CalcBadAction = 5,
};

// Kinds of CalcResult (and the ResultKind field of CalcItem). Kind 5 marks
// an item whose result is a ProfileRecord.
enum ResultKind : int16_t {
    ResultScalar = 1,
    ResultPair = 2,
    ResultTriple = 3,
    ResultPosition = 4,
    ResultProfile = 5,
};

// A calculation id: group number * 256 + item number; a group alone is
// group number * 256.
using CalcKey = int16_t;
constexpr CalcKey MakeCalcKey(int group, int item) { return CalcKey(group * 256 + item); }

// ---------------------------------------------------------------------------
// Catalogue records

#pragma pack(push, 4)

// A unit of display: shown value = base value * factor.
struct UnitRecord {
    char Name[32];  // Windows-1252, zero-padded
    int16_t UnitId;  // category * 100 + index
    int16_t Digits;
    int16_t Decimals;
    int16_t Reserved;
    float FactorX;
    float FactorY;
};

struct CalcParam {
    int16_t InUse;
    int16_t Reserved;
    char Label[32];
    float Value;  // internal units
    float Min;
    float Max;
    UnitRecord Unit;
};

struct CalcCategory {
    int16_t Id;
    int16_t GroupCount;
    char Name[256];
};

struct CalcGroup {
    int16_t Key;  // group number * 256
    int16_t ItemCount;
    int16_t Active;
    int16_t ShowGroupName;
    char Name[32];
    CalcParam Param0;
    CalcParam Param1;
};

struct CalcItem {
    int16_t Category;
    int16_t Key;
    int16_t Shown;
    int16_t CalcOn;
    int16_t Iso;
    int16_t Reserved0;  // -1 in every item, carried unchanged
    int16_t ResultKind;
    int16_t FluenceOn;
    uint32_t Result;  // a tag of the library's result record; no meaning to a caller
    char Name[32];
    char Reserved1[12];
    char Format[20];
    UnitRecord Unit;
    CalcParam Param0;
    int16_t PFOn;
    int16_t PFKind;
    int16_t PFSingleRange;
    int16_t Reserved2;
    float PFMin[3];
    float PFMax[3];
    float PFCenterX;
    float PFCenterY;
    float PFLow[3];
    float PFHigh[3];
    char PFLabel[3][32];
    double FluenceVal;
};

// ---------------------------------------------------------------------------
// Result records, one layout per ResultKind. Statistics are in raw units.

struct CalcResultScalar {
    int16_t Kind;  // 1
    int16_t Pass;  // 1 passed, 0 failed
    float Raw;     // kInvalidValue marks a value that could not be computed
    float Display;
    float Min;
    float Max;
    double Sum;
    double SumSq;
    int32_t Count;
    char Text[40];
};

struct CalcResultPair {
    int16_t Kind;  // 2
    int16_t Pass[2];
    int16_t Reserved;
    float Raw[2];
    float Display[2];
    float Min[2];
    float Max[2];
    double Sum[2];
    double SumSq[2];
    int32_t Count;
    char Text[40];
};

struct CalcResultTriple {
    int16_t Kind;  // 3
    int16_t Pass[3];
    float Raw[3];
    float Display[3];
    float Min[3];
    float Max[3];
    double Sum[3];
    double SumSq[3];
    int32_t Count;
    char Text[40];
};

// A position: X, Y and R (its distance from the reference point, or from
// the origin when the reference is off). Min and Max keep the whole sample
// with the smallest and the largest R.
struct CalcResultPosition {
    int16_t Kind;  // 4
    int16_t Pass;
    float X, Y, R;
    float DisplayX, DisplayY, DisplayR;
    float MinX, MinY, MinR;
    float MaxX, MaxY, MaxR;
    double SumX, SumY, SumR;
    double SumSqX, SumSqY, SumSqR;
    int32_t Count;
    char Text[40];
};

// Any result; Kind selects the layout. A caller passes a record of the
// item's kind (at least that kind's size).
union CalcResult {
    int16_t Kind;
    CalcResultScalar Scalar;
    CalcResultPair Pair;
    CalcResultTriple Triple;
    CalcResultPosition Position;
};

#pragma pack(pop)

static_assert(sizeof(UnitRecord) == 48);
static_assert(offsetof(UnitRecord, UnitId) == 32 && offsetof(UnitRecord, Decimals) == 36 &&
              offsetof(UnitRecord, FactorX) == 40 && offsetof(UnitRecord, FactorY) == 44);
static_assert(sizeof(CalcParam) == 96);
static_assert(offsetof(CalcParam, Value) == 36 && offsetof(CalcParam, Unit) == 48);
static_assert(sizeof(CalcCategory) == 260);
static_assert(sizeof(CalcGroup) == 232);
static_assert(offsetof(CalcGroup, Name) == 8 && offsetof(CalcGroup, Param0) == 40 && offsetof(CalcGroup, Param1) == 136);
static_assert(sizeof(CalcItem) == 396);
static_assert(offsetof(CalcItem, CalcOn) == 6 && offsetof(CalcItem, ResultKind) == 12 && offsetof(CalcItem, Result) == 16);
static_assert(offsetof(CalcItem, Name) == 20 && offsetof(CalcItem, Format) == 64 && offsetof(CalcItem, Unit) == 84);
static_assert(offsetof(CalcItem, Param0) == 132 && offsetof(CalcItem, PFOn) == 228 && offsetof(CalcItem, PFMin) == 236);
static_assert(offsetof(CalcItem, PFMax) == 248 && offsetof(CalcItem, PFCenterX) == 260 && offsetof(CalcItem, PFLow) == 268);
static_assert(offsetof(CalcItem, PFHigh) == 280 && offsetof(CalcItem, PFLabel) == 292 && offsetof(CalcItem, FluenceVal) == 388);
static_assert(sizeof(CalcResultScalar) == 80);
static_assert(offsetof(CalcResultScalar, Sum) == 20 && offsetof(CalcResultScalar, Count) == 36 &&
              offsetof(CalcResultScalar, Text) == 40);
static_assert(sizeof(CalcResultPair) == 116);
static_assert(offsetof(CalcResultPair, Raw) == 8 && offsetof(CalcResultPair, Sum) == 40 &&
              offsetof(CalcResultPair, Count) == 72 && offsetof(CalcResultPair, Text) == 76);
static_assert(sizeof(CalcResultTriple) == 148);
static_assert(offsetof(CalcResultTriple, Raw) == 8 && offsetof(CalcResultTriple, Sum) == 56 &&
              offsetof(CalcResultTriple, Count) == 104 && offsetof(CalcResultTriple, Text) == 108);
static_assert(sizeof(CalcResultPosition) == 144);
static_assert(offsetof(CalcResultPosition, X) == 4 && offsetof(CalcResultPosition, SumX) == 52 &&
              offsetof(CalcResultPosition, SumSqX) == 76 && offsetof(CalcResultPosition, Count) == 100 &&
              offsetof(CalcResultPosition, Text) == 104);
static_assert(sizeof(CalcResult) == 148);

// Byte size of the result record of a kind (1-4), 0 for any other kind.
constexpr size_t CalcResultSize(int kind) {
    return kind == ResultScalar     ? sizeof(CalcResultScalar)
           : kind == ResultPair     ? sizeof(CalcResultPair)
           : kind == ResultTriple   ? sizeof(CalcResultTriple)
           : kind == ResultPosition ? sizeof(CalcResultPosition)
                                    : 0;
}

// ---------------------------------------------------------------------------
// The entry. The meaning of argument, kind and record depends on the
// command (see CalcCommand); addresses travel in the pointer-sized
// arguments. Returns a CalcStatus; a command that needs a record and is
// given none answers CalcBadAction. Never lets an exception out.
KS_EXPORT int16_t calcHandler(int16_t command, intptr_t argument, intptr_t kind, void* record);
