// The Units dialog: one row per category with its caption, its units and
// its description, over the UnitsDialog presenter.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "core/UnitsDialog.h"

class wxChoice;
class wxStaticText;

namespace forms {

class frmUnits : public wxDialog {
public:
    explicit frmUnits(wxWindow* parent);

    // Shows the dialog modally over the main window.
    static void ShowDialog(wxWindow* parent = nullptr);

    UnitsDialog& Presenter() { return presenter_; }
    wxChoice* UnitChoice(int row) { return cboUnit_[static_cast<size_t>(row)]; }

private:
    void Sync();
    void OnChoice(int row);
    void OnCommand(int16_t button);

    UnitsDialog presenter_;
    std::array<wxStaticText*, UnitsDialog::kRows> lblUnit_{};
    std::array<wxChoice*, UnitsDialog::kRows> cboUnit_{};
    std::array<wxStaticText*, UnitsDialog::kRows> lblDescription_{};
};

}  // namespace forms
