// The self-closing tool tip: shows gsToolTipText in the system's tool-tip
// colours over the main window and closes itself after two seconds.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include "core/ToolTip.h"

class wxStaticText;

namespace forms {

class frmToolTip : public wxFrame {
public:
    explicit frmToolTip(wxWindow* parent);

    // Shows a new tool tip modeless over the main window; it destroys itself.
    static frmToolTip* ShowToolTip(wxWindow* parent = nullptr);

    const ToolTip& Presenter() const { return presenter_; }
    wxStaticText* Label() { return lblText_; }

private:
    ToolTip presenter_;
    wxStaticText* lblText_ = nullptr;
    wxTimer timer_;
};

}  // namespace forms
