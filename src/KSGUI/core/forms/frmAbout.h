// The About window: the program's name, version and copyright, the maker's
// contact lines and the legal warning; closed by its "OK" button.
#pragma once

#include <wx/dialog.h>

namespace forms {

class frmAbout : public wxDialog {
public:
    explicit frmAbout(wxWindow* parent);

    static void ShowDialog(wxWindow* parent = nullptr);
};

}  // namespace forms
