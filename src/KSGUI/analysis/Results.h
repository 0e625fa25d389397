// The results of the samples: which calculation goes on which row of the
// results grid, the raw results kept per sample (ResultsMatrix), showing a
// sample (calculated afresh, recalculated, or re-tested from its stored
// values), the statistics over the samples with the polar statistics, and
// the results export and report texts. Every number shown comes from
// kscalc32.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kscalc32.h"
#include "ksview32.h"

namespace Results {

enum ResultsGridColumn : int16_t { Label = 0, PassFail = 1, Value = 2, Min = 3, Mean = 4, Max = 5, Sigma = 6 };
enum StatisticKind : int16_t { StatMin = 0, StatMean = 1, StatMax = 2, StatSigma = 3 };

struct ResultRow {
    std::string Label;      // Windows-1252
    int16_t CalcIndex = 0;  // catalogue index; 0 for a group header row
};

// The raw values of one item's result for one sample, before unit
// conversion: scalar 1, pair 2, triple 3, position x, y, r.
struct StoredResult {
    int16_t ResultKind = 0;
    float Values[3] = {};
};

// ---- rows and the per-sample store ----------------------------------------

// Rows 0..RowCount-1 of the grid.
const std::vector<ResultRow>& Rows();
int16_t RowCount();
int16_t LabelWidth();
// The stored result of (catalogue index, sample), or null outside the store.
StoredResult* Stored(int16_t index, int16_t sample);
int16_t StoredSamples();

// ---- results grid -----------------------------------------------------------

// Sizes and clears the store for n samples and builds the grid.
void InitResults(int16_t n);
void BuildResultRows();
void FillRowLabels();
int16_t RebuildResultsGrid();
void ClearResultsGrid(const std::string& caption);
int16_t ShowSampleResults();
int16_t CalculateAndShow();
int16_t RecalculateAndShow();
int16_t ShowStoredResults();
int16_t PrepareProfiles();
int16_t GetRowCalcKey(int16_t row);
// Empty for a sample below 1; the key when the stored result of (key,
// sample) is a position (x, y set) or a scalar (value set); 0 otherwise.
std::optional<int16_t> GetSamplePosition(int16_t sample, int16_t key, float& x, float& y);
std::optional<int16_t> GetSampleValue(int16_t sample, int16_t key, float& value);
void SetApertureSizeFromCalc(ApertureSpec& aperture, int16_t& index);
std::string GetSampleCaption(const ImageRecord& image);
std::string FormatImageDateTime(const ImageRecord& image);
std::string GetImageFileName(const ImageRecord& image);
std::string GetStatisticName(int16_t kind);

// ---- statistics over samples ------------------------------------------------

int16_t AccumulateStatistics();
int16_t ResetStatistics();
int16_t RecomputeStatistics();
int16_t RedoStatistics();
std::string FormatStatistic(int16_t index, int16_t kind);
int16_t ShowStatistics();
int32_t GetStatsSampleCount();
int32_t GetStatsFailCount();
float RadiusFromReference(float x, float y, const RefPointSpec* reference);
void SendPolarPoints(bool usePeak);
void ComputePolarStatistics(PlotSpec& plot, bool takeCurrent);
int16_t UpdatePolarStatistics();

// The block the scatter plot draws its mean mark and circle from; the image
// record points to it.
PolarSummary& PolarSummaryBlock();
// The stored position of each sample (1..1024; element 0 unused).
const std::vector<ScatterPoint>& PolarPoints();

// ---- results export and report texts ---------------------------------------

// Writes the results text file through a temporary file in the same folder
// and a rename, so an old file is replaced only by a complete one. 0 when
// written; otherwise the classic run-time error number (ExportErrorText).
int16_t ExportResults(const std::string& path);
std::string ExportErrorText(int16_t error);
std::string BuildExportHeader();
std::string BuildExportSampleLine(int16_t sample);
// Empty for a kind outside 0-3.
std::string BuildExportStatisticLine(int16_t kind);
std::string SplitResultText(int16_t index, const std::string& text);
std::string SplitPairText(const std::string& text);
std::string SplitTripleText(const std::string& text);
std::string SplitPositionText(const std::string& text);
std::string GetPassFailMark(bool pfOn, bool pass, const std::string& passText);

// The calculation table of the report form: five label columns of 40 rows
// and the divider line.
struct ReportLabel {
    std::string Caption;
    bool Visible = false;
};
struct ReportCalcTable {
    std::array<std::array<ReportLabel, 40>, 5> Columns;  // lblCalcsCol1..5
    bool DividerVisible = false;                          // Line1
};
void FillReportCalcs(ReportCalcTable& table, int16_t sample);
void FillReportPolarTable(ReportCalcTable& table, int16_t any);

}  // namespace Results
