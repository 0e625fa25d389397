/*
 * Answers what Edit > Copy asks about focus, selection and text by looking the controls up from
 * the application's top window on each call, so no control pointer is kept here. Install hands the
 * one port object to Edit and Uninstall takes it back; the object has no state of its own. When
 * the main window or a control is absent, the answers fall back to Other, a default selection or
 * an empty text.
 */
#include "mainwin/forms/EditControls.h"

#include <wx/app.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include "analysis/forms/ResultsGridView.h"
#include "core/forms/FormHelpers.h"
#include "core/forms/frmToolTip.h"
#include "mainwin/forms/frmBrixel.h"

namespace forms {
namespace {

// Null before wx has an application and when its top window is of another class, so callers must
// test it.
frmBrixel* Main() { return wxTheApp ? dynamic_cast<frmBrixel*>(wxTheApp->GetTopWindow()) : nullptr; }

wxGrid* ResultsGrid() {
    frmBrixel* main = Main();
    return main && main->grdResults() ? main->grdResults()->Grid() : nullptr;
}

wxTextCtrl* InfoBox() {
    frmBrixel* main = Main();
    return main ? main->txtInfo() : nullptr;
}

EditControls gControls;

}  // namespace

Edit::ActiveControl EditControls::Active() {
    wxGrid* grid = ResultsGrid();
    wxTextCtrl* info = InfoBox();
    // The focus often sits on a child of the grid, such as its cell window, so the walk climbs the
    // parents until it meets one of the two controls.
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
        if (grid && w == grid) return Edit::ActiveControl::ResultsGrid;
        if (info && w == info) return Edit::ActiveControl::TestInfo;
    }
    return Edit::ActiveControl::Other;
}

bool EditControls::TestInfoVisible() {
    wxTextCtrl* info = InfoBox();
    return info && info->IsShown();
}

std::string EditControls::TestInfoSelectedText() {
    wxTextCtrl* info = InfoBox();
    if (!info) return {};
    // Back to the record's form: Windows-1252 with CR LF line ends.
    wxString text = info->GetStringSelection();
    text.Replace("\n", "\r\n");
    return forms::ToCp1252(text).Text;
}

Edit::GridSelection EditControls::ResultsSelection() {
    Edit::GridSelection s;
    wxGrid* grid = ResultsGrid();
    if (!grid) return s;
    // A grid without a current cell reports -1, raised to 0 here.
    s.Row = s.RowSel = std::max(grid->GetGridCursorRow(), 0);
    s.Col = s.ColSel = std::max(grid->GetGridCursorCol(), 0);
    for (const wxGridBlockCoords& block : grid->GetSelectedBlocks()) {
        // The far end is the block edge the cursor is not on: cursor row 5 in rows 2 to 5 gives
        // RowSel 2, in rows 5 to 8 it gives 8. Only the first block counts.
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
