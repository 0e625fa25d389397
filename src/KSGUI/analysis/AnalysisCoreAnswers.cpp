/*
 * Forwards each request of the core to the results, catalogue, plot or status bar code that can
 * answer it, and stores nothing itself.
 */
#include "analysis/AnalysisCoreAnswers.h"

#include "analysis/AnalysisLinks.h"
#include "analysis/Plot.h"
#include "analysis/Results.h"
#include "analysis/ResultsGrid.h"
#include "analysis/StatusBar.h"
#include "analysis/calcs.h"

namespace Links {

void AnalysisCoreAnswers::RedrawResultsGrid() { Results::Grid().SetRedraw(true); }
void AnalysisCoreAnswers::ApplyCalcCatalogue() { calcs::ApplyCalcCatalogue(); }
void AnalysisCoreAnswers::BuildResultRows() { Results::BuildResultRows(); }
void AnalysisCoreAnswers::FillRowLabels() { Results::FillRowLabels(); }
// Goes through Analysis(), so the count comes from the links object installed at the time.
int16_t AnalysisCoreAnswers::GetSampleCount() { return Links::Analysis().GetSampleCount(); }
void AnalysisCoreAnswers::ShowSampleResults() { Results::ShowSampleResults(); }
bool AnalysisCoreAnswers::StatsOn() { return calcs::gbStatsOn; }
void AnalysisCoreAnswers::ShowStatistics() { Results::ShowStatistics(); }
void AnalysisCoreAnswers::SetStatusPanel(int16_t message, bool value) { StatusBar::SetStatusPanel(message, value); }
void AnalysisCoreAnswers::UpdatePolarStatistics() { Results::UpdatePolarStatistics(); }
// The settings are those of the installed links object, while the table is the shared one whose
// captions FillPolarPlotCaptions fills.
void AnalysisCoreAnswers::SelectPolarPlotRows() {
    Plot::SelectPolarPlotRows(Plot::PolarStatistics, Links::Analysis().PlotConfig());
}
void AnalysisCoreAnswers::FillPolarPlotCaptions() { Plot::FillPolarPlotCaptions(Plot::PolarStatistics, Plot::kLastRow); }

}  // namespace Links
