/*
 * Builds the Report Setup window and passes its events to the ReportSetup presenter, which holds
 * the state and does the work. The constructor creates the controls, lets the presenter load, and
 * then copies the overlay states into the check boxes. OnCommand clears the dialog off the screen
 * before the presenter prints. ShowDialog lends the presenter a way to open the report window for
 * as long as the dialog runs.
 */
#include "reports/forms/frmPrint.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include "core/forms/FormHelpers.h"
#include "reports/forms/frmReport.h"

namespace forms {

frmPrint::frmPrint(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Report Setup", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    using Overlay = Reports::ReportSetup::Overlay;
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* source = new wxStaticBoxSizer(wxVERTICAL, this, "Source");
    wxWindow* box = source->GetStaticBox();
    // wxRB_GROUP starts the group; the next radio button joins it, so choosing one clears the
    // other.
    optReport_ = new wxRadioButton(box, wxID_ANY, "Report", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    optScreenShot_ = new wxRadioButton(box, wxID_ANY, "Kestrova Window (Screen shot)");
    chkWhiteBackground_ = new wxCheckBox(box, wxID_ANY, "White Background");
    // Listed in display order, which differs from the enum: Profile is shown second but has the
    // value 2. The boxes are therefore stored by overlay value, not by position.
    const std::array<std::pair<Overlay, const char*>, 4> overlays = {{{Overlay::XHair, "Cross Hair"},
                                                                      {Overlay::Profile, "Profiles"},
                                                                      {Overlay::RefProf, "Reference Profiles"},
                                                                      {Overlay::FitProf, "Fit Profiles"}}};
    for (wxWindow* w : {static_cast<wxWindow*>(optReport_), static_cast<wxWindow*>(optScreenShot_),
                        static_cast<wxWindow*>(chkWhiteBackground_)})
        source->Add(w, 0, wxALL, FromDIP(4));
    for (const auto& [overlay, caption] : overlays) {
        chkOverlay_[size_t(overlay)] = new wxCheckBox(box, wxID_ANY, caption);
        source->Add(chkOverlay_[size_t(overlay)], 0, wxALL, FromDIP(4));
        // The handler runs long after the loop ends, so it captures its own copy of the value.
        const Overlay o = overlay;
        chkOverlay_[size_t(o)]->Bind(wxEVT_CHECKBOX,
                                     [this, o](wxCommandEvent& e) { presenter_.OverlayClick(o, e.IsChecked()); });
    }
    top->Add(source, 1, wxEXPAND | wxALL, FromDIP(8));
    // These two must agree with the presenter's initial values, report and white background,
    // because nothing copies them across.
    optReport_->SetValue(true);
    chkWhiteBackground_->SetValue(true);
    optReport_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { presenter_.SetScreenShot(false); });
    optScreenShot_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { presenter_.SetScreenShot(true); });
    chkWhiteBackground_->Bind(wxEVT_CHECKBOX,
                              [this](wxCommandEvent& e) { presenter_.WhiteBackgroundClick(e.IsChecked()); });

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const char* const captions[] = {"&Ok", "&Cancel", "&Help"};
    // The command number is not the button's position: Help is the third button but command 3, so
    // each handler gets its number from this table.
    const int16_t commands[] = {Reports::ReportSetup::Ok, Reports::ReportSetup::Cancel, Reports::ReportSetup::Help};
    for (size_t i = 0; i < 3; ++i) {
        cmdCommand_[i] = new wxButton(this, i == 0 ? wxID_OK : i == 1 ? wxID_CANCEL : wxID_HELP, captions[i]);
        const int16_t c = commands[i];
        cmdCommand_[i]->Bind(wxEVT_BUTTON, [this, c](wxCommandEvent&) { OnCommand(c); });
        row->Add(cmdCommand_[i], 0, wxALL, FromDIP(4));
    }
    cmdCommand_[0]->SetDefault();
    top->Add(row, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, FromDIP(4));
    SetSizerAndFit(top);
    // Closing the window by other means takes the Cancel path, so the screen palette is still
    // restored.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(Reports::ReportSetup::Cancel); });

    // Load comes before the boxes are set, since it reads the overlay states they show. SetValue
    // sends no check box event, so filling them does not call OverlayClick.
    presenter_.Load();
    for (size_t i = 0; i < chkOverlay_.size(); ++i)
        chkOverlay_[i]->SetValue(presenter_.OverlayChecked(Reports::ReportSetup::Overlay(i)));
    CentreOnParent();
}

void frmPrint::OnCommand(int16_t index) {
    if (index != Reports::ReportSetup::Help) {
        // Nothing of the dialog may be in the picture.
        Hide();
        if (wxWindow* main = MainWindow()) {
            // Refresh only marks the window; Update paints it at once, so the area the dialog
            // covered is redrawn before the presenter captures it.
            main->Refresh();
            main->Update();
        }
    }
    // Help returns false and leaves the dialog open.
    if (presenter_.CommandClick(index)) EndModal(index == Reports::ReportSetup::Ok ? wxID_OK : wxID_CANCEL);
}

void frmPrint::ShowDialog(wxWindow* parent) {
    Reports::ReportSetup::SetReportShower([] { frmReport::ShowReport(); });
    frmPrint dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
    // Once the dialog is done, the presenter falls back to filling the report without a window.
    Reports::ReportSetup::SetReportShower(nullptr);
}

}  // namespace forms
