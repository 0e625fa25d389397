// Edit > Copy: whatever the operator is looking at goes to the clipboard,
// chosen by the main window's active control: the results block, the
// selected test information text, or the picture of the image window.
#pragma once

#include <string>

namespace Results {
class GridState;
}

namespace Edit {

enum class ActiveControl { Other, ResultsGrid, TestInfo };

// A grid selection as the grid reports it: the current cell and the other
// corner of the selected block.
struct GridSelection {
    int Row = 0;
    int Col = 0;
    int RowSel = 0;
    int ColSel = 0;
};

// What the main window tells about its controls.
class EditPort {
public:
    virtual ~EditPort() = default;
    virtual ActiveControl Active() { return ActiveControl::Other; }
    virtual GridSelection ResultsSelection() { return {}; }
    // Collapses the grid's selection to its current cell.
    virtual void CollapseResultsSelection() {}
    virtual bool TestInfoVisible() { return false; }
    virtual std::string TestInfoSelectedText() { return {}; }
    // Shows the self-closing tool tip with gsToolTipText.
    virtual void ShowToolTip() {}
};

void SetPort(EditPort* port);
EditPort& Port();

// The results block of a selection: every row between the current and the
// selection's row, columns 0 to the larger column; the label padded to 45,
// the mark, the other columns padded to 15, TABs between, CR LF after
// each row. The grid's current cell ends on the last cell copied.
std::string CopyResultsBlock(Results::GridState& grid, const GridSelection& selection);

// The Edit menu's Copy and the toolbar's Copy.
void CopyToClipboard();
// The module's step of the power-up settings sequence: nothing to read.
int LoadEditSettings();

}  // namespace Edit
