/*
 * Lays out the About window as one column and shows it modally. The texts come from AboutBox,
 * apart from the button's. ShowDialog keeps the dialog on the stack, so it is gone when the call
 * returns.
 */
#include "core/forms/frmAbout.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "core/AboutBox.h"
#include "core/forms/FormHelpers.h"

namespace forms {

frmAbout::frmAbout(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FromUtf8(AboutBox::Caption()), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* project = new wxStaticText(this, wxID_ANY, FromUtf8(AboutBox::ProjectLabel()));
    project->SetFont(project->GetFont().Bold().Larger());
    top->Add(project, 0, wxALL, FromDIP(10));
    top->Add(new wxStaticText(this, wxID_ANY, FromUtf8(AboutBox::InformationLabel())), 0,
             wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));
    auto* warning = new wxStaticText(this, wxID_ANY, FromUtf8(AboutBox::WarningText()));
    // The text is wrapped before SetSizerAndFit measures it, so the window's height includes the
    // added lines.
    warning->Wrap(FromDIP(400));
    top->Add(warning, 0, wxALL, FromDIP(10));
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    top->Add(ok, 0, wxALIGN_RIGHT | wxALL, FromDIP(10));
    // There is no Cancel button, so Escape and the window's close box are made to act as OK.
    SetEscapeId(wxID_OK);
    SetSizerAndFit(top);
    CentreOnParent();
}

void frmAbout::ShowDialog(wxWindow* parent) {
    frmAbout dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

}  // namespace forms
