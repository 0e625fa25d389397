// What the program's logic does to windows goes through these ports. The wx
// forms implement them; headless tests install scripted ones, so that a
// message box nobody expected fails the test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ports {

// Message box buttons, icons and answers keep the classic numeric values,
// since settings (the message file) and callers store and compare them.
enum MsgStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};

enum MsgAnswer : int {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7,
};

struct FileDialogRequest {
    std::string Title;
    std::string Filter;       // "Text (*.txt)|*.txt|All (*.*)|*.*"
    std::string InitialDir;
    std::string InitialFile;
    std::string DefaultExt;
    bool Save = false;
    bool OverwritePrompt = true;
    // The filter entry (1-based) shown first; ChooseFiles leaves the chosen
    // one here.
    int FilterIndex = 1;
    // Several files may be chosen: more than one comes back as the folder
    // and then each name, every one after a zero character.
    bool MultiSelect = false;
};

class UiPort {
public:
    virtual ~UiPort() = default;
    // Shows a modal message box; returns the answer. helpTopic may be empty.
    virtual int MsgBox(const std::string& text, int style, const std::string& title,
                       const std::string& helpTopic) = 0;
    // Returns the chosen path, or an empty string when cancelled.
    virtual std::string FileDialog(const FileDialogRequest& request) = 0;
    // The same dialog, also telling which filter entry was chosen.
    virtual std::string ChooseFiles(FileDialogRequest& request) { return FileDialog(request); }
    // Opens a help topic page (for example "Units_Command.htm").
    virtual void ShowHelp(const std::string& topic) = 0;
    virtual void Beep() = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // Plain text (Windows-1252, as the grids and records hold it).
    virtual bool SetClipboardText(const std::string& text) = 0;
    // Closes a help page opened by ShowHelp, where the viewer allows it.
    virtual void CloseHelp() {}
};

// The port in use. Until a form or a test installs one, a headless default
// answers every box with its first button and records nothing.
UiPort& Ui();
void SetUi(UiPort* port);

// Convenience wrapper with the classic argument order.
int MsgBox(const std::string& text, int style = vbOKOnly, const std::string& title = "",
           const std::string& helpTopic = "");

}  // namespace Ports

namespace Ports {

// The machine as start-up sees it: keys held, the system's version and the
// screen. The wx program installs its own; the headless default reports no
// keys, the kernel's version and a 1280 x 1024 screen at 15 twips a pixel.
class SystemPort {
public:
    virtual ~SystemPort() = default;
    virtual bool IsShiftDown() = 0;
    virtual bool IsCtrlDown() = 0;
    // The kernel's version numbers; 0 when it cannot be told.
    virtual int OsMajorVersion() = 0;
    virtual int OsMinorVersion() = 0;
    virtual int TwipsPerPixelX() = 0;
    virtual int TwipsPerPixelY() = 0;
    // Screen size in twips.
    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    // The part of the screen that windows may take (the screen without its
    // panels and docks), in twips; the whole screen unless told otherwise.
    struct Area {
        int Left = 0, Top = 0, Width = 0, Height = 0;
    };
    virtual Area WorkArea() { return {0, 0, ScreenWidth(), ScreenHeight()}; }
};

SystemPort& System();
void SetSystem(SystemPort* port);

// The program's windows as start-up, the control loop and power-down drive
// them. The headless default has no windows; the main window's state (which
// the logic reads) is kept all the same.
class WindowsPort {
public:
    virtual ~WindowsPort() = default;
    virtual void ShowSplash() = 0;
    virtual void UnloadSplash() = 0;
    // Creates the main window (its load handler, MainWindow::Load, follows).
    virtual void LoadMainWindow() = 0;
    // Shows it modeless and enables it.
    virtual void ShowMainWindow() = 0;
    // Destroys it (after its unload handler, MainWindow::Unload).
    virtual void UnloadMainWindow() = 0;
    // The window the display library draws into (0 when there is none).
    virtual intptr_t ImagePaneHandle() = 0;
    // Asks the image pane to repaint itself.
    virtual void RefreshImagePane() = 0;
    // Holds the main window's painting back until ReleasePainting: what
    // changes meanwhile is painted by the first pump after the release.
    // False when there is no window whose painting could be held.
    virtual bool HoldPainting() { return false; }
    virtual void ReleasePainting() {}
};

WindowsPort& Windows();
void SetWindows(WindowsPort* port);

}  // namespace Ports
