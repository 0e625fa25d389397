/*
 * Owns the remote link and ties it to the main window, status bar and event pump. The link is
 * built by the first call of Settings() or LinkWindow(), after which the event pump polls it.
 * Built outside the control loop, it holds its command queue until ReleaseHeldCommands.
 * ResetProgramLink closes it, and the next use builds a fresh one.
 */
#include "remote/Program.h"

#include <memory>

#include "analysis/StatusBar.h"
#include "core/Brixel.h"
#include "core/EventPump.h"
#include "core/Neighbours.h"
#include "mainwin/MainWindow.h"
#include "remote/RemoteIni.h"

namespace Remote {
namespace {

constexpr const char* kRemoteButton = "Remote";
constexpr int kRemotePanel = 2;

class MainWindowRemote : public RemoteWindow {
public:
    bool RemoteButtonPressed() const override { return MainWindow::State().Button(kRemoteButton).Pressed; }
    void SetRemoteButtonPressed(bool pressed) override { MainWindow::State().SetButtonPressed(kRemoteButton, pressed); }
    void SetRemotePanelVisible(bool visible) override { StatusBar::Bar().SetVisible(kRemotePanel, visible); }
    void ShowRemoteStatus(const std::string& text) override {
        StatusBar::SetStatusPanel(StatusBar::RemoteOrTag, text);
    }
    void SetTcpStateText(const std::string& text) override { MainWindow::State().SetTcpStateText(text); }
    void SetRemoteBoxesVisible(bool visible) override { MainWindow::State().SetRemoteBoxesVisible(visible); }
};

RemoteModeLinks MakeHooks() {
    RemoteModeLinks hooks;
    // The path is put together when asked for, so a data folder set after the link was built still
    // counts.
    hooks.RemoteIniPath = [] { return Brixel::gsDataFolder + kRemoteIniName; };
    hooks.LetEventsRun = [] { EventPump::Pump(); };
    hooks.RequestExit = [] { Capture::gnCaptureState = Capture::Exit; };
    return hooks;
}

struct ProgramLink {
    std::unique_ptr<SerialControl> serial = MakeSerialControl([] { return Brixel::gsEnvIniPath; });
    std::unique_ptr<TcpControl> socket = MakeTcpControl([] { return Brixel::gsEnvIniPath; });
    MainWindowRemote window;
    RemoteSettings settings;
    // Must stay declared below the members it refers to, since members are built in order of
    // declaration.
    RemoteMode remote{*serial, *socket, settings, window, MakeHooks()};
    int poller = 0;

    ProgramLink() {
        settings.Attach(remote);
        if (!Brixel::InControlLoop()) remote.queue.Hold();
        // The poller captures this object's address, so the object must stay put until the poller
        // is removed.
        poller = EventPump::AddPoller([this] { remote.link.Poll(); });
    }
    ~ProgramLink() {
        // The poller goes first, so that no pump pass polls the link while its ports are being
        // closed.
        EventPump::RemovePoller(poller);
        socket->Close();
        serial->SetPortOpen(false);
    }
};

// Built on first use and never destroyed with the other statics, whose
// order at exit is not known; ResetProgramLink closes it explicitly.
ProgramLink* gLink = nullptr;

ProgramLink& Instance() {
    // gLink is set only once the constructor has returned; code run from the constructor must not
    // come back here, or it would build a second link.
    if (!gLink) gLink = new ProgramLink;
    return *gLink;
}

// The main window starts the link when it loads and toggles it from its
// "Remote" button; it asks through these hooks, which are in place as soon
// as the program holds the link.
const bool gWindowHooks = [] {
    // Only the hooks are stored during static start-up; Settings(), and with it the link, waits
    // until one is called.
    MainWindow::SetRemoteLinks({[] { Settings().StartRemote(); },
                                    [] {
                                        Settings().cmdCommand_Click(2);
                                        Settings().cmdCommand_Click(0);
                                    }});
    return true;
}();

}  // namespace

RemoteSettings& Settings() { return Instance().settings; }

RemoteMode& LinkWindow() { return Instance().remote; }

bool InRemoteMode() { return MainWindow::State().Button(kRemoteButton).Pressed; }

// With no link this returns false at once, without waiting out the timeout.
bool WaitForLinkInput(int timeoutMs) { return gLink && gLink->remote.link.WaitForInput(timeoutMs); }

void ReleaseHeldCommands() {
    if (gLink) gLink->remote.queue.Release();
}

void ResetProgramLink() {
    delete gLink;
    gLink = nullptr;
}

}  // namespace Remote
