// The main window's controls as Edit > Copy sees them: which one has the
// focus, the results grid's selection, the test information's selected
// text, and the tool tip that confirms a copy.
#pragma once

#include "mainwin/Edit.h"

namespace forms {

class EditControls : public Edit::EditPort {
public:
    Edit::ActiveControl Active() override;
    Edit::GridSelection ResultsSelection() override;
    void CollapseResultsSelection() override;
    bool TestInfoVisible() override;
    std::string TestInfoSelectedText() override;
    void ShowToolTip() override;

    static void Install();
    static void Uninstall();
};

}  // namespace forms
