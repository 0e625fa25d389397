/*
 * Gives the capture side an object whose overrides forward to the view's functions, supplying the
 * shared Plot and FitProfile where needed.
 */
#include "view/ViewServices.h"

#include "capture/CaptureServices.h"
#include "view/View.h"
#include "view/ViewRecords.h"

namespace View {
namespace {

class ViewServices final : public Capture::CaptureServices {
public:
    // Without the View:: qualifier the call would find this member again and recurse.
    void RestorePalette() override { View::RestorePalette(); }
    int16_t SetPlotConfig() override { return View::SetPlotConfig(Plot); }
    void ClearFitProfile() override { View::ClearFitProfile(FitProfile); }
    void SetFitProfileConfig() override { View::SetFitProfileConfig(FitProfile); }
    void ApplyInclusionConfig(ApertureSpec& inclusion) override {
        ValidateInclusionConfig(inclusion);
        SetInclusionConfig(inclusion);
    }
};

}  // namespace

void InstallViewServices() {
    // Static, so the pointer handed over stays valid after the return.
    static ViewServices services;
    Capture::SetServices(&services);
}

}  // namespace View
