// The results grid grdResults with its caption label lblResultsHeader and
// the statistics column labels lblStatsHdr 0-3, mirroring Results::Grid().
// The main window places it; its column widths follow the label width and
// its own width.
#pragma once

// The port's static text first: the generic one's header leaves it out.
#include <wx/stattext.h>
#include <wx/generic/stattextg.h>
#include <wx/panel.h>

#include <array>

#include "analysis/ResultsGrid.h"

class wxGrid;

namespace forms {

class ResultsGridView : public wxPanel {
public:
    explicit ResultsGridView(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~ResultsGridView() override;

    wxGrid* Grid() { return grdResults_; }
    wxGenericStaticText* Header() { return lblResultsHeader_; }
    wxStaticText* StatsHeader(int i) { return lblStatsHdr_[size_t(i)]; }

    // Brings every control in line with the state.
    void Mirror();

private:
    void OnChange(Results::GridState::Change change);
    void MirrorPending();
    void MirrorShape();
    void MirrorCells();
    void MirrorChangedCells();
    void MirrorVisible();
    void MirrorColours();
    void MirrorHeader();
    void LayoutColumns();

    wxGenericStaticText* lblResultsHeader_ = nullptr;
    std::array<wxStaticText*, 4> lblStatsHdr_{};
    wxGrid* grdResults_ = nullptr;
    int markWidth_ = 0;
};

}  // namespace forms
