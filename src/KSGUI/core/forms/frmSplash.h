// The splash window shown while the program starts.
#pragma once

#include <wx/frame.h>

class frmSplash : public wxFrame {
public:
    frmSplash();
    ~frmSplash() override;
    // Brings it to the top, shows it modeless and paints it at once.
    void ShowNow();
};
