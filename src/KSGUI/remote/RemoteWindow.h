// What the remote road shows on the main window: the toolbar button
// "Remote" (whose pressed state is remote mode itself), status panel 2 with
// the "Remote Mode" message, and the link state and traffic boxes.
#pragma once

#include <string>

namespace Remote {

class RemoteWindow {
public:
    virtual ~RemoteWindow() = default;
    virtual bool RemoteButtonPressed() const = 0;
    virtual void SetRemoteButtonPressed(bool pressed) = 0;
    // Status panel 2.
    virtual void SetRemotePanelVisible(bool visible) = 0;
    // Status message 12: the text into panel 2, which sizes to it.
    virtual void ShowRemoteStatus(const std::string& text) = 0;
    virtual void SetTcpStateText(const std::string& text) = 0;
    // txtTcpState and txtDataArrival together.
    virtual void SetRemoteBoxesVisible(bool visible) = 0;
};

// A window that only remembers: for tests and for a program without its
// main window.
class PlainRemoteWindow : public RemoteWindow {
public:
    bool RemoteButtonPressed() const override { return buttonPressed; }
    void SetRemoteButtonPressed(bool pressed) override { buttonPressed = pressed; }
    void SetRemotePanelVisible(bool visible) override { panelVisible = visible; }
    void ShowRemoteStatus(const std::string& text) override { panelText = text; }
    void SetTcpStateText(const std::string& text) override { tcpStateText = text; }
    void SetRemoteBoxesVisible(bool visible) override { boxesVisible = visible; }

    bool buttonPressed = false;
    bool panelVisible = false;
    std::string panelText;
    std::string tcpStateText;
    bool boxesVisible = false;
};

}  // namespace Remote
