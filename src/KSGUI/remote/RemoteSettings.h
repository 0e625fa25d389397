// The remote link settings and remote mode (frmRemoteSettings): the
// Communication Settings dialog's logic over plain control state, the file
// REMOTE.INI, the start of the link when the program starts, and the
// question every menu asks first: InRemoteMode.
//
// The dialog lives for the whole run once loaded; hiding it (OK or Cancel)
// keeps its controls and variables. Its command buttons: 0 OK, 1 Cancel,
// 2 Enable/Disable. It has no Help button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/RemoteMode.h"

namespace Remote {

// A list control's state: its entries, the selected entry and its text (an
// editable combo's text may be none of the entries).
struct ListControl {
    std::vector<std::string> List;
    int ListIndex = -1;
    std::string Text;

    void Clear() {
        List.clear();
        ListIndex = -1;
        Text.clear();
    }
    void AddItem(const std::string& item) { List.push_back(item); }
    void Select(int index);
    // Selects the entry equal to text; false (selection unchanged) when none.
    bool SelectText(const std::string& text);
};

class RemoteSettings : public TerminalMode {
public:
    RemoteSettings() = default;
    // The link window the settings open and close.
    void Attach(RemoteMode& remote) { remote_ = &remote; }

    // ---- Public variables -----------------------------------------------------
    std::string BaudRate = "0";
    std::string DataBits = "0";
    std::string Parity = "---";
    std::string StopBits = "0";
    int16_t CommPort = 0;  // 1-4 "COM1".."COM4", 5 "TCP/IP", 0 none
    std::string Settings = "---";
    std::string CommPortStr = "0";
    std::string IpPortStr = "0";
    std::string EnableDisableButtonName = "---";
    int16_t SaveCommPort = 0;
    bool IsTerminalModeFlag = false;  // IsTerminalMode
    bool bRemoteMode = false;

    // ---- Controls -----------------------------------------------------------
    ListControl cmbComPort;  // "Comm Port"
    ListControl Combo1;      // "Baud Rate"
    ListControl Combo2;      // "Data Bits"
    ListControl Combo3;      // "Parity"
    ListControl Combo4;      // "Stop Bits"
    ListControl cmbPort;     // "Port" (editable)
    bool frmRS232Visible = true;
    bool frmTCPIPVisible = false;
    bool optTerm0 = false;  // "YES"
    bool optTerm1 = true;   // "NO"
    std::string cmdCommand2Caption = "Enable";
    std::string Label6Caption = "DISCONNECTED";
    std::string lblHost;
    std::string lblIpAddress;
    bool Loaded() const { return loaded_; }
    bool Visible() const { return visible_; }

    // ---- Operations ---------------------------------------------------------
    // The main window's load: reads the file and starts the stored link.
    void StartRemote();
    // True while the toolbar's "Remote" button is pressed.
    bool InRemoteMode() const;
    bool IsTerminalMode() const override { return IsTerminalModeFlag; }
    // Sets the flag and the option buttons; the file is not written.
    void SetTerminalMode(bool mode) override;

    // Setup > Remote Mode: loads the dialog when needed and shows it.
    void Show();
    // The button array: 0 OK, 1 Cancel, 2 Enable/Disable (also called by the
    // toolbar's "Remote" button with 2 and then 0).
    void cmdCommand_Click(int16_t index);
    // A port chosen in the "Comm Port" list (its index).
    void cmbComPort_Click(int index);
    void Combo1_Change() { BaudRate = Combo1.Text; }
    void Combo2_Change() { DataBits = Combo2.Text; }
    void Combo3_Change() { Parity = Combo3.Text; }
    void Combo4_Change() { StopBits = Combo4.Text; }

    void EnableRemoteMode();
    void DisableRemoteMode();
    void IndicateRemoteMode();

    // Runs the dialog's load the first time it is used.
    void EnsureLoaded();
    bool ReadRemoteIni();
    void WriteRemoteIni();
    void ReadDialogSettings();
    void StartSerialLink();
    void StartTcpLink();
    void StopRemoteLink();

    // Back to the state before the first load (tests).
    void Reset();

private:
    void Form_Load();
    void FillLists();
    // The variables into the controls.
    void ShowVariables();
    std::string RemoteIniPath() const;
    // The box and the fall-back after a port that cannot be opened; true when
    // the code was one of them.
    bool ReportSerialError(int16_t code);
    void ShowMatchingFrame();

    RemoteMode* remote_ = nullptr;
    bool loaded_ = false;
    bool visible_ = false;
};

// Port names by CommPort (1-5), empty for others; and back (0 for none).
std::string PortName(int16_t commPort);
int16_t PortNumber(const std::string& name);

}  // namespace Remote
