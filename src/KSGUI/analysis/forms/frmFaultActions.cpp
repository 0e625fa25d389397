/*
 * Builds a dialog of check boxes, option buttons and a TTL choice from a presenter's lists, at
 * positions converted from twips. Controls are created in the order of those lists, so an index in
 * chkAction_ or optAction_ is also the presenter's index. Clicks on the rows go to the presenter
 * and Mirror then copies values, visibility and enabling back. The presenter must be loaded first,
 * since the rows, the frame and the form's height are read from it.
 */
#include "analysis/forms/frmFaultActions.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <algorithm>

#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

// The design is in twips of a screen of 15 twips per pixel.
constexpr int kTwipsPerPixel = 15;

}  // namespace

frmFaultActions::frmFaultActions(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FaultActionsDialog::kCaption, wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    presenter_.Load(kTwipsPerPixel);
    // The design's font was narrower than ours: its positions grow with the
    // width of a character (about 6 pixels there).
    const double scale = std::max(1.0, GetCharWidth() / 6.0);
    // Converts design twips to pixels, rounded to the nearest: 75 twips give 5 pixels at scale 1
    // and 8 at scale 1.5 (7.5 + 0.5).
    auto at = [scale](int twips) { return int(twips * scale / kTwipsPerPixel + 0.5); };
    // There is no sizer; as the dialog's sole child the panel is stretched over the client area,
    // and the controls keep their fixed places on it.
    auto* panel = new wxPanel(this);

    lblDirections_ = new wxStaticText(panel, wxID_ANY, FaultActionsDialog::kDirections, wxPoint(at(75), at(135)),
                                      wxSize(at(3555), at(735)));
    lblDirections_->Wrap(at(3555));

    for (size_t n = 0; n < presenter_.CheckBoxes().size(); ++n) {
        const FaultActionsDialog::Control& c = presenter_.CheckBoxes()[n];
        auto* box = new wxCheckBox(panel, wxID_ANY, FromCp1252(c.Caption), wxPoint(at(FaultActionsDialog::kCheckLeft), at(c.Top)),
                                   wxSize(at(FaultActionsDialog::kCheckWidth), -1));
        box->Bind(wxEVT_CHECKBOX, [this, n](wxCommandEvent& e) {
            presenter_.ClickCheck(int(n), e.IsChecked());
            Mirror();
        });
        chkAction_.push_back(box);
    }
    for (size_t n = 0; n < presenter_.OptionButtons().size(); ++n) {
        const FaultActionsDialog::Control& c = presenter_.OptionButtons()[n];
        // Only the first option opens a radio group; the following ones join it, so choosing one
        // clears the others.
        auto* option = new wxRadioButton(panel, wxID_ANY, FromCp1252(c.Caption),
                                         wxPoint(at(FaultActionsDialog::kOptionLeft), at(c.Top)),
                                         wxSize(at(FaultActionsDialog::kOptionWidth), -1), n == 0 ? wxRB_GROUP : 0);
        option->Bind(wxEVT_RADIOBUTTON, [this, n](wxCommandEvent&) {
            presenter_.ClickOption(int(n));
            Mirror();
        });
        optAction_.push_back(option);
    }
    // A radio group always has one button on: this hidden one stands for
    // "no option chosen".
    noOption_ = new wxRadioButton(panel, wxID_ANY, "", wxPoint(0, 0), wxDefaultSize, optAction_.empty() ? wxRB_GROUP : 0);
    noOption_->Hide();

    // A panel of its own keeps the two TTL buttons apart from the action options, so a choice in
    // one group leaves the other alone.
    auto* frame = new wxPanel(panel, wxID_ANY, wxPoint(at(FaultActionsDialog::kFrameLeft), at(presenter_.FrameTop())),
                              wxSize(at(FaultActionsDialog::kFrameWidth), at(FaultActionsDialog::kFrameHeight)));
    optTTL_.push_back(new wxRadioButton(frame, wxID_ANY, "TTL High", wxPoint(0, 0), wxSize(at(1455), -1), wxRB_GROUP));
    optTTL_.push_back(new wxRadioButton(frame, wxID_ANY, "TTL Low", wxPoint(0, at(360)), wxSize(at(1575), -1)));
    // Index 0 is TTL High. No Mirror follows, as the radio buttons already show the choice.
    for (int i = 0; i < 2; ++i)
        optTTL_[size_t(i)]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { presenter_.ChooseTtl(i == 0); });

    const char* captions[3] = {"OK", "Cancel", "&Help"};
    const int ids[3] = {wxID_OK, wxID_CANCEL, wxID_HELP};
    // The index is the button number passed to OnCommand, so this order must match the presenter's
    // numbering.
    for (int i = 0; i < 3; ++i) {
        auto* b = new wxButton(panel, ids[i], captions[i], wxPoint(at(FaultActionsDialog::kButtonLeft[i]), at(presenter_.ButtonsTop())),
                               wxSize(at(FaultActionsDialog::kButtonWidth), at(FaultActionsDialog::kButtonHeight)));
        b->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(int16_t(i)); });
        cmdCommand_.push_back(b);
    }
    cmdCommand_[0]->SetDefault();
    SetEscapeId(wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(FaultActionsDialog::Cancel); });

    SetClientSize(at(FaultActionsDialog::kFormWidth), at(presenter_.FormHeight()));
    Mirror();
    CentreOnParent();
}

// Blocks until the dialog has closed; the dialog is destroyed on return.
void frmFaultActions::ShowDialog(wxWindow* parent) {
    frmFaultActions dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

void frmFaultActions::Mirror() {
    for (size_t n = 0; n < chkAction_.size(); ++n) {
        const FaultActionsDialog::Control& c = presenter_.CheckBoxes()[n];
        chkAction_[n]->SetValue(c.Value);
        chkAction_[n]->Show(c.Visible);
    }
    // Turning one radio button on clears the rest of its group, so only a chosen option is set. If
    // none is chosen, the hidden button takes the mark and the visible ones go blank.
    bool anyChosen = false;
    for (size_t n = 0; n < optAction_.size(); ++n) {
        const FaultActionsDialog::Control& c = presenter_.OptionButtons()[n];
        if (c.Value) {
            optAction_[n]->SetValue(true);
            anyChosen = true;
        }
        optAction_[n]->Enable(c.Enabled);
        optAction_[n]->Show(c.Visible);
    }
    if (!anyChosen) noOption_->SetValue(true);
    optTTL_[presenter_.TtlHigh() ? 0 : 1]->SetValue(true);
    for (wxRadioButton* r : optTTL_) r->Enable(presenter_.TtlEnabled());
}

// The window ends its modal loop only once the presenter has closed; after Help or a refused click
// it simply stays open.
void frmFaultActions::OnCommand(int16_t button) {
    presenter_.Click(button);
    if (presenter_.Closed() && IsModal()) EndModal(button == FaultActionsDialog::OK ? wxID_OK : wxID_CANCEL);
}

}  // namespace forms
