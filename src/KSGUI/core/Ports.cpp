/*
 * Keeps the current port for dialogs, for machine facts and for windows, each behind a pointer
 * that starts at a headless default. Calls go through Ui(), System() or Windows(), which look the
 * pointer up every time, so a newly installed port takes effect at the next call. The setters turn
 * null into the default, which is why the accessors can return a reference without a test. Ports
 * are borrowed, not owned: an installed one must outlive its use here.
 */
#include "core/Ports.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "ksview32.h"

namespace Ports {
namespace {

class HeadlessUi : public UiPort {
public:
    int MsgBox(const std::string&, int style, const std::string&, const std::string&) override {
        // The low three bits of a style are the button set; the mask drops the icon and
        // default-button bits. vbYesNo + vbQuestion is 36, and 36 & 7 = 4, so the answer is vbYes.
        switch (style & 7) {
            case vbOKCancel: return vbOK;
            case vbAbortRetryIgnore: return vbAbort;
            case vbYesNoCancel:
            case vbYesNo: return vbYes;
            case vbRetryCancel: return vbRetry;
            default: return vbOK;
        }
    }
    std::string FileDialog(const FileDialogRequest&) override { return {}; }
    void ShowHelp(const std::string&) override {}
    void Beep() override {}
    void SetBusyCursor(bool) override {}
    bool SetClipboardText(const std::string&) override { return false; }
};

HeadlessUi gHeadless;
UiPort* gPort = &gHeadless;

// Number `which` (0 major, 1 minor) of the kernel's release ("6.1.0-…").
int KernelReleaseNumber(int which) {
    utsname u{};
    if (uname(&u) != 0) return 0;
    const char* at = u.release;
    // Each round steps past one dot. For "6.1.0" and which = 1 the rest is "1.0", and atoi stops
    // at its dot, giving 1.
    for (int n = 0; n < which; ++n) {
        at = std::strchr(at, '.');
        if (!at) return 0;
        ++at;
    }
    return std::atoi(at);
}

class HeadlessSystem : public SystemPort {
public:
    bool IsShiftDown() override { return false; }
    bool IsCtrlDown() override { return false; }
    int OsMajorVersion() override { return KernelReleaseNumber(0); }
    int OsMinorVersion() override { return KernelReleaseNumber(1); }
    // With 1440 twips to the inch, 15 a pixel means 96 pixels an inch; the screen below comes to
    // 19200 by 15360 twips.
    int TwipsPerPixelX() override { return 15; }
    int TwipsPerPixelY() override { return 15; }
    int ScreenWidth() override { return 1280 * 15; }
    int ScreenHeight() override { return 1024 * 15; }
};

HeadlessSystem gHeadlessSystem;
SystemPort* gSystem = &gHeadlessSystem;

class HeadlessWindows : public WindowsPort {
public:
    void ShowSplash() override {}
    void UnloadSplash() override {}
    void LoadMainWindow() override {}
    void ShowMainWindow() override {}
    void UnloadMainWindow() override {}
    // The display library still needs a window to size its view by; this
    // one shows nothing.
    intptr_t ImagePaneHandle() override {
        // The handle is the address of a member of the static default object, so it stays the same
        // and valid between calls.
        pane_.Width = 642;
        pane_.Height = 482;
        pane_.ScreenHeight = 1024;
        return reinterpret_cast<intptr_t>(&pane_);
    }
    void RefreshImagePane() override {}

private:
    ViewWindow pane_;
};

HeadlessWindows gHeadlessWindows;
WindowsPort* gWindows = &gHeadlessWindows;

}  // namespace

UiPort& Ui() { return *gPort; }

void SetUi(UiPort* port) { gPort = port ? port : &gHeadless; }

SystemPort& System() { return *gSystem; }

void SetSystem(SystemPort* port) { gSystem = port ? port : &gHeadlessSystem; }

WindowsPort& Windows() { return *gWindows; }

void SetWindows(WindowsPort* port) { gWindows = port ? port : &gHeadlessWindows; }

int MsgBox(const std::string& text, int style, const std::string& title, const std::string& helpTopic) {
    return Ui().MsgBox(text, style, title, helpTopic);
}

}  // namespace Ports
