/*
 * Puts the presenter's rows on screen and hands each user action back to it. The constructor loads
 * the presenter, builds the controls and fills them through Sync. After that a new selection goes
 * to ChooseUnit and is followed by another Sync, while a button goes to Click, after which the
 * dialog ends if the presenter says it is closed. The presenter's combos are the source for each
 * choice's list, selection, enabling and visibility.
 */
#include "core/forms/frmUnits.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/forms/FormHelpers.h"

namespace forms {

frmUnits::frmUnits(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, UnitsDialog::kCaption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION) {
    // Loaded before the rows are built, because captions and descriptions are copied from them
    // once, here; Sync refreshes only the choices.
    presenter_.Load();

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* directions = new wxStaticText(this, wxID_ANY, UnitsDialog::kDirections);
    directions->Wrap(FromDIP(440));
    top->Add(directions, 0, wxALL, FromDIP(8));

    auto* grid = new wxFlexGridSizer(3, FromDIP(4), FromDIP(8));
    for (int i = 0; i < UnitsDialog::kRows; ++i) {
        const UnitsDialog::Row& row = presenter_.RowAt(i);
        lblUnit_[static_cast<size_t>(i)] = new wxStaticText(this, wxID_ANY, FromUtf8(row.Caption));
        cboUnit_[static_cast<size_t>(i)] = new wxChoice(this, wxID_ANY);
        lblDescription_[static_cast<size_t>(i)] = new wxStaticText(this, wxID_ANY, FromUtf8(row.Description));
        grid->Add(lblUnit_[static_cast<size_t>(i)], 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(cboUnit_[static_cast<size_t>(i)], 0, wxEXPAND);
        grid->Add(lblDescription_[static_cast<size_t>(i)], 0, wxALIGN_CENTER_VERTICAL);
        cboUnit_[static_cast<size_t>(i)]->Bind(wxEVT_CHOICE, [this, i](wxCommandEvent&) { OnChoice(i); });
    }
    top->Add(grid, 0, wxLEFT | wxRIGHT, FromDIP(8));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    auto* help = new wxButton(this, wxID_HELP, "Help");
    ok->SetDefault();
    buttons->AddStretchSpacer();
    for (wxButton* b : {ok, cancel, help}) buttons->Add(b, 0, wxLEFT, FromDIP(6));
    top->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCommand(UnitsDialog::OK); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCommand(UnitsDialog::Cancel); });
    help->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCommand(UnitsDialog::Help); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(UnitsDialog::Cancel); });

    // The choices are filled before the sizer measures them; fitted while empty, they could come
    // out too narrow for their units.
    Sync();
    SetSizerAndFit(top);
    CentreOnParent();
}

void frmUnits::ShowDialog(wxWindow* parent) {
    frmUnits dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

void frmUnits::Sync() {
    for (int i = 0; i < UnitsDialog::kRows; ++i) {
        const Units::UnitCombo& combo = presenter_.RowAt(i).Combo;
        wxChoice* choice = cboUnit_[static_cast<size_t>(i)];
        // A differing count triggers the refill, as on the first Sync, when the choice is still
        // empty. This relies on a row's items not changing while their number stays the same.
        if (choice->GetCount() != combo.Items.size()) {
            choice->Clear();
            for (const std::string& item : combo.Items) choice->Append(FromCp1252(item));
        }
        // Set after any refill, since Clear drops the selection. SetSelection sends no
        // wxEVT_CHOICE, so Sync does not lead back into OnChoice.
        choice->SetSelection(combo.ListIndex);
        choice->Enable(combo.Enabled);
        choice->Show(combo.Visible);
    }
}

void frmUnits::OnChoice(int row) {
    presenter_.ChooseUnit(row, cboUnit_[static_cast<size_t>(row)]->GetSelection());
    Sync();
}

// The presenter decides whether the dialog ends: if Click leaves it open, the dialog stays up.
void frmUnits::OnCommand(int16_t button) {
    presenter_.Click(button);
    if (presenter_.Closed()) EndModal(button == UnitsDialog::OK ? wxID_OK : wxID_CANCEL);
}

}  // namespace forms
