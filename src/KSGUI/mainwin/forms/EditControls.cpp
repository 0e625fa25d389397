#include "mainwin/forms/EditControls.h"

#include <wx/app.h>
#include <wx/grid.h>

#include "analysis/forms/ResultsGridView.h"
#include "core/forms/frmToolTip.h"
#include "mainwin/forms/frmBrixel.h"

namespace forms {
namespace {

wxGrid* ResultsGrid() {
    auto* main = wxTheApp ? dynamic_cast<frmBrixel*>(wxTheApp->GetTopWindow()) : nullptr;
    return main && main->grdResults() ? main->grdResults()->Grid() : nullptr;
}

EditControls gControls;

}  // namespace

Edit::ActiveControl EditControls::Active() {
    wxGrid* grid = ResultsGrid();
    for (wxWindow* w = wxWindow::FindFocus(); w && grid; w = w->GetParent())
        if (w == grid) return Edit::ActiveControl::ResultsGrid;
    return Edit::ActiveControl::Other;
}

Edit::GridSelection EditControls::ResultsSelection() {
    Edit::GridSelection s;
    wxGrid* grid = ResultsGrid();
    if (!grid) return s;
    s.Row = s.RowSel = std::max(grid->GetGridCursorRow(), 0);
    s.Col = s.ColSel = std::max(grid->GetGridCursorCol(), 0);
    for (const wxGridBlockCoords& block : grid->GetSelectedBlocks()) {
        s.RowSel = block.GetTopRow() == s.Row ? block.GetBottomRow() : block.GetTopRow();
        s.ColSel = block.GetLeftCol() == s.Col ? block.GetRightCol() : block.GetLeftCol();
        break;
    }
    return s;
}

void EditControls::CollapseResultsSelection() {
    if (wxGrid* grid = ResultsGrid()) grid->ClearSelection();
}

void EditControls::ShowToolTip() { frmToolTip::ShowToolTip(); }

void EditControls::Install() { Edit::SetPort(&gControls); }
void EditControls::Uninstall() { Edit::SetPort(nullptr); }

}  // namespace forms
