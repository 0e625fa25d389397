// The results grid grdResults with its caption label lblResultsHeader and
// the statistics column labels lblStatsHdr 0-3, mirroring Results::Grid().
// The main window places it; its column widths follow the label width and
// its own width.
#pragma once

#include <wx/control.h>
#include <wx/panel.h>

#include <array>
#include <functional>
#include <vector>

#include "analysis/ResultsGrid.h"

class wxGrid;
class wxStaticText;

namespace forms {

// A caption of one line whose text changes often: it draws the text
// itself, in the font and colours it took when made, so a new text is one
// small repaint, with no new layout of the window and no measuring.
class CaptionText : public wxControl {
public:
    explicit CaptionText(wxWindow* parent);
    void SetLabel(const wxString& label) override;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent&);
};

class ResultsGridView : public wxPanel {
public:
    explicit ResultsGridView(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~ResultsGridView() override;

    wxGrid* Grid() { return grdResults_; }
    CaptionText* Header() { return lblResultsHeader_; }
    wxStaticText* StatsHeader(int i) { return lblStatsHdr_[size_t(i)]; }

    // Brings every control in line with the state.
    void Mirror();

    // The column widths in pixels for the grid's width and column count;
    // the main window computes them. Without one the columns share the
    // width evenly.
    using ColumnSizer = std::function<std::vector<int>(int gridWidth, int cols)>;
    void SetColumnSizer(ColumnSizer sizer);
    // The statistics captions show only in the statistics layout.
    void ShowStatsHeaders(bool shown);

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

    CaptionText* lblResultsHeader_ = nullptr;
    std::array<wxStaticText*, 4> lblStatsHdr_{};
    wxGrid* grdResults_ = nullptr;
    ColumnSizer sizer_;
    bool statsHeadersShown_ = false;
};

}  // namespace forms
