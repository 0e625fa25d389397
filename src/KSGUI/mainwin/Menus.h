// The main window's menu commands: each menu's Click with the item's index,
// its common preamble (refused while the remote link is on, a running
// capture stopped) and the command the item runs. The dialogs open through
// the dialog port, which the main window form provides.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Menus {

// The modal dialogs the menus open.
enum class Dialog {
    Calculations,
    FaultActions,
    Units,
    FrontEnd,
    About,
    Cameras,
    Resolution,
    SampleNumber,
    ClearBuffer,
    CaptureBuffer,
    SystemStatus,
    RemoteSettings,
    Trigger,
    CameraType,
    ReportSetup,
    // The View dialog at the tab View::ViewDialogTab names.
    View,
    // The test session commands of the File menu and the toolbar.
    OpenTest,
    SaveTest,
    SaveTestAs,
    TestInformation,
    // The camera set-up's wizards and the Manual A to D dialog.
    AutoAdjust,
    ManualAdjust,
    CalibratePower
};

// Help pages the Help menu opens.
constexpr const char* kContentsTopic = "Contents.htm";
constexpr const char* kKeyboardShortcutsTopic = "Help_Keyboard_Shortcuts.htm";
constexpr const char* kBackgroundWarningTopic = "Background_Noise_Level_Monitoring.htm";
// The help's index, which the toolbar's Help button opens.
constexpr const char* kIndexTopic = "index.htm";

class DialogPort {
public:
    virtual ~DialogPort() = default;
    // Shows the dialog modally; returns when it is closed.
    virtual void Open(Dialog dialog) = 0;
};

// The port in use; until a form installs one no dialog opens.
void SetDialogPort(DialogPort* port);
// Dialogs of the subsystems above the main window are opened by what the
// program composition installs here; such a dialog never reaches the port.
void SetDialogOpener(Dialog dialog, std::function<void()> open);
// Opens a dialog as its menu item does (the toolbar's buttons share them).
void OpenDialog(Dialog dialog);

// The remote-link refusal of a menu, or "" for a menu without one.
std::string RemoteRefusalText(const std::string& array);

// A click on item `index` of the menu control array `array`
// ("mnuAnalysisItem", 7). Items without a command do nothing.
void Click(const std::string& array, int16_t index);

}  // namespace Menus
