#include "analysis/AnalysisLinks.h"

#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"

namespace Links {
namespace {
AnalysisLinks gDefault;
AnalysisLinks* gLinks = &gDefault;
}  // namespace

void AnalysisLinks::GridSetup(int16_t labelWidth, int rows, int cols) { Results::Grid().Setup(labelWidth, rows, cols); }

void AnalysisLinks::OnResizeStats() {
    Results::Grid().Setup(Results::LabelWidth(), -1, 7);
    for (int16_t i = 0; i < 4; ++i) Results::Grid().SetStatsHeader(i, Results::GetStatisticName(i));
}

AnalysisLinks& Analysis() { return *gLinks; }

void SetAnalysis(AnalysisLinks* links) { gLinks = links ? links : &gDefault; }

}  // namespace Links
