/*
 * Keeps the remote link's settings in step between the member variables, the dialog's controls and
 * REMOTE.INI, and opens or closes the serial or TCP link from them. On load the path runs from
 * file to variables to controls to link; on OK it runs from controls to variables to file to link.
 * A link that cannot be opened falls back through StopRemoteLink, which stores "Enable" so that
 * the next start leaves the link closed. The button caption names the next action, so "Disable"
 * means that the link is on. ReadDialogSettings overwrites the variables from the controls, so the
 * controls have to be filled before it runs.
 */
#include "remote/RemoteSettings.h"

#include <cmath>

#include "core/Globals.h"
#include "core/Ports.h"
#include "core/Trace.h"
#include "remote/RemoteIni.h"

namespace Remote {
namespace {

// The order fixes the numbering: CommPort is the index plus one, and the "Comm Port" list is
// filled in this order, so its ListIndex is CommPort - 1.
const char* const kPortNames[] = {"COM1", "COM2", "COM3", "COM4", "TCP/IP"};
const char* const kBauds[] = {"1200", "2400", "4800", "9600", "19200", "38400", "115200"};

}  // namespace

// An index outside the list clears both selection and text, which is how CommPort 0 shows as no
// port: it arrives here as -1.
void ListControl::Select(int index) {
    if (index < 0 || index >= int(List.size())) {
        ListIndex = -1;
        Text.clear();
        return;
    }
    ListIndex = index;
    Text = List[size_t(index)];
}

bool ListControl::SelectText(const std::string& text) {
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i] == text) {
            Select(int(i));
            return true;
        }
    return false;
}

std::string PortName(int16_t commPort) { return commPort >= 1 && commPort <= 5 ? kPortNames[commPort - 1] : ""; }

// The match is exact, case included: "COM3" sits at index 2 and gives 3, while "com3" gives 0.
int16_t PortNumber(const std::string& name) {
    for (int16_t i = 0; i < 5; ++i)
        if (name == kPortNames[i]) return int16_t(i + 1);
    return 0;
}

// Without an attached link window or a path hook the path is empty.
std::string RemoteSettings::RemoteIniPath() const {
    return remote_ && remote_->hooks.RemoteIniPath ? remote_->hooks.RemoteIniPath() : std::string();
}

// Assigning a fresh object would also drop the attached link window, so the pointer is carried
// across.
void RemoteSettings::Reset() {
    RemoteMode* remote = remote_;
    *this = RemoteSettings{};
    remote_ = remote;
}

// The pressed toolbar button is the state asked for here; bRemoteMode is not consulted.
bool RemoteSettings::InRemoteMode() const { return remote_ && remote_->window.RemoteButtonPressed(); }

// The option buttons change with the flag because ReadDialogSettings takes the flag back from
// optTerm0.
void RemoteSettings::SetTerminalMode(bool mode) {
    IsTerminalModeFlag = mode;
    optTerm0 = mode;
    optTerm1 = !mode;
}

// A failed read shows a box and leaves the variables as they were.
bool RemoteSettings::ReadRemoteIni() {
    std::vector<std::string> lines;
    if (!ReadRemoteIniLines(RemoteIniPath(), lines)) {
        Ports::MsgBox("Need to initialize remote settings,\r\nDefault REMOTE.INI is missing.", Ports::vbExclamation,
                      "Serial Comm Error");
        return false;
    }
    // Lines past the end of a short file read as empty.
    auto line = [&](size_t n) { return n <= lines.size() ? lines[n - 1] : std::string(); };
    CommPortStr = line(1);
    // An unknown port name leaves CommPort alone, while CommPortStr keeps the name for
    // WriteRemoteIni to put back.
    if (int16_t n = PortNumber(CommPortStr); n != 0) CommPort = n;
    // Remembers the port the file named; StopRemoteLink returns to it.
    SaveCommPort = CommPort;
    IpPortStr = line(2);
    Settings = line(3);
    BaudRate = line(4);
    Parity = line(5);
    DataBits = line(6);
    StopBits = line(7);
    EnableDisableButtonName = line(8);
    IsTerminalModeFlag = lines.size() >= 9 && lines[8] == "TerminalMode";
    return true;
}

void RemoteSettings::WriteRemoteIni() {
    // A port that matched none of the five keeps the name the file had.
    std::string port = CommPort >= 1 && CommPort <= 5 ? PortName(CommPort) : CommPortStr;
    // The nine entries stand in the order in which ReadRemoteIni takes them. The third is built
    // from the current framing, such as "9600,n,8,1", and not from Settings.
    WriteRemoteIniLines(RemoteIniPath(), {port, IpPortStr, BaudRate + "," + Parity + "," + DataBits + "," + StopBits,
                                          BaudRate, Parity, DataBits, StopBits, EnableDisableButtonName,
                                          IsTerminalModeFlag ? "TerminalMode" : "NonTerminalModeKeyword"});
}

void RemoteSettings::ReadDialogSettings() {
    BaudRate = Combo1.Text;
    DataBits = Combo2.Text;
    // The list shows words where the variable and the file hold letters; ShowVariables does the
    // reverse. Other text is taken as it stands.
    if (Combo3.Text == "None")
        Parity = "n";
    else if (Combo3.Text == "Odd")
        Parity = "o";
    else if (Combo3.Text == "Even")
        Parity = "e";
    else
        Parity = Combo3.Text;
    StopBits = Combo4.Text;
    if (int16_t n = PortNumber(cmbComPort.Text); n != 0) CommPort = n;
    IpPortStr = cmbPort.Text;
    IsTerminalModeFlag = optTerm0;
}

void RemoteSettings::EnsureLoaded() {
    if (!loaded_) Form_Load();
}

void RemoteSettings::ShowMatchingFrame() {
    frmTCPIPVisible = CommPort > 4;
    frmRS232Visible = !frmTCPIPVisible;
}

// Each list is cleared first, so a second fill adds no duplicates. ShowVariables relies on "1024"
// being the sole "Port" entry afterwards.
void RemoteSettings::FillLists() {
    cmbComPort.Clear();
    for (const char* p : kPortNames) cmbComPort.AddItem(p);
    Combo1.Clear();
    for (const char* b : kBauds) Combo1.AddItem(b);
    Combo2.Clear();
    Combo2.AddItem("7");
    Combo2.AddItem("8");
    Combo3.Clear();
    for (const char* p : {"None", "Even", "Odd"}) Combo3.AddItem(p);
    Combo4.Clear();
    Combo4.AddItem("1");
    Combo4.AddItem("2");
    cmbPort.Clear();
    cmbPort.AddItem("1024");
}

void RemoteSettings::ShowVariables() {
    if (CommPort < 5) {
        Combo1.SelectText(BaudRate);
        Combo2.SelectText(DataBits);
    }
    if (Parity == "n")
        Combo3.SelectText("None");
    else if (Parity == "o")
        Combo3.SelectText("Odd");
    else if (Parity == "e")
        Combo3.SelectText("Even");
    Combo4.SelectText(StopBits);
    cmbComPort.Select(CommPort - 1);
    // Another port number is added behind "1024" and so lands at index 1. This holds when
    // FillLists has just run.
    if (IpPortStr != "1024") {
        cmbPort.AddItem(IpPortStr);
        cmbPort.Select(1);
    } else {
        cmbPort.Select(0);
    }
    ShowMatchingFrame();
}

// The loaded mark is set first, because a link that fails further down reaches StopRemoteLink,
// which would otherwise fill the controls a second time.
void RemoteSettings::Form_Load() {
    loaded_ = true;
    BaudRate = DataBits = StopBits = CommPortStr = IpPortStr = "0";
    Parity = Settings = EnableDisableButtonName = "---";
    CommPort = SaveCommPort = 0;
    bRemoteMode = false;
    IsTerminalModeFlag = false;
    FillLists();
    // Without the file the lists are filled but nothing is selected, and no link starts.
    if (!ReadRemoteIni()) return;
    ShowVariables();
    // The option buttons show the stored framing before the link starts:
    // starting a serial link saves the dialog's settings, framing included.
    optTerm0 = IsTerminalModeFlag;
    optTerm1 = !IsTerminalModeFlag;
    // The stored caption doubles as the link state: "Disable" means that the link was on when the
    // file was written, so it is started again.
    if (EnableDisableButtonName == "Disable") {
        Label6Caption = "CONNECTED";
        cmdCommand2Caption = "Disable";
        if (CommPort > 4)
            StartTcpLink();
        else
            StartSerialLink();
    } else {
        Label6Caption = "DISCONNECTED";
        cmdCommand2Caption = "Enable";
    }
}

// Does nothing unless the file says that the link was on. A serial port is opened here first, so
// that an error ends the start before remote mode is shown. A TCP link is left to Form_Load, which
// EnsureLoaded runs if the dialog is not loaded yet.
void RemoteSettings::StartRemote() {
    if (!remote_ || !ReadRemoteIni()) return;
    if (EnableDisableButtonName != "Disable") return;
    Link& link = remote_->link;
    if (CommPort <= 4) {
        link.EnsureLoaded();
        link.MSComm1.SetPortOpen(false);
        link.MSComm1.CommPort = CommPort;
        link.MSComm1.SetSettings(BaudRate + "," + Parity + "," + DataBits + "," + StopBits);
        int16_t s = link.MSComm1.SetPortOpen(true);
        if (s != 0) {
            ReportSerialError(s);
            return;
        }
        link.MSComm1.RThreshold = 1;
        link.ResetSerialReceiveState();
    }
    remote_->window.SetRemotePanelVisible(true);
    remote_->window.ShowRemoteStatus("Remote Mode");
    // Pressed before the dialog loads, so that a link failing during the load can release the
    // button and the test below sees it.
    remote_->window.SetRemoteButtonPressed(true);
    EnsureLoaded();
    // A link that failed to start has already shown "Enable".
    if (InRemoteMode()) cmdCommand2Caption = "Disable";
}

// Callers must have an attached link window. Codes other than the two named show no box and change
// nothing.
bool RemoteSettings::ReportSerialError(int16_t code) {
    if (code == kErrPortOpen)
        Ports::MsgBox("CommPort in Use", Ports::vbExclamation, "Serial Comm Error");
    else if (code == kErrNoSuchPort)
        Ports::MsgBox("Invalid CommPort for this Computer", Ports::vbExclamation, "Kestrova Serial Comm Error");
    else
        return false;
    remote_->window.SetRemotePanelVisible(false);
    remote_->window.SetRemoteButtonPressed(false);
    StopRemoteLink();
    return true;
}

void RemoteSettings::StartSerialLink() {
    if (!remote_) return;
    Link& link = remote_->link;
    link.EnsureLoaded();
    // The TCP listener is closed before the serial port opens, so that one road at a time carries
    // the link.
    link.tcpServer.Close();
    link.MSComm1.SetPortOpen(false);
    link.MSComm1.CommPort = CommPort;
    int16_t s = link.MSComm1.SetPortOpen(true);
    // The framing is sent once the port is open; after a failed opening, s keeps that first error.
    if (s == 0) s = link.MSComm1.SetSettings(BaudRate + "," + Parity + "," + DataBits + "," + StopBits);
    if (s != 0) {
        ReportSerialError(s);
        return;
    }
    link.MSComm1.RThreshold = 1;
    // A line begun before the port opened anew is not continued.
    link.ResetSerialReceiveState();
    // The link now speaks on the serial port, whatever the file said when
    // the link window loaded.
    link.bUsingTCPIP = false;
    link.SerialPortOpened = true;
    EnableDisableButtonName = "Disable";
    ReadDialogSettings();
    WriteRemoteIni();
}

void RemoteSettings::StartTcpLink() {
    if (!remote_) return;
    Link& link = remote_->link;
    link.EnsureLoaded();
    if (link.MSComm1.PortOpen()) link.MSComm1.SetPortOpen(false);
    link.tcpServer.Close();
    // Halves round to the even neighbour in the default rounding mode, so 1024.5 becomes 1024.
    double port = std::nearbyint(Globals::Val(cmbPort.Text));
    // The range is tested before the cast, since converting a double that int32_t cannot hold is
    // undefined; such a value becomes -1.
    link.tcpServer.LocalPort = port >= -2147483648.0 && port <= 2147483647.0 ? int32_t(port) : -1;
    link.bUsingTCPIP = true;
    int16_t s = link.tcpServer.Listen();
    if (s == kErrAddressInUse) {
        Ports::MsgBox("Address in Use", Ports::vbExclamation, "TCP/IP Port Error");
        remote_->window.SetRemotePanelVisible(false);
        remote_->window.SetRemoteButtonPressed(false);
        StopRemoteLink();
        return;
    }
    if (s != 0) return;
    View::DebugTrace("TCP Listening");
    lblHost = link.tcpServer.LocalHostName();
    lblIpAddress = link.tcpServer.LocalIP();
}

void RemoteSettings::StopRemoteLink() {
    if (!loaded_) {
        // The controls show the variables, so that the save below keeps them;
        // the stored link is not started again.
        loaded_ = true;
        FillLists();
        ShowVariables();
        optTerm0 = IsTerminalModeFlag;
        optTerm1 = !IsTerminalModeFlag;
    }
    // A port chosen since the last read of the file is dropped. The list must follow before
    // ReadDialogSettings runs: a saved 2 selects index 1, "COM2", which reads back as 2.
    CommPort = SaveCommPort;
    cmbComPort.Select(CommPort - 1);
    cmdCommand2Caption = "Enable";
    EnableDisableButtonName = "Enable";
    Label6Caption = "DISCONNECTED";
    ReadDialogSettings();
    WriteRemoteIni();
    if (!remote_) return;
    remote_->window.SetRemoteButtonPressed(false);
    remote_->window.SetRemotePanelVisible(false);
    remote_->link.CancelButton_Click();
}

void RemoteSettings::Show() {
    EnsureLoaded();
    visible_ = true;
}

void RemoteSettings::cmdCommand_Click(int16_t index) {
    EnsureLoaded();
    switch (index) {
        case 0:
            ReadDialogSettings();
            WriteRemoteIni();
            // The caption left by button 2 decides whether OK closes the link or opens it.
            if (cmdCommand2Caption != "Disable") {
                if (remote_) {
                    remote_->window.SetRemoteButtonPressed(false);
                    // A link window that never loaded has nothing to close.
                    if (remote_->link.Loaded()) {
                        remote_->link.CancelButton_Click();
                    } else {
                        remote_->window.SetRemotePanelVisible(false);
                    }
                }
            } else {
                // Pressed before the link starts, so that a failed start can release it again.
                if (remote_) remote_->window.SetRemoteButtonPressed(true);
                if (CommPort > 4)
                    StartTcpLink();
                else
                    StartSerialLink();
            }
            visible_ = false;
            break;
        case 1:
            visible_ = false;
            break;
        case 2:
            // For a serial port this changes the captions and the variable; the link itself
            // follows on OK.
            cmdCommand2Caption = cmdCommand2Caption == "Disable" ? "Enable" : "Disable";
            EnableDisableButtonName = cmdCommand2Caption;
            Label6Caption = cmdCommand2Caption == "Disable" ? "CONNECTED" : "DISCONNECTED";
            if (cmbComPort.ListIndex == 4) StartTcpLink();
            break;
        default:
            break;
    }
}

void RemoteSettings::cmbComPort_Click(int index) {
    EnsureLoaded();
    cmbComPort.Select(index);
    int16_t chosen = int16_t(index + 1);
    // Choosing the current port again keeps the link state shown. Another port falls back to
    // "Enable", so OK then closes the link unless button 2 is pressed first.
    if (chosen < 1 || chosen > 5 || chosen == CommPort) return;
    CommPort = chosen;
    cmdCommand2Caption = "Enable";
    Label6Caption = "DISCONNECTED";
    ShowMatchingFrame();
}

void RemoteSettings::EnableRemoteMode() {
    bRemoteMode = true;
    // Shown before the link starts, so that a failed start can release the button and hide the
    // panel afterwards.
    IndicateRemoteMode();
    if (CommPort > 4)
        StartTcpLink();
    else
        StartSerialLink();
}

// Changes what is shown; the link is not closed here.
void RemoteSettings::DisableRemoteMode() {
    bRemoteMode = false;
    IndicateRemoteMode();
}

void RemoteSettings::IndicateRemoteMode() {
    if (!remote_) return;
    RemoteWindow& w = remote_->window;
    w.SetRemoteButtonPressed(bRemoteMode);
    w.SetRemoteBoxesVisible(bRemoteMode);
    w.SetRemotePanelVisible(bRemoteMode);
    if (bRemoteMode) {
        w.ShowRemoteStatus("Remote Mode");
        cmdCommand2Caption = "Disable";
        Label6Caption = "CONNECTED";
    } else {
        cmdCommand2Caption = "Enable";
        Label6Caption = "DISCONNECTED";
    }
}

}  // namespace Remote
