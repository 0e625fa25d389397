/*
 * Connects the program's shared links object to the core and analysis modules, and the loop state
 * to those that send it notices. Calls then run from the asking module through the installed
 * interface to the view, toolbar, window or frame grabber. RemoveProgramLinks undoes the
 * installation piece by piece.
 */
#include "program/ProgramLinks.h"

#include "core/ViewRecords.h"
#include "ksfg32.h"
#include "mainwin/MainWindow.h"
#include "mainwin/ToolBar.h"
#include "program/ControlLoopState.h"
#include "view/View.h"

namespace Links {

AnalogSettings ProgramLinks::GetAnalogSettings() {
    ::AnalogSettings record{};
    fgConfig(FGM_ANALOG_SETTINGS, FG_GET, &record);
    AnalogSettings out;
    // The loop is bounded by the returned array, so the driver's record must hold at least as many
    // values.
    for (size_t i = 0; i < std::size(out.Values); ++i) out.Values[i] = record.Values[i];
    return out;
}

void ProgramLinks::SetImagePaneVisible(bool visible) { MainWindow::State().SetImagePaneVisible(visible); }

int ProgramLinks::TextWidth(const std::string& text) {
    const MainWindow::TextMeasure& measure = MainWindow::GetTextMeasure();
    return measure ? measure(text) : AnalysisAnswers::TextWidth(text);
}

void ProgramLinks::SetFitProfileConfig() { View::SetFitProfileConfig(View::FitProfile); }
void ProgramLinks::SetRefProfileConfig() { View::SetRefProfileConfig(View::RefProfile); }

void ProgramLinks::SetToolbarButtonState(const std::string& key, int16_t state) {
    ToolBar::SetToolbarButtonState(key, state);
}

void ProgramLinks::StepZoom(int16_t direction) { View::StepZoom(direction); }

void ProgramLinks::OnResizeSession() { MainWindow::State().RequestLayout(); }

void ProgramLinks::OnResizeStats() {
    // The inherited handling runs first, and the layout request follows it.
    AnalysisAnswers::OnResizeStats();
    MainWindow::State().RequestLayout();
}

ProgramLinks& Program() {
    static ProgramLinks links;
    return links;
}

void InstallProgramLinks() {
    Brixel::SetLoop(&Brixel::LoopState());
    SetCore(&Program());
    SetAnalysis(&Program());
}

void RemoveProgramLinks() {
    if (&Brixel::Loop() == &Brixel::LoopState()) Brixel::SetLoop(nullptr);
    // The object has two link bases at different addresses; the cast compares the installed
    // pointer with the matching one.
    if (&Core() == static_cast<CoreLinks*>(&Program())) SetCore(nullptr);
    if (&Analysis() == static_cast<AnalysisLinks*>(&Program())) SetAnalysis(nullptr);
}

}  // namespace Links
