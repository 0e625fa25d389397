/*
 * Turns one Copy command into clipboard text or a request to the view library. CopyToClipboard
 * asks the port which control is active: grid text is assembled by CopyResultsBlock, test
 * information comes ready from the port, and anything else falls through to the plot copy. With no
 * port set, the default EditPort answers Other, so the plot is copied.
 */
#include "mainwin/Edit.h"

#include <algorithm>

#include "analysis/ResultsGrid.h"
#include "capture/Image.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/ToolTip.h"
#include "ksview32.h"
#include "core/Trace.h"

namespace Edit {
namespace {

EditPort gNone;
EditPort* gPort = nullptr;

void Tip(const char* text) {
    gsToolTipText = text;
    Port().ShowToolTip();
}

// Pads but never cuts: a text as long as the width or longer comes back whole.
std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

void SetPort(EditPort* port) { gPort = port; }
EditPort& Port() { return gPort ? *gPort : gNone; }

std::string CopyResultsBlock(Results::GridState& grid, const GridSelection& s) {
    // With Row 5, RowSel 2, Col 3 and ColSel 1, rows 2 to 5 and columns 0 to 3 are copied.
    const int lastCol = std::max(s.Col, s.ColSel);
    const int firstRow = std::min(s.Row, s.RowSel);
    const int lastRow = std::max(s.Row, s.RowSel);
    std::string text;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col <= lastCol; ++col) {
            grid.SetRow(row);
            grid.SetCol(col);
            const std::string& cell = grid.Text(row, col);
            // Tested first, so the last column is never padded, not even the label when column 0
            // is the only one.
            if (col == lastCol)
                text += cell + "\r\n";
            else if (col == 0)
                text += Padded(cell, 45) + "\t";
            else if (col == 1)
                text += cell + "\t";
            else
                text += Padded(cell, 15) + "\t";
        }
    }
    return text;
}

void CopyToClipboard() {
    EditPort& port = Port();
    switch (port.Active()) {
        case ActiveControl::ResultsGrid: {
            Results::GridState& grid = Results::Grid();
            // The copy moves the grid's current cell, so redrawing is held until the selection is
            // collapsed. The selection is read before the first move.
            grid.SetRedraw(false);
            const std::string text = CopyResultsBlock(grid, port.ResultsSelection());
            // The tip says only what was done.
            if (Ports::Ui().SetClipboardText(text)) Tip("Copied Results to Clipboard");
            port.CollapseResultsSelection();
            grid.SetRedraw(true);
            return;
        }
        case ActiveControl::TestInfo:
            if (!port.TestInfoVisible()) return;
            if (Ports::Ui().SetClipboardText(port.TestInfoSelectedText() + "\r\n")) Tip("Copied Text to Clipboard");
            return;
        case ActiveControl::Other: break;
    }
    View::DebugTrace("vView:gnVM_VIEW_COPY: Copying Plot to Clipboard.");
    const int16_t status =
        int16_t(ZerudeHandler(gnVM_VIEW_COPY, reinterpret_cast<intptr_t>(&Image::CurrentImage), 0, 0));
    if (status != 0)
        Globals::ShowViewError(status);
    else
        Tip("Copied Plot to Clipboard");
}

int LoadEditSettings() { return 0; }

}  // namespace Edit
