// The progress window over the ProgressWindow presenter: a small modeless
// window with one bar, shown and hidden as the long operation says.
#pragma once

#include <wx/dialog.h>

class wxGauge;

namespace forms {

class frmProgress : public wxDialog {
public:
    explicit frmProgress(wxWindow* parent);
    wxGauge* sspProgress() { return sspProgress_; }
    // Shows the presenter's value.
    void ShowValue();

private:
    wxGauge* sspProgress_ = nullptr;
};

// The progress window and the image selection dialog appear over this
// window while the program runs; null takes them away again.
void InstallSampleWindows(wxWindow* parent);

}  // namespace forms
