// State and helpers shared by the parts of the Results module (grid,
// statistics, export). Not for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Results.h"
#include "kscalc32.h"

namespace Results::detail {

struct State {
    std::vector<ResultRow> Rows{ResultRow{}};
    int16_t RowCount = 1;
    int16_t LabelWidth = 0;
    // ResultsMatrix: (item 1..Items) x (sample 1..Samples); index 0 unused.
    int16_t Items = 0;
    int16_t Samples = 0;
    std::vector<StoredResult> Matrix;
    // One result buffer per kind (1-4), reused by every fetch.
    CalcResult Buffers[5] = {};
    int32_t StatsSampleCount = 0;
    int32_t StatsFailCount = 0;
    std::vector<ScatterPoint> PolarPoints;
    PolarSummary Summary{};
    float CenterX = 0.0f, CenterY = 0.0f;  // plot centre kept for unknown centre modes
    // The sample whose values the grid's value and pass/fail columns hold;
    // 0 while they hold none.
    int16_t GridSample = 0;
};

State& S();

bool IsValueKind(int16_t kind);
// The buffer of a kind (1-4), its Kind field set.
CalcResult& Buffer(int16_t kind);
// Copies stored raw values into the raw fields of a result, and back.
void LoadRaw(CalcResult& result, const StoredResult& stored);
void SaveRaw(const CalcResult& result, StoredResult& stored);
// The result passed every test of its kind.
bool Passed(const CalcResult& result);
// The result's text up to its first zero byte; valid until the buffer is
// used again.
std::string_view Text(const CalcResult& result);

// The current image record, or null.
ImageRecord* CurrentImage();
// Fetches the item's current result into the buffer of its kind.
int16_t Fetch(const CalcItem& item, CalcResult*& result);
// Re-tests and formats the stored values of (item, sample) into the buffer
// of the item's kind. Null for an item of another kind.
CalcResult* Retest(int16_t index, int16_t sample, int16_t* status = nullptr);
// The same for a value the sample holds; null when it holds none of the
// item (the calculation was off when the sample was analysed).
CalcResult* RetestHeld(int16_t index, int16_t sample, int16_t* status = nullptr);

// What the results grid shows in a row for a sample: its value text (empty
// when there is no value) and whether the value passed its tests. The
// grid's own cells while they hold that sample; else the stored value
// re-tested, as the grid shows a sample whose image is gone.
struct ShownValue {
    std::string Text;
    bool Passed = true;
};
ShownValue GridRowValue(int16_t row, int16_t sample);

}  // namespace Results::detail
