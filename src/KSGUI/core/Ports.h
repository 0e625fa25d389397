// What the program's logic does to windows goes through these ports. The wx
// forms implement them; headless tests install scripted ones, so that a
// message box nobody expected fails the test.
#pragma once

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
};

class UiPort {
public:
    virtual ~UiPort() = default;
    // Shows a modal message box; returns the answer. helpTopic may be empty.
    virtual int MsgBox(const std::string& text, int style, const std::string& title,
                       const std::string& helpTopic) = 0;
    // Returns the chosen path, or an empty string when cancelled.
    virtual std::string FileDialog(const FileDialogRequest& request) = 0;
    // Opens a help topic page (for example "Units_Command.htm").
    virtual void ShowHelp(const std::string& topic) = 0;
    virtual void Beep() = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    virtual bool SetClipboardText(const std::string& text) = 0;
};

// The port in use. Until a form or a test installs one, a headless default
// answers every box with its first button and records nothing.
UiPort& Ui();
void SetUi(UiPort* port);

// Convenience wrapper with the classic argument order.
int MsgBox(const std::string& text, int style = vbOKOnly, const std::string& title = "",
           const std::string& helpTopic = "");

}  // namespace Ports
