/*
 * A single object, built on the first call of Program(), serves as both core and analysis links.
 * Installing it also puts the control loop's state in place to receive loop notices. Most
 * overrides pass straight to the view, toolbar or main window, replacing or extending the
 * inherited capture answers.
 */
#include "program/ProgramAnswers.h"

#include "core/ViewRecords.h"
#include "ksfg32.h"
#include "mainwin/MainWindow.h"
#include "mainwin/ToolBar.h"
#include "program/ControlLoopState.h"
#include "view/View.h"

namespace Links {

AnalogSettings ProgramAnswers::GetAnalogSettings() {
    ::AnalogSettings record{};
    fgConfig(FGM_ANALOG_SETTINGS, FG_GET, &record);
    AnalogSettings out;
    // The driver's record and the returned one are separate types, so values are copied one by
    // one; the zeroed record gives zeros where fgConfig writes nothing.
    for (size_t i = 0; i < std::size(out.Values); ++i) out.Values[i] = record.Values[i];
    return out;
}

void ProgramAnswers::SetImagePaneVisible(bool visible) { MainWindow::State().SetImagePaneVisible(visible); }

int ProgramAnswers::TextWidth(const std::string& text) {
    const MainWindow::TextMeasure& measure = MainWindow::GetTextMeasure();
    // Until a measuring function is set, the inherited estimate answers.
    return measure ? measure(text) : AnalysisAnswers::TextWidth(text);
}

void ProgramAnswers::SetFitProfileConfig() { View::SetFitProfileConfig(View::FitProfile); }
void ProgramAnswers::SetRefProfileConfig() { View::SetRefProfileConfig(View::RefProfile); }

void ProgramAnswers::SetToolbarButtonState(const std::string& key, int16_t state) {
    ToolBar::SetToolbarButtonState(key, state);
}

void ProgramAnswers::StepZoom(int16_t direction) { View::StepZoom(direction); }

void ProgramAnswers::OnResizeSession() { MainWindow::State().RequestLayout(); }

void ProgramAnswers::OnResizeStats() {
    AnalysisAnswers::OnResizeStats();
    MainWindow::State().RequestLayout();
}

ProgramAnswers& Program() {
    static ProgramAnswers links;
    return links;
}

void InstallProgramAnswers() {
    Brixel::SetLoop(&Brixel::LoopState());
    SetCore(&Program());
    SetAnalysis(&Program());
}

void RemoveProgramAnswers() {
    // Each link is withdrawn only while it is still this program's own, so one installed by
    // somebody else stays.
    if (&Brixel::Loop() == &Brixel::LoopState()) Brixel::SetLoop(nullptr);
    if (&Core() == static_cast<CoreLinks*>(&Program())) SetCore(nullptr);
    if (&Analysis() == static_cast<AnalysisLinks*>(&Program())) SetAnalysis(nullptr);
}

}  // namespace Links
