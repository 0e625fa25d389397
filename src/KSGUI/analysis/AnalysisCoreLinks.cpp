/*
 * Passes requests on to the results grid, the calculation catalogue, the polar plot and the status
 * bar, with no state kept between calls.
 */
#include "analysis/AnalysisCoreLinks.h"

#include "analysis/AnalysisLinks.h"
#include "analysis/Plot.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"

namespace Links {

void AnalysisCoreLinks::RedrawResultsGrid() { Results::Grid().SetRedraw(true); }
void AnalysisCoreLinks::ApplyCalcCatalogue() { calcs::ApplyCalcCatalogue(); }
void AnalysisCoreLinks::BuildResultRows() { Results::BuildResultRows(); }
void AnalysisCoreLinks::FillRowLabels() { Results::FillRowLabels(); }
int16_t AnalysisCoreLinks::GetSampleCount() { return Links::Analysis().GetSampleCount(); }
void AnalysisCoreLinks::ShowSampleResults() { Results::ShowSampleResults(); }
// Reads the flag at the moment of the call, so a caller that keeps the answer will not see a later
// change.
bool AnalysisCoreLinks::StatsOn() { return calcs::gbStatsOn; }
void AnalysisCoreLinks::ShowStatistics() { Results::ShowStatistics(); }
void AnalysisCoreLinks::SetStatusPanel(int16_t message, bool value) { StatusBar::SetStatusPanel(message, value); }
void AnalysisCoreLinks::UpdatePolarStatistics() { Results::UpdatePolarStatistics(); }
// The plot settings are fetched through Analysis(), so a replaced links object also changes which
// settings decide the rows.
void AnalysisCoreLinks::SelectPolarPlotRows() {
    Plot::SelectPolarPlotRows(Plot::PolarStatistics, Links::Analysis().PlotConfig());
}
void AnalysisCoreLinks::FillPolarPlotCaptions() { Plot::FillPolarPlotCaptions(Plot::PolarStatistics, Plot::kLastRow); }

}  // namespace Links
