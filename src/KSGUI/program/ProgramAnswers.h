// The program's one answer to what the units, the settings lock, the small
// windows and the analysis modules ask of the rest of the program. One
// object answers both link interfaces, so a question they share (the
// settings paths, the start-up flags, the current image) has one answer:
// the capture pipeline's answers, and the main window's for what only the
// window knows (the image pane, the width of a text in its font) or the
// camera library (the analog settings).
#pragma once

#include <string>

#include "program/CaptureAnswers.h"

namespace Links {

class ProgramAnswers final : public Capture::CoreAnswers, public Capture::AnalysisAnswers {
public:
    // ---- core links
    AnalogSettings GetAnalogSettings() override;

    // ---- analysis links
    void SetImagePaneVisible(bool visible) override;
    // In the main window's font once the window is there.
    int TextWidth(const std::string& text) override;
    // The view's own commands.
    void SetFitProfileConfig() override;
    void SetRefProfileConfig() override;
    void SetToolbarButtonState(const std::string& key, int16_t state) override;
    void StepZoom(int16_t direction) override;
    // The main window lays its panes out again.
    void OnResizeSession() override;
    void OnResizeStats() override;
};

ProgramAnswers& Program();
// Installs the program's links as both the core and the analysis links
// (after the capture pipeline's port and answers, which they extend).
void InstallProgramAnswers();
// The defaults back (tests that run the program's road more than once).
void RemoveProgramAnswers();

}  // namespace Links
