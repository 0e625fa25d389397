/*
 * Answers both link interfaces from a single object, mostly by passing each request on to the
 * neighbour port, the main window's state or a module's global. The object itself holds just the
 * two optics values and the text measure. InstallProgramLinks puts it behind both interfaces, and
 * RemoveProgramLinks takes it out again and resets the optics.
 */
#include "core/ProgramLinks.h"

#include "core/Brixel.h"
#include "core/Neighbours.h"
#include "core/Setup.h"
#include "ksfg32.h"
#include "mainwin/MainWindow.h"

namespace Links {

ImageRecord* ProgramLinks::CurrentImage() { return Neighbours().CurrentImage(); }

const RefPointSpec* ProgramLinks::ReferencePoint() {
    // Without a current image there is no reference point, so callers must expect null.
    const ImageRecord* image = CurrentImage();
    return image ? image->RefPoint : nullptr;
}

void ProgramLinks::SetPasswordMenuChecked(bool checked) {
    MainWindow::State().SetMenuChecked("mnuSetupItem", 9, checked);
}

AnalogSettings ProgramLinks::GetAnalogSettings() {
    ::AnalogSettings record{};
    fgConfig(FGM_ANALOG_SETTINGS, FG_GET, &record);
    AnalogSettings out;
    // The global ::AnalogSettings that fgConfig fills and the Links type returned here are
    // separate types, hence the copy value by value. The record starts zeroed.
    for (size_t i = 0; i < std::size(out.Values); ++i) out.Values[i] = record.Values[i];
    return out;
}

int16_t ProgramLinks::CaptureState() { return Capture::gnCaptureState; }

void ProgramLinks::SetCaptureState(int16_t state) { Neighbours().SetCaptureState(state); }

int32_t ProgramLinks::FrameTag() { return Neighbours().FrameTag(); }

int16_t ProgramLinks::ActiveCamera() { return Camera::gnActiveCamera; }

void ProgramLinks::UpdateConversionFactors() { Setup::UpdateConversionFactors(); }

void ProgramLinks::SetMenuChecked(const std::string& array, int index, bool checked) {
    MainWindow::State().SetMenuChecked(array, index, checked);
}

void ProgramLinks::SetMenuEnabled(const std::string& array, int index, bool enabled) {
    MainWindow::State().SetMenuEnabled(array, index, enabled);
}

void ProgramLinks::SetToolbarButtonState(const std::string& key, int16_t state) {
    MainWindow::WindowState& window = MainWindow::State();
    // States 2 and 3 press and release the button, 4 and 5 enable and disable it; other values
    // change nothing. Pressing leaves the enabled state to its own call.
    switch (state) {
        case 2: window.SetButtonPressed(key, true); break;
        case 3: window.SetButtonPressed(key, false); break;
        case 4: window.SetButtonEnabled(key, true); break;
        case 5: window.SetButtonEnabled(key, false); break;
        default: break;
    }
}

void ProgramLinks::SetImagePaneVisible(bool visible) { MainWindow::State().SetImagePaneVisible(visible); }

void ProgramLinks::RequestNextCamera() { Brixel::gbNextCamera = true; }

int ProgramLinks::TextWidth(const std::string& text) {
    // Until SetTextMeasure has supplied a measure, the interface's own default width is used.
    return measure_ ? measure_(text) : AnalysisLinks::TextWidth(text);
}

ProgramLinks& Program() {
    static ProgramLinks links;
    return links;
}

void InstallProgramLinks() {
    SetCore(&Program());
    SetAnalysis(&Program());
}

void RemoveProgramLinks() {
    // The two bases lie at different addresses within the object, so each comparison is made on
    // the matching base type. Links that something else installed meanwhile are left in place.
    if (&Core() == static_cast<CoreLinks*>(&Program())) SetCore(nullptr);
    if (&Analysis() == static_cast<AnalysisLinks*>(&Program())) SetAnalysis(nullptr);
    Program().ResetCameraRecord();
}

}  // namespace Links
