// The link settings: REMOTE.INI, the dialog's presenter, the start of the
// link and remote mode.
#include <string>
#include <vector>

#include "RemoteFixture.h"

namespace remotetest {
namespace {

using Remote::RemoteSettings;

// The fixture with the real settings as the framing flag.
class SettingsTest : public ::testing::Test {
protected:
    // The settings object and the link window need each other: RemoteMode takes the settings as
    // its framing flag, and Attach then hands the finished RemoteMode back to the settings. Attach
    // therefore has to come last. The hooks for running events and for exit stay unset here.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        iniPath = dir / "REMOTE.INI";
        previousUi = &Ports::Ui();
        Ports::SetUi(&ui);
        Remote::RemoteModeLinks hooks;
        hooks.RemoteIniPath = [this] { return iniPath; };
        remote = std::make_unique<Remote::RemoteMode>(serial, tcp, settings, window, hooks);
        settings.Attach(*remote);
    }
    // The previous message box port goes back first, because ui is a member and dies with the
    // fixture. Boxes that were expected but never shown are still in the queue and fail the test.
    void TearDown() override {
        Ports::SetUi(previousUi);
        EXPECT_TRUE(ui.expected.empty()) << "a message box the test expected did not show";
    }
    // Reads the file afresh on each call, so tests see what was stored and not what the settings
    // hold in memory. It uses EXPECT_TRUE because the fatal ASSERT macros cannot be used in a
    // function that returns a value.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        EXPECT_TRUE(Remote::ReadRemoteIniLines(iniPath, lines));
        return lines;
    }
    // What the toolbar's "Remote" button does.
    void ClickRemoteButton() {
        // Button 2 toggles the link between on and off, and button 0 is OK, which saves and
        // applies the choice. Button 1, not used here, closes the dialog without applying it.
        settings.cmdCommand_Click(2);
        settings.cmdCommand_Click(0);
    }

    testfiles::TempDir dir;
    std::string iniPath;
    FakeSerial serial;
    FakeTcp tcp;
    RemoteSettings settings;
    Remote::PlainRemoteWindow window;
    ScriptedUi ui;
    Ports::UiPort* previousUi = nullptr;
    // Declared last so that it is destroyed first, while the controls, settings and window passed
    // to it still exist.
    std::unique_ptr<Remote::RemoteMode> remote;
};

TEST_F(SettingsTest, TheFileIsReadLineByLineAndWrittenWithItsNineLines) {
    testfiles::Put(iniPath, "COM2\r\n5000\r\n4800,e,7,2\r\n4800\r\ne\r\n7\r\n2\r\nEnable\r\n");
    ASSERT_TRUE(settings.ReadRemoteIni());
    EXPECT_EQ(settings.CommPort, 2);
    EXPECT_EQ(settings.SaveCommPort, 2);
    EXPECT_EQ(settings.CommPortStr, "COM2");
    EXPECT_EQ(settings.IpPortStr, "5000");
    EXPECT_EQ(settings.Settings, "4800,e,7,2");
    EXPECT_EQ(settings.BaudRate, "4800");
    EXPECT_EQ(settings.Parity, "e");
    EXPECT_EQ(settings.DataBits, "7");
    EXPECT_EQ(settings.StopBits, "2");
    EXPECT_EQ(settings.EnableDisableButtonName, "Enable");
    // Eight lines: non-terminal; written back with the ninth line.
    EXPECT_FALSE(settings.IsTerminalMode());
    settings.WriteRemoteIni();
    EXPECT_EQ(testfiles::Get(iniPath),
              "COM2\r\n5000\r\n4800,e,7,2\r\n4800\r\ne\r\n7\r\n2\r\nEnable\r\nNonTerminalModeKeyword\r\n");

    // The keyword must match exactly, including its case; other text means non-terminal.
    for (auto [ninth, terminal] : {std::pair{"TerminalMode", true}, std::pair{"terminalmode", false},
                                   std::pair{"TERMINALMODE", false}, std::pair{"Anything", false}}) {
        testfiles::Put(iniPath, RemoteIni("COM1", "1024", "Enable", ninth));
        // Starting from the opposite value proves that reading sets the flag, whichever way it
        // goes.
        settings.IsTerminalModeFlag = !terminal;
        ASSERT_TRUE(settings.ReadRemoteIni());
        EXPECT_EQ(settings.IsTerminalMode(), terminal) << ninth;
    }

    // A port name that matches none leaves the port alone and is kept on save.
    testfiles::Put(iniPath, RemoteIni("COM9", "1024", "Enable", "TerminalMode"));
    // Port 0 is none of the known ones, so a read that assigned a port would show.
    settings.CommPort = 0;
    ASSERT_TRUE(settings.ReadRemoteIni());
    EXPECT_EQ(settings.CommPort, 0);
    settings.WriteRemoteIni();
    EXPECT_EQ(Lines().at(0), "COM9");
    EXPECT_EQ(Lines().size(), 9u);

    // Values cannot break the layout.
    settings.IpPortStr = "1024\r\nDisable";
    settings.WriteRemoteIni();
    auto lines = Lines();
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], "1024Disable");
}

TEST_F(SettingsTest, TheDialogShowsWhatTheFileHolds) {
    // The eighth line holds the caption of the toggle button, which names what a press would do.
    // "Enable" therefore means that the link is off, and the dialog shows DISCONNECTED.
    testfiles::Put(iniPath, RemoteIni("COM2", "1024", "Enable", "TerminalMode", "19200,n,8,1"));
    settings.Show();
    EXPECT_TRUE(settings.Visible());
    EXPECT_EQ(settings.cmbComPort.List, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "TCP/IP"}));
    EXPECT_EQ(settings.cmbComPort.Text, "COM2");
    EXPECT_EQ(settings.Combo1.Text, "19200");
    EXPECT_EQ(settings.Combo2.Text, "8");
    EXPECT_EQ(settings.Combo3.Text, "None");
    EXPECT_EQ(settings.Combo3.List, (std::vector<std::string>{"None", "Even", "Odd"}));
    EXPECT_EQ(settings.Combo4.Text, "1");
    // 1024 is offered in any case, so a stored 1024 is not listed twice; the stored 5000 further
    // down is added after it.
    EXPECT_EQ(settings.cmbPort.List, (std::vector<std::string>{"1024"}));
    EXPECT_EQ(settings.cmbPort.Text, "1024");
    EXPECT_TRUE(settings.frmRS232Visible);
    EXPECT_FALSE(settings.frmTCPIPVisible);
    EXPECT_TRUE(settings.optTerm0);
    EXPECT_FALSE(settings.optTerm1);
    EXPECT_EQ(settings.cmdCommand2Caption, "Enable");
    EXPECT_EQ(settings.Label6Caption, "DISCONNECTED");
    settings.cmdCommand_Click(1);
    EXPECT_FALSE(settings.Visible());

    // A second presenter reads the same file through the shared hooks, as if the program had been
    // started again.
    RemoteSettings other;
    Remote::RemoteMode otherRemote(serial, tcp, other, window, remote->hooks);
    other.Attach(otherRemote);
    testfiles::Put(iniPath, RemoteIni("TCP/IP", "5000", "Enable", "NonTerminalModeKeyword"));
    other.Show();
    EXPECT_EQ(other.cmbPort.List, (std::vector<std::string>{"1024", "5000"}));
    EXPECT_EQ(other.cmbPort.Text, "5000");
    EXPECT_TRUE(other.frmTCPIPVisible);
    EXPECT_FALSE(other.frmRS232Visible);
    EXPECT_FALSE(other.optTerm0);
}

TEST_F(SettingsTest, AStoredTcpLinkStartsListeningWithoutTheDialogShowing) {
    // "Disable" in the eighth line means that the link was on when the file was saved, so
    // StartRemote brings it up again.
    testfiles::Put(iniPath, RemoteIni("TCP/IP", "5000", "Disable", "TerminalMode"));
    settings.StartRemote();
    EXPECT_EQ(tcp.State(), tcp::Listening);
    EXPECT_EQ(tcp.listenedPort, 5000);
    EXPECT_TRUE(settings.InRemoteMode());
    EXPECT_TRUE(window.panelVisible);
    EXPECT_EQ(window.panelText, "Remote Mode");
    EXPECT_FALSE(settings.Visible());
    EXPECT_EQ(settings.cmdCommand2Caption, "Disable");
    EXPECT_EQ(settings.Label6Caption, "CONNECTED");
    EXPECT_EQ(settings.lblHost, "bench");
    EXPECT_EQ(settings.lblIpAddress, "127.0.0.1");
    EXPECT_TRUE(remote->link.bUsingTCPIP);
    EXPECT_TRUE(settings.IsTerminalMode());

    // The toolbar button while the link is on: stored "Enable", link closed.
    ClickRemoteButton();
    // Index 7 is the eighth line, the stored button caption, which now offers to enable the link.
    EXPECT_EQ(Lines().at(7), "Enable");
    EXPECT_EQ(tcp.State(), tcp::Closed);
    EXPECT_FALSE(settings.InRemoteMode());
    EXPECT_FALSE(window.panelVisible);

    // The next start leaves remote mode off.
    RemoteSettings next;
    Remote::PlainRemoteWindow nextWindow;
    // A fresh socket has a listen count of 0, so a single attempt to listen would be noticed.
    FakeTcp nextTcp;
    Remote::RemoteMode nextRemote(serial, nextTcp, next, nextWindow, remote->hooks);
    next.Attach(nextRemote);
    next.StartRemote();
    EXPECT_FALSE(next.InRemoteMode());
    EXPECT_EQ(nextTcp.listenCalls, 0);
    // With the link stored as off, the start does not even load the settings dialog.
    EXPECT_FALSE(next.Loaded());

    // And the button switches it on again.
    ClickRemoteButton();
    EXPECT_TRUE(settings.InRemoteMode());
    EXPECT_EQ(tcp.State(), tcp::Listening);
}

TEST_F(SettingsTest, AStoredSerialLinkOpensItsPortWithTheStoredSettings) {
    testfiles::Put(iniPath, RemoteIni("COM3", "1024", "Disable", "TerminalMode", "115200,n,8,1"));
    settings.StartRemote();
    EXPECT_TRUE(serial.PortOpen());
    EXPECT_EQ(serial.CommPort, 3);
    // The port gets the combined third line, 115200,n,8,1, unchanged.
    EXPECT_EQ(serial.Settings(), "115200,n,8,1");
    EXPECT_EQ(serial.RThreshold, 1);
    EXPECT_TRUE(settings.InRemoteMode());
    EXPECT_FALSE(remote->link.bUsingTCPIP);
    EXPECT_EQ(tcp.State(), tcp::Closed);
    // Starting the serial link saves the settings with the stored framing.
    EXPECT_TRUE(settings.IsTerminalMode());
    EXPECT_EQ(Lines().at(8), "TerminalMode");
    // In terminal mode a carriage return is enough to end the command, and the reply comes back
    // with CR LF.
    serial.incoming = "*IDN?\r";
    remote->link.Poll();
    EXPECT_EQ(serial.Written(), "Kestrova-USB 32-bit 4.8.3\r\n");
}

TEST_F(SettingsTest, APortThatCannotOpenIsReportedAndTheLinkIsStoredOff) {
    testfiles::Put(iniPath, RemoteIni("COM2", "1024", "Disable", "TerminalMode"));
    serial.openResult = Remote::kErrNoSuchPort;
    // Once as the link window loads, once as the start opens the port.
    ui.Expect("Invalid CommPort for this Computer", "Kestrova Serial Comm Error");
    ui.Expect("Invalid CommPort for this Computer", "Kestrova Serial Comm Error");
    settings.StartRemote();
    EXPECT_FALSE(settings.InRemoteMode());
    EXPECT_FALSE(window.panelVisible);
    // The eighth line alone has changed, from "Disable" to "Enable", so the next start will not
    // try the failing port again.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"COM2", "1024", "9600,n,8,1", "9600", "n", "8", "1", "Enable",
                                                  "TerminalMode"}));

    testfiles::Put(iniPath, RemoteIni("TCP/IP", "1024", "Disable", "TerminalMode"));
    // A failed listen takes the same way out as a failed serial port, but is reported with just
    // one box.
    tcp.listenResult = Remote::kErrAddressInUse;
    RemoteSettings other;
    Remote::RemoteMode otherRemote(serial, tcp, other, window, remote->hooks);
    other.Attach(otherRemote);
    ui.Expect("Address in Use", "TCP/IP Port Error");
    other.StartRemote();
    EXPECT_FALSE(other.InRemoteMode());
    EXPECT_EQ(Lines().at(7), "Enable");
    EXPECT_EQ(other.cmdCommand2Caption, "Enable");
}

TEST_F(SettingsTest, AMissingFileIsReportedAndAnOkAfterChoosingAPortWritesANewOne) {
    ui.Expect("Need to initialize remote settings,\r\nDefault REMOTE.INI is missing.", "Serial Comm Error");
    settings.StartRemote();
    EXPECT_FALSE(settings.InRemoteMode());

    // The first report created no file, so opening the dialog reports it missing again.
    ui.Expect("Need to initialize remote settings,\r\nDefault REMOTE.INI is missing.", "Serial Comm Error");
    settings.Show();
    // An index of -1 means that nothing is selected, as there were no stored values to show.
    EXPECT_EQ(settings.cmbComPort.ListIndex, -1);
    EXPECT_EQ(settings.Combo1.ListIndex, -1);
    // The list runs COM1 to COM4 and then TCP/IP, so index 4 picks TCP/IP.
    settings.cmbComPort_Click(4);
    settings.cmbPort.Text = "6000";
    // These picks stand for 9600 baud, 8 data bits, parity None and 1 stop bit, and OK joins them
    // to 9600,n,8,1. The serial values are written although TCP/IP is chosen, because the file
    // keeps its nine lines for both kinds of link.
    settings.Combo1.Select(3);
    settings.Combo2.Select(1);
    settings.Combo3.Select(0);
    settings.Combo4.Select(0);
    settings.cmdCommand_Click(0);
    // The state line reads "---" because neither a file nor a press of the toggle button has
    // supplied a caption, and the framing falls back to non-terminal.
    EXPECT_EQ(testfiles::Get(iniPath),
              "TCP/IP\r\n6000\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\n---\r\nNonTerminalModeKeyword\r\n");
    EXPECT_FALSE(settings.Visible());
}

TEST_F(SettingsTest, ChoosingAnotherPortAndOkClosesTheLinkButKeepsTheStoredState) {
    testfiles::Put(iniPath, RemoteIni("TCP/IP", "1024", "Disable", "TerminalMode"));
    settings.StartRemote();
    ASSERT_EQ(tcp.State(), tcp::Listening);
    settings.Show();
    // Picking another port changes the caption on screen to "Enable" but not the stored state.
    // After OK the file still says "Disable", so the next start would bring up the link on COM1.
    // The toggle button, in contrast, does change the stored line.
    settings.cmbComPort_Click(0);
    EXPECT_EQ(settings.cmdCommand2Caption, "Enable");
    EXPECT_EQ(settings.Label6Caption, "DISCONNECTED");
    EXPECT_TRUE(settings.frmRS232Visible);
    settings.cmdCommand_Click(0);
    EXPECT_EQ(tcp.State(), tcp::Closed);
    EXPECT_FALSE(settings.InRemoteMode());
    auto lines = Lines();
    EXPECT_EQ(lines.at(0), "COM1");
    EXPECT_EQ(lines.at(7), "Disable");
}

TEST_F(SettingsTest, ParityIsShownByNameAndStoredByLetter) {
    testfiles::Put(iniPath, RemoteIni("COM1", "1024", "Enable", "TerminalMode"));
    settings.Show();
    EXPECT_EQ(settings.Combo3.Text, "None");
    // The shown name is turned back into its letter, Odd into o, and written twice: within the
    // combined third line and alone in the fifth.
    settings.Combo3.SelectText("Odd");
    settings.cmdCommand_Click(0);
    auto lines = Lines();
    EXPECT_EQ(lines.at(2), "9600,o,8,1");
    EXPECT_EQ(lines.at(4), "o");
    EXPECT_EQ(lines.at(8), "TerminalMode");
}

TEST_F(SettingsTest, TheFramingFlagChangesFromTheDialogOnlyAtOk) {
    testfiles::Put(iniPath, RemoteIni("COM1", "1024", "Enable", "TerminalMode"));
    settings.Show();
    // The option buttons hold just a pending choice; the flag that the link reads stays as it was
    // until OK.
    settings.optTerm0 = false;
    settings.optTerm1 = true;
    EXPECT_TRUE(settings.IsTerminalMode());
    settings.cmdCommand_Click(1);
    EXPECT_TRUE(settings.IsTerminalMode());
    // No option is touched after this second Show, yet OK applies non-terminal framing. The
    // cancelled choice is still in the option buttons, as showing the loaded dialog again does not
    // reset them.
    settings.Show();
    settings.cmdCommand_Click(0);
    EXPECT_FALSE(settings.IsTerminalMode());
    EXPECT_EQ(Lines().at(8), "NonTerminalModeKeyword");
    // The link changes it at any time, without writing the file.
    settings.SetTerminalMode(true);
    // The option buttons follow the flag, so a later OK would not bring back the old framing.
    EXPECT_TRUE(settings.optTerm0);
    EXPECT_FALSE(settings.optTerm1);
    EXPECT_EQ(Lines().at(8), "NonTerminalModeKeyword");
}

TEST_F(SettingsTest, AfterSwitchingFromTcpToSerialRepliesGoToTheSerialLine) {
    testfiles::Put(iniPath, RemoteIni("TCP/IP", "1024", "Disable", "TerminalMode"));
    settings.StartRemote();
    settings.Show();
    settings.cmbComPort_Click(1);
    // Choosing COM2 has turned the caption to "Enable", so this press asks for the link to be on.
    // Without it, OK would just close the TCP link.
    settings.cmdCommand_Click(2);  // Enable
    EXPECT_EQ(settings.cmdCommand2Caption, "Disable");
    settings.cmdCommand_Click(0);
    EXPECT_TRUE(serial.PortOpen());
    EXPECT_EQ(serial.CommPort, 2);
    // This flag has to be cleared in the switch, since it tells the link which line is in use; the
    // exchange below shows the reply leaving by the serial port.
    EXPECT_FALSE(remote->link.bUsingTCPIP);
    EXPECT_EQ(tcp.State(), tcp::Closed);
    serial.incoming = "*IDN?\r";
    remote->link.Poll();
    EXPECT_EQ(serial.Written(), "Kestrova-USB 32-bit 4.8.3\r\n");
    // Closing the link later closes the serial port.
    ClickRemoteButton();
    EXPECT_FALSE(serial.PortOpen());
}

TEST_F(SettingsTest, IndicateRemoteModeMirrorsTheStateOnTheWindow) {
    testfiles::Put(iniPath, RemoteIni("TCP/IP", "1024", "Enable", "TerminalMode"));
    // Loads the dialog without showing it, so the direct calls below have filled lists to work on.
    settings.EnsureLoaded();
    // The link type comes from the selected entry, and index 4 is TCP/IP, so enabling listens on
    // the socket.
    settings.cmbComPort.Select(4);
    settings.EnableRemoteMode();
    EXPECT_TRUE(settings.bRemoteMode);
    EXPECT_TRUE(window.buttonPressed);
    EXPECT_TRUE(window.boxesVisible);
    EXPECT_TRUE(window.panelVisible);
    EXPECT_EQ(window.panelText, "Remote Mode");
    EXPECT_EQ(settings.cmdCommand2Caption, "Disable");
    EXPECT_EQ(tcp.State(), tcp::Listening);
    // Called directly instead of through the buttons, so each window sign must be undone by the
    // mode change itself.
    settings.DisableRemoteMode();
    EXPECT_FALSE(window.buttonPressed);
    EXPECT_FALSE(window.boxesVisible);
    EXPECT_FALSE(window.panelVisible);
    EXPECT_EQ(settings.Label6Caption, "DISCONNECTED");
}

}  // namespace
}  // namespace remotetest
