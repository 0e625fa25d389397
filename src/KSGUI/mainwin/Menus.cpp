/*
 * Turns a click on a menu item, named by control array and index, into the command behind it.
 * Click finds the menu's row in kPreambles and the item's row in kCommands, then goes through the
 * remote check, the capture stop, the end of dragging and the password, in that order, before it
 * runs the command. Commands that show a dialog go through Open, which prefers an opener
 * registered for that dialog and otherwise asks the dialog port. With neither in place, Open does
 * nothing.
 */
#include "mainwin/Menus.h"

#include <map>

#include "analysis/calcs.h"
#include "capture/Averaging.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/FrontEndDialog.h"
#include "core/IniFiles.h"
#include "core/Neighbours.h"
#include "core/PasswordDialog.h"
#include "core/Ports.h"
#include "core/Tools.h"
#include "core/Version.h"
#include "core/ViewRecords.h"
#include "ksview32.h"
#include "mainwin/Configuration.h"
#include "mainwin/File.h"
#include "mainwin/MainWindow.h"
#include "mainwin/MouseEditing.h"
#include "mainwin/ToolBar.h"
#include "view/View.h"
#include "view/ViewDialog.h"
#include "mainwin/Edit.h"
#include "mainwin/Import.h"

namespace Menus {
namespace {

// Not owned here. Whoever sets it keeps it alive, and sets null before it goes away.
DialogPort* gPort = nullptr;
const char* const kInstanceModeTitle = "Application Mode";
// At most one opener for each dialog; it takes precedence over gPort.
std::map<Dialog, std::function<void()>> gOpeners;

// What a menu's handler does before the item's command.
struct Preamble {
    const char* Array;
    const char* RemoteText;  // null: no remote check
    bool StopsCapture;       // every item stops a running capture first
};

// Click ignores an array that has no row here, except the zoom submenu, which it handles first.
// File, Analysis, Setup, the A/D submenu and Help stop a capture for each of their items; under
// the others it runs on unless the item's own step or command stops it.
const Preamble kPreambles[] = {
    {"mnuFileItem",
     "Remote Communication is currently active and controlling Kestrova. In order to use the File Pull Down Menu, "
     "the remote communication must be turned off.",
     true},
    {"mnuEditItem",
     "Remote communication is currently active and controlling Kestrova. In order to use the Edit Pull Down Menu, "
     "the remote communication must be turned off.",
     false},
    {"mnuViewItem",
     "Remote communication is currently active and controlling Kestrova. In order to use the View Pull Down Menu, "
     "remote communication must be turned off.",
     false},
    {"mnuCaptureItem",
     "Remote Communication Port is currently active and controlling Kestrova. In order to use the Capture Pull "
     "Down Menu, remote Communication  must be turned off.",
     false},
    {"mnuCaptureBackground",
     "Remote Communication is currently active and controlling Kestrova. In order to use the Capture BackGround "
     "Pull Down Menu, the Remote communication must be turned off.",
     false},
    {"mnuAnalysisItem",
     "Remote communication is currently active and controlling Kestrova. In order to use the Analysis Pull Down "
     "Menu, the remote communication must be turned off.",
     true},
    {"mnuSetupItem",
     "Remote communication is currently active and controlling Kestrova. In order to use the Setup Pull Down Menu, "
     "remote communication must be turned off.",
     true},
    // The A/D Adjust submenu asks nothing of the remote link.
    {"mnuSetupA2D", nullptr, true},
    {"mnuWindowsItem", nullptr, false},
    {"mnuHelpItem", nullptr, true},
};

const Preamble* PreambleOf(const std::string& array) {
    for (const Preamble& p : kPreambles)
        if (array == p.Array) return &p;
    return nullptr;
}

// An opener that is found ends the search, so the port is not asked as well and the dialog can't
// open twice.
void Open(Dialog dialog) {
    if (auto it = gOpeners.find(dialog); it != gOpeners.end()) {
        if (it->second) it->second();
        return;
    }
    if (gPort) gPort->Open(dialog);
}

// The index is checked because it goes straight into gnZoomTable. Index 0, the x1 item, applies
// the record as it is; higher steps centre first, on the plot's centre for a polar plot and on the
// crosshair for other types.
void ZoomClick(int16_t index) {
    if (index < 0 || index >= View::kZoomSteps) return;
    // The index and the zoom value belong together and are both set before the calls below.
    View::gnZoomIndex = index;
    View::Zoom.Zoom = View::gnZoomTable[index];
    if (index == 0)
        View::SetZoomConfig(View::Zoom);
    else if (View::Plot.Type == kPlotPolar)
        View::CenterZoomOnPlotCenter();
    else
        View::CenterZoomOnCrosshair();
}

// The View dialog opens at a tab; the View menu leaves a running capture
// as it is.
void ShowViewDialog(int16_t tab) {
    // Set before Open, because the dialog may be built inside that call and needs its tab by then.
    View::ViewDialogTab = tab;
    Open(Dialog::View);
}

void ShowFrontEnd(int16_t item) {
    // As with the view tab, the item is chosen before the dialog opens.
    gnFrontEndItem = item;
    Open(Dialog::FrontEnd);
}

// File > Multiple Instances: the mode the next start runs in.
void SwitchInstanceMode() {
    // Taken once before the change, so the question and the new value both start from the same
    // mode: if it is true, the text offers Single-Instance and Off is written.
    const bool multiple = Brixel::gbMultipleInstances;
    const std::string text =
        multiple ? "The application is currently running in Multiple-Instance mode.\r\n"
                   "Do you want to switch to Single-Instance mode?"
                 : "The application is currently running in Single-Instance mode.\r\n"
                   "Do you want to switch to Multiple-Instance mode?";
    // Any answer but OK leaves both the flag and the environment file as they were.
    if (Ports::MsgBox(text, Ports::vbOKCancel, kInstanceModeTitle) != Ports::vbOK) return;
    Brixel::gbMultipleInstances = !multiple;
    IniFiles::WriteOnOff("OVTWIN", "MultipleInstances", Brixel::gbMultipleInstances, Brixel::gsEnvIniPath);
    Ports::MsgBox("Please exit the application and open it again to run in the updated application mode.",
                  Ports::vbOKOnly, kInstanceModeTitle);
}

// Background Map > On: the camera's map, or one collected now; the next Run
// starts with an empty buffer.
void BackgroundMapOn() {
    // Becomes false only when no map loads and the operator declines to collect one;
    // SetBackgroundMap then switches the map off.
    bool on = true;
    if (backgnd::LoadBackgroundMap(backgnd::CurrentMapName()) != backgnd::LoadOk) {
        if (Ports::MsgBox("There is no background map for this camera. Would you like to capture one?",
                          Ports::vbYesNo, "Collection Background Map") == Ports::vbYes)
            Capture::Links().RunBackgroundWizard();
        else
            on = false;
    }
    backgnd::SetBackgroundMap(on);
    Sample::gBuffer.BufferFull = true;
}

void BackgroundMapOff() {
    backgnd::SetBackgroundMap(false);
    // The same mark as in BackgroundMapOn: the next Run starts with an empty buffer, so samples
    // taken with and without the map don't mix.
    Sample::gBuffer.BufferFull = true;
}

// Every state other than Run leads to Run. The change goes through Neighbours() and doesn't write
// gnCaptureState directly.
void ToggleRun() {
    Neighbours().SetCaptureState(Capture::gnCaptureState == Capture::Run ? Capture::Stop : Capture::Run);
}

// Asks for Stop without looking at the current state, whereas the Stops step does so only if the
// capture is not stopped yet.
void StopThenOpen(Dialog dialog) {
    Neighbours().SetCaptureState(Capture::Stop);
    Open(dialog);
}

// Steps an item takes beside its menu's preamble.
enum Step : uint8_t {
    // The values are single bits, so an item can combine them: Stops | Locked is 3. A further step
    // would take 8.
    Stops = 1,         // stops a running capture first
    Locked = 2,        // asks for the settings password while the lock is on
    ActsInRemote = 4,  // no remote check
};

// Every item with a command. A command of a subsystem above the main window
// enters here when that subsystem is built; an item without an entry does
// nothing after its menu's preamble.
struct Command {
    const char* Array;
    int16_t Index;
    uint8_t Steps;
    // A plain function pointer, so the lambdas in the table can't capture anything. Click calls it
    // untested, so each row needs one.
    void (*Run)();
};

// The first row that matches is used, so an array and index should appear once. ActsInRemote lifts
// only the remote check: File > Exit still stops a running capture through its menu's preamble and
// then runs MainWindow::Exit.
const Command kCommands[] = {
    {"mnuFileItem", 1, 0, [] { Open(Dialog::OpenTest); }},
    {"mnuFileItem", 2, 0, [] { Open(Dialog::SaveTest); }},
    {"mnuFileItem", 3, 0, [] { Open(Dialog::SaveTestAs); }},
    {"mnuFileItem", 5, Locked, [] { File::LoadConfigurationDialog(); }},
    {"mnuFileItem", 6, Locked, [] { File::SaveConfigurationDialog(); }},
    {"mnuFileItem", 8, 0, [] { File::ImportDataDialog(); }},
    {"mnuFileItem", 9, 0, [] { File::ExportDataDialog(File::ExportImagesKind); }},
    {"mnuFileItem", 10, 0, [] { File::ExportDataDialog(File::ExportResultsKind); }},
    {"mnuFileItem", 11, 0, [] { File::ExportDataDialog(File::ExportProfilesKind); }},
    {"mnuFileItem", 13, 0, [] { Open(Dialog::TestInformation); }},
    {"mnuFileItem", 14, 0, SwitchInstanceMode},
    {"mnuFileItem", 16, 0, [] { File::ShowPrintDialog(0); }},
    {"mnuFileItem", 17, 0, [] { File::ShowPrintDialog(1); }},
    {"mnuFileItem", 19, ActsInRemote, MainWindow::Exit},
    {"mnuEditItem", 0, Stops, [] { Open(Dialog::SampleNumber); }},
    // The capture keeps running.
    {"mnuEditItem", 2, 0, [] { Edit::CopyToClipboard(); }},
    {"mnuEditItem", 5, Stops, [] { Open(Dialog::ClearBuffer); }},
    {"mnuViewItem", 0, 0, [] { View::ToggleLiveVideo(); }},
    {"mnuViewItem", 4, 0, [] { calcs::SetCalcsOn(!calcs::gbCalcsOn); }},
    {"mnuViewItem", 5, 0, [] { calcs::SetStatsOn(!calcs::gbStatsOn); }},
    {"mnuViewItem", 7, 0, [] { ShowViewDialog(View::PlotTab); }},
    {"mnuViewItem", 10, 0, [] { ShowViewDialog(View::CrosshairTab); }},
    {"mnuViewItem", 11, 0, [] { ShowViewDialog(View::ProfileTab); }},
    {"mnuViewItem", 12, 0, [] { ShowViewDialog(View::RefProfileTab); }},
    {"mnuViewItem", 13, 0, [] { ShowViewDialog(View::FitProfileTab); }},
    {"mnuCaptureItem", 0, 0, ToggleRun},
    {"mnuCaptureItem", 1, 0, [] { Neighbours().SetCaptureState(Capture::Stop); }},
    {"mnuCaptureItem", 4, Locked, [] { Capture::SetCWMode(true); }},
    {"mnuCaptureItem", 5, Locked, [] { Capture::SetCWMode(false); }},
    {"mnuCaptureItem", 7, 0, [] { StopThenOpen(Dialog::Trigger); }},
    {"mnuCaptureItem", 9, 0, [] { StopThenOpen(Dialog::Resolution); }},
    {"mnuCaptureItem", 11, Stops, [] { Open(Dialog::CaptureBuffer); }},
    {"mnuCaptureBackground", 0, 0, [] { Capture::Links().RunBackgroundWizard(); }},
    {"mnuCaptureBackground", 1, 0, BackgroundMapOn},
    {"mnuCaptureBackground", 2, 0, BackgroundMapOff},
    {"mnuCaptureBackground", 3, Stops, backgnd::ShowBackgroundMap},
    {"mnuAnalysisItem", 0, 0, [] { Open(Dialog::Calculations); }},
    {"mnuAnalysisItem", 1, 0, [] { Open(Dialog::FaultActions); }},
    {"mnuAnalysisItem", 3, 0, [] { ShowViewDialog(View::ApertureTab); }},
    {"mnuAnalysisItem", 4, 0, [] { ShowViewDialog(View::RefPositionTab); }},
    {"mnuAnalysisItem", 5, 0, [] { ShowViewDialog(View::InclusionTab); }},
    {"mnuAnalysisItem", 7, 0, [] { Open(Dialog::Units); }},
    {"mnuAnalysisItem", 9, 0, [] { Image::AverageImages(false); }},
    {"mnuSetupItem", 0, 0, [] { Open(Dialog::Cameras); }},
    {"mnuSetupItem", 1, 0, [] { Open(Dialog::Cameras); }},
    {"mnuSetupItem", 5, 0, [] { Open(Dialog::CalibratePower); }},
    {"mnuSetupItem", 6, 0, [] { ShowFrontEnd(FrontEndDialog::ScaleFactorItem); }},
    {"mnuSetupItem", 7, 0, [] { ShowFrontEnd(FrontEndDialog::FocalLengthItem); }},
    {"mnuSetupItem", 9, 0, [] { frmPassword::ShowProtect(); }},
    {"mnuSetupItem", 12, ActsInRemote, [] { Open(Dialog::RemoteSettings); }},
    {"mnuSetupItem", 13, 0, [] { Open(Dialog::CameraType); }},
    {"mnuSetupA2D", 0, 0, [] { Open(Dialog::AutoAdjust); }},
    {"mnuSetupA2D", 1, 0, [] { Open(Dialog::ManualAdjust); }},
    {"mnuHelpItem", 0, 0, [] { Ports::Ui().ShowHelp(kContentsTopic); }},
    {"mnuHelpItem", 1, 0, [] { Ports::Ui().ShowHelp(kContentsTopic); }},
    {"mnuHelpItem", 2, 0, [] { Ports::Ui().ShowHelp(kKeyboardShortcutsTopic); }},
    {"mnuHelpItem", 3, 0, [] { Ports::Ui().ShowHelp(kBackgroundWarningTopic); }},
    {"mnuHelpItem", 5, 0, [] { Open(Dialog::SystemStatus); }},
    {"mnuHelpItem", 6, 0, [] { Open(Dialog::About); }},
};

// Returns null for an item without a command, which Click has to tell apart from an unknown menu.
const Command* CommandOf(const std::string& array, int16_t index) {
    for (const Command& c : kCommands)
        if (c.Index == index && array == c.Array) return &c;
    return nullptr;
}

}  // namespace

void SetDialogPort(DialogPort* port) { gPort = port; }

void OpenDialog(Dialog dialog) { Open(dialog); }

// An empty function removes the opener, and Open falls back to the port. For that reason gOpeners
// holds no empty entries.
void SetDialogOpener(Dialog dialog, std::function<void()> open) {
    if (open)
        gOpeners[dialog] = std::move(open);
    else
        gOpeners.erase(dialog);
}

// Empty both for an unknown array and for a menu without a remote check, such as mnuHelpItem.
std::string RemoteRefusalText(const std::string& array) {
    const Preamble* p = PreambleOf(array);
    return p && p->RemoteText ? p->RemoteText : "";
}

// Example: CW (mnuCaptureItem 4) is refused with a message in remote mode. Otherwise the capture
// runs on, dragging ends, the password is asked for if the lock is on, and SetCWMode(true)
// follows.
void Click(const std::string& array, int16_t index) {
    // The zoom submenu works even while the remote link is on.
    if (array == "mnuViewZoom") {
        ZoomClick(index);
        return;
    }
    const Preamble* preamble = PreambleOf(array);
    if (!preamble) return;
    const Command* command = CommandOf(array, index);
    // An item without a command has no steps of its own, but its menu's remote check and capture
    // stop still apply.
    const uint8_t steps = command ? command->Steps : 0;
    NeighbourLinks& neighbours = Neighbours();
    // Remote Mode in the Setup menu carries ActsInRemote, so its dialog stays within reach while
    // the link is on. A refusal returns before anything has changed: the capture runs on and
    // dragging is untouched.
    if (preamble->RemoteText && !(steps & ActsInRemote) && neighbours.InRemoteMode()) {
        Ports::MsgBox(preamble->RemoteText, Ports::vbOKOnly, Version::kProgramTitle);
        return;
    }
    if ((preamble->StopsCapture || (steps & Stops)) && Capture::gnCaptureState != Capture::Stop)
        neighbours.SetCaptureState(Capture::Stop);
    // Reached by items without a command too, so a click that passes the remote check ends
    // dragging either way.
    MouseEdit::dragDisable();
    if (!command) return;
    // The password comes after the stop. When it is refused, Load Config has already asked a
    // running capture to stop, since its menu does so for each item; CW and Pulsed leave it
    // running.
    if ((steps & Locked) && !Tools::AuthorizeProtectedAction()) return;
    command->Run();
}

}  // namespace Menus
