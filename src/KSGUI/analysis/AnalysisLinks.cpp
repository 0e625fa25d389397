/*
 * Gives the analysis modules their default answers from the program's globals, the results grid,
 * the polar-plot table and the camera and view libraries. Callers reach the current object through
 * Analysis(), and SetAnalysis swaps it. Only a pointer is swapped, so ownership stays with the
 * installer.
 */
#include "analysis/AnalysisLinks.h"

#include "analysis/Plot.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "core/Brixel.h"
#include "ksfg32.h"
#include "ksview32.h"

namespace Links {
namespace {
// The TTL pulse of the timing command set.
constexpr int32_t kTtlPulse = 411;
AnalysisLinks gDefault;
AnalysisLinks* gLinks = &gDefault;
}  // namespace

std::string AnalysisLinks::MainIniPath() { return Brixel::gsMainIniPath; }
bool AnalysisLinks::DebugMode() { return Brixel::gbDebugMode; }
bool AnalysisLinks::ViewReady() { return Brixel::gbViewReady; }

void AnalysisLinks::GridSetup(int16_t labelWidth, int rows, int cols) { Results::Grid().Setup(labelWidth, rows, cols); }

void AnalysisLinks::OnResizeStats() {
    Results::Grid().Setup(Results::LabelWidth(), -1, 7);
    for (int16_t i = 0; i < 4; ++i) Results::Grid().SetStatsHeader(i, Results::GetStatisticName(i));
}

bool AnalysisLinks::HasShutterControl() { return fgTiming(FGM_SHUTTER, FG_QUERY, nullptr) == 0; }

void AnalysisLinks::SetOutputLine(int16_t mode) {
    int16_t record = 0;
    fgConfig(FGM_OUTPUT_LINE, mode, &record);
}

void AnalysisLinks::PulseOutput() {
    // The camera library answers this command without acting on it.
    int32_t value = 100;
    fgTiming(kTtlPulse, -2, &value);
}

void AnalysisLinks::GetPlotConfig(PlotSpec& out) {
    // The object's own settings go in first, so a field that the library does not write keeps the
    // program's value.
    out = plot_;
    ZerudeHandler(gnVM_PLOT_CONFIG, gnCONFIG_GET, 0, reinterpret_cast<intptr_t>(&out));
}

void AnalysisLinks::SendScatterPoints(int16_t count, const ScatterPoint* points) {
    ZerudeHandler(gnVM_SCATTER_DATA, gnCONFIG_SET, count, reinterpret_cast<intptr_t>(points));
}

AnalysisLinks& Analysis() { return *gLinks; }

// Only the address is kept: an installed object must stay alive until another one, or null, takes
// its place.
void SetAnalysis(AnalysisLinks* links) { gLinks = links ? links : &gDefault; }

void AnalysisLinks::FormatPolarPlotValues() { Plot::FormatPolarPlotValues(Plot::PolarStatistics, Plot::kLastRow); }

void AnalysisLinks::FillPolarPlotValues() { Plot::FillPolarPlotValues(Plot::PolarStatistics, Plot::kLastRow); }

}  // namespace Links
