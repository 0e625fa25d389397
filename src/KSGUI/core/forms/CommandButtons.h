// The command button array many dialogs end with: 0 OK (default),
// 1 Cancel (the cancel key), 2 Help, right-aligned in one row.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <array>
#include <cstdint>
#include <functional>

namespace forms {

inline wxSizer* MakeCommandButtons(wxDialog* dialog, std::array<wxButton*, 3>& buttons,
                                   const std::function<void(int16_t)>& onCommand,
                                   const wxString& helpCaption = "&Help") {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    buttons[0] = new wxButton(dialog, wxID_OK, "OK");
    buttons[1] = new wxButton(dialog, wxID_CANCEL, "Cancel");
    buttons[2] = new wxButton(dialog, wxID_HELP, helpCaption);
    buttons[0]->SetDefault();
    row->AddStretchSpacer();
    for (int16_t i = 0; i < 3; ++i) {
        row->Add(buttons[size_t(i)], 0, wxLEFT, dialog->FromDIP(6));
        buttons[size_t(i)]->Bind(wxEVT_BUTTON, [onCommand, i](wxCommandEvent&) { onCommand(i); });
    }
    return row;
}

// F1 acts as the Help button and closing the window as Cancel.
inline void BindHelpKeyAndClose(wxDialog* dialog, const std::function<void(int16_t)>& onCommand) {
    dialog->Bind(wxEVT_CHAR_HOOK, [onCommand](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_F1 && !e.HasAnyModifiers())
            onCommand(2);
        else
            e.Skip();
    });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [onCommand](wxCloseEvent&) { onCommand(1); });
}

}  // namespace forms
