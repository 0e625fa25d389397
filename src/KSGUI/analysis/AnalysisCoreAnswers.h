// The core's links (units dialog, tool tip, small windows) answered by the
// analysis modules: the catalogue, the results grid, the statistics and the
// status bar. The program's links object derives from this one and adds
// what the other subsystems answer.
#pragma once

#include "core/CoreLinks.h"

namespace Links {

class AnalysisCoreAnswers : public CoreLinks {
public:
    void RedrawResultsGrid() override;
    void ApplyCalcCatalogue() override;
    void BuildResultRows() override;
    void FillRowLabels() override;
    int16_t GetSampleCount() override;
    void ShowSampleResults() override;
    bool StatsOn() override;
    void ShowStatistics() override;
    void SetStatusPanel(int16_t message, bool value) override;
    void UpdatePolarStatistics() override;
    void SelectPolarPlotRows() override;
    void FillPolarPlotCaptions() override;
};

}  // namespace Links
