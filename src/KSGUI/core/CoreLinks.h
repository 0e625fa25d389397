// What the units, the settings lock and the small windows need of modules
// that live elsewhere in the program (start-up paths and flags, the current
// camera and image records, the view's reference position, the results and
// status displays, the camera library). The program installs one object that
// answers from the real modules; tests install their own and record calls.
// The default answers as a program would before anything is loaded; the
// settings paths and the diagnostic flag it reads from the program's globals,
// so that nothing is written to or read from an empty path.
#pragma once

#include <cstdint>
#include <string>

#include "ks_records.h"

namespace Links {

// The seven 32-bit values of the camera's analog settings record.
struct AnalogSettings {
    float Values[7] = {};
};

class CoreLinks {
public:
    virtual ~CoreLinks() = default;

    // Start-up state: gsMainIniPath, gsEnvIniPath, gbDebugMode.
    virtual std::string MainIniPath();
    virtual std::string EnvIniPath();
    virtual bool DebugMode();

    // The current camera description: ScaleFactor and FocalLength (micrometres).
    virtual float ScaleFactor() { return 0.0f; }
    virtual float FocalLength() { return 0.0f; }
    virtual void SetScaleFactor(float) {}
    virtual void SetFocalLength(float) {}

    // The current image record, or null before it exists.
    virtual ImageRecord* CurrentImage() { return nullptr; }
    // The view's reference position, or null when the view has none yet.
    virtual const RefPointSpec* ReferencePoint() { return nullptr; }

    // Main window: the check mark of the Setup item "Pass&word...", and the
    // results grid's Redraw switch.
    virtual void SetPasswordMenuChecked(bool) {}
    virtual void RedrawResultsGrid() {}

    // Displays that show values in system units.
    virtual void ApplyCalcCatalogue() {}
    virtual void BuildResultRows() {}
    virtual void FillRowLabels() {}
    virtual int16_t GetSampleCount() { return 0; }
    virtual void ShowSampleResults() {}
    virtual bool StatsOn() { return false; }
    virtual void ShowStatistics() {}
    virtual void SetStatusPanel(int16_t /*message*/, bool /*value*/) {}
    virtual void SelectPolarPlotRows() {}
    virtual void FillPolarPlotCaptions() {}
    virtual void UpdatePolarStatistics() {}

    // Camera library: the analog settings (get selector); the status is not used.
    virtual AnalogSettings GetAnalogSettings() { return {}; }
};

CoreLinks& Core();
// Installs the program's links; null restores the default.
void SetCore(CoreLinks* links);

}  // namespace Links
