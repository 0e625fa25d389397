/*
 * Builds a modal message box on the stack for each call, waits until it is acknowledged and
 * returns whether its check box was ticked; nothing here stores that answer.
 */
#include "mainwin/forms/frmMsg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/forms/FormHelpers.h"

namespace forms {

bool MsgWindow::ShowModal(const std::string& caption, const std::string& text) {
    // No close box: the only way out is "&Ok", which reads the check box.
    wxDialog dialog(MainWindow(), wxID_ANY, FromUtf8(caption), wxDefaultPosition, wxDefaultSize, wxCAPTION);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* lblMsg = new wxStaticText(&dialog, wxID_ANY, FromUtf8(text));
    // Wrapped before SetSizerAndFit, so that the dialog's height is fitted to the wrapped lines.
    lblMsg->Wrap(dialog.FromDIP(380));
    top->Add(lblMsg, 0, wxALL, dialog.FromDIP(10));
    auto* chkNoShow = new wxCheckBox(&dialog, wxID_ANY, "Dont show this message in the future.");
    top->Add(chkNoShow, 0, wxLEFT | wxRIGHT, dialog.FromDIP(10));
    auto* cmdCommand = new wxButton(&dialog, wxID_OK, "&Ok");
    cmdCommand->SetDefault();
    top->Add(cmdCommand, 0, wxALIGN_CENTER | wxALL, dialog.FromDIP(10));
    // By default Escape falls back to the OK button when there is no Cancel; wxID_NONE turns that
    // off.
    dialog.SetEscapeId(wxID_NONE);
    dialog.SetSizerAndFit(top);
    dialog.CentreOnParent();
    dialog.ShowModal();
    // The check box is a child of the dialog and dies with it, so it is read before the return
    // destroys both.
    return chkNoShow->GetValue();
}

}  // namespace forms
