/*
 * Shows the Test Information dialog as a wxWidgets window over a TestInfoDialog presenter. The
 * constructor loads the presenter and fills the boxes from it. The buttons and the window's close
 * event meet in OnCommand, which for Ok converts the texts back to Windows-1252 before the
 * presenter stores them, and ends the modal loop once the presenter reports itself closed.
 */
#include "session/forms/frmTestInfo.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <array>

#include "core/Ports.h"
#include "core/forms/FormHelpers.h"
#include "session/TestSession.h"

namespace forms {
namespace {

// The comments keep CR LF line ends; the box shows plain line feeds.
wxString ToBox(const std::string& text) {
    wxString s = FromCp1252(text);
    s.Replace("\r\n", "\n");
    return s;
}

Codepage::Cp1252Text FromBox(const wxString& value) {
    wxString s = value;
    // Expects plain line feeds, as ToBox leaves them; a CR LF already in the value would come out
    // as CR CR LF.
    s.Replace("\n", "\r\n");
    return ToCp1252(s);
}

}  // namespace

frmTestInfo::frmTestInfo(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, TestInfoDialog::kCaption, wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    // Has to run before the boxes are built, since each takes its starting text from the
    // presenter.
    presenter_.Load();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* directions = new wxStaticText(this, wxID_ANY, TestInfoDialog::kDirections);
    directions->Wrap(FromDIP(420));
    top->Add(directions, 0, wxALL, FromDIP(8));
    auto* grid = new wxFlexGridSizer(2, FromDIP(4), FromDIP(6));
    grid->AddGrowableCol(1);
    for (int i = 0; i < TestInfoDialog::kBoxes; ++i) {
        const bool comments = i == TestInfoDialog::Comments;
        grid->Add(new wxStaticText(this, wxID_ANY, TestInfoDialog::kLabels[size_t(i)]), 0,
                  comments ? wxALIGN_TOP : wxALIGN_CENTER_VERTICAL);
        txtInfo_[size_t(i)] = new wxTextCtrl(this, wxID_ANY, ToBox(presenter_.Text(i)), wxDefaultPosition,
                                             FromDIP(wxSize(340, comments ? 80 : -1)),
                                             comments ? wxTE_MULTILINE | wxVSCROLL : 0);
        const size_t limit = TestInfoDialog::kLimits[size_t(i)];
        if (!comments) {
            txtInfo_[size_t(i)]->SetMaxLength(limit);
        } else {
            // GTK's multi-line box has no limit of its own.
            wxTextCtrl* box = txtInfo_[size_t(i)];
            box->Bind(wxEVT_TEXT, [box, limit](wxCommandEvent& e) {
                if (box->GetValue().length() > limit) {
                    // The cursor is noted before the text is replaced and then held to the limit:
                    // at 256, a cursor at 260 goes to 256. ChangeValue sends no text event, so the
                    // handler does not call itself.
                    const long at = box->GetInsertionPoint();
                    box->ChangeValue(box->GetValue().Left(limit));
                    box->SetInsertionPoint(std::min<long>(at, long(limit)));
                }
                e.Skip();
            });
        }
        grid->Add(txtInfo_[size_t(i)], 1, wxEXPAND);
    }
    top->Add(grid, 1, wxLEFT | wxRIGHT | wxEXPAND, FromDIP(8));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const char* captions[] = {"&Ok", "&Cancel", "&Help"};
    row->AddStretchSpacer();
    for (int16_t i = 0; i < 3; ++i) {
        cmdCommand_[size_t(i)] = new wxButton(this, wxID_ANY, captions[i]);
        // The index is captured by value and passed on as the button code, so the captions have to
        // keep the order of the Button enum.
        cmdCommand_[size_t(i)]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnCommand(i); });
        row->Add(cmdCommand_[size_t(i)], 0, wxLEFT, FromDIP(6));
    }
    cmdCommand_[TestInfoDialog::Ok]->SetDefault();
    SetAffirmativeId(cmdCommand_[TestInfoDialog::Ok]->GetId());
    // Escape presses Help, not Cancel.
    SetEscapeId(cmdCommand_[TestInfoDialog::Help]->GetId());
    top->Add(row, 0, wxALL | wxEXPAND, FromDIP(8));
    // Closing the window counts as Cancel, although the escape id set above belongs to Help.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCommand(TestInfoDialog::Cancel); });

    SetSizerAndFit(top);
    CentreOnParent();
}

void frmTestInfo::ShowDialog(wxWindow* parent) {
    // The dialog lives on the stack, which works because ShowModal returns only after the modal
    // loop has ended.
    frmTestInfo dialog(parent ? parent : MainWindow());
    dialog.ShowModal();
}

void frmTestInfo::OnCommand(int16_t button) {
    if (button == TestInfoDialog::Ok) {
        // A character the session file cannot hold keeps the dialog open
        // with the texts as typed, rather than storing something else.
        std::array<Codepage::Cp1252Text, TestInfoDialog::kBoxes> texts;
        std::string unheld;
        for (int i = 0; i < TestInfoDialog::kBoxes; ++i) {
            texts[size_t(i)] = FromBox(txtInfo_[size_t(i)]->GetValue());
            unheld += texts[size_t(i)].Unheld;
        }
        if (!unheld.empty()) {
            Ports::MsgBox(Codepage::UnheldMessage(Codepage::Utf8ToCp1252(unheld).Unheld),
                          Ports::vbOKOnly | Ports::vbExclamation, TestInfoDialog::kCaption);
            return;
        }
        for (int i = 0; i < TestInfoDialog::kBoxes; ++i) presenter_.SetText(i, texts[size_t(i)].Text);
    }
    presenter_.Click(button);
    // EndModal is valid only while the dialog runs modally, hence the second test.
    if (presenter_.Closed() && IsModal()) EndModal(button == TestInfoDialog::Ok ? wxID_OK : wxID_CANCEL);
}

}  // namespace forms
