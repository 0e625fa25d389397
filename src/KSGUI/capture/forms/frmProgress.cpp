/*
 * Connects the progress model and the image selection to real windows. InstallSampleWindows
 * registers the callbacks; after that the model's changes create, update and destroy a single
 * progress window, held in gWindow.
 */
#include "capture/forms/frmProgress.h"

#include <wx/gauge.h>
#include <wx/sizer.h>

#include <algorithm>

#include "capture/ImageSelection.h"
#include "capture/ProgressWindow.h"
#include "capture/forms/frmImage.h"
#include "core/forms/FormHelpers.h"

namespace forms {
namespace {

wxWindow* gParent = nullptr;
frmProgress* gWindow = nullptr;

// A repeated Shown reuses the existing window, and a Value without a window is ignored. The
// leading :: picks the global function that returns the model, not the window class of the same
// name.
void OnProgress(ProgressWindow::Change change) {
    switch (change) {
        case ProgressWindow::Change::Shown:
            if (!gWindow) gWindow = new frmProgress(gParent);
            gWindow->SetTitle(FromUtf8(::frmProgress().Caption()));
            gWindow->ShowValue();
            gWindow->CentreOnParent();
            gWindow->Show();
            // Update paints at once, without waiting for the event loop to deliver a paint event.
            gWindow->Update();
            break;
        case ProgressWindow::Change::Value:
            if (gWindow) {
                gWindow->ShowValue();
                gWindow->Update();
            }
            break;
        case ProgressWindow::Change::Unloaded:
            if (gWindow) gWindow->Destroy();
            // Cleared at once, so the next Shown builds a new window.
            gWindow = nullptr;
            break;
    }
}

}  // namespace

frmProgress::frmProgress(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxCAPTION) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    sspProgress_ = new wxGauge(this, wxID_ANY, ::frmProgress().Maximum(), wxDefaultPosition,
                               wxSize(FromDIP(300), FromDIP(22)), wxGA_HORIZONTAL | wxGA_SMOOTH);
    top->Add(sspProgress_, 0, wxALL | wxEXPAND, FromDIP(12));
    SetSizerAndFit(top);
}

void frmProgress::ShowValue() {
    const ProgressWindow& p = ::frmProgress();
    // Keeps the gauge in range: with limits 0 and 100, a value of 130 shows as 100.
    sspProgress_->SetValue(std::clamp<int>(p.Value(), p.Minimum(), p.Maximum()));
}

// Passing null disconnects both callbacks before destroying the window, so no later change can
// reopen it. The parent is kept as a plain pointer and must outlive the installation.
void InstallSampleWindows(wxWindow* parent) {
    gParent = parent;
    if (!parent) {
        ::frmProgress().SetView(nullptr);
        ImageSelection::SetShower(nullptr);
        if (gWindow) gWindow->Destroy();
        gWindow = nullptr;
        return;
    }
    ::frmProgress().SetView(OnProgress);
    ImageSelection::SetShower([](ImageSelection& selection) { frmImage::ShowDialog(gParent, selection); });
}

}  // namespace forms
