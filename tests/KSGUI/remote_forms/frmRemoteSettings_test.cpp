// The Communication Settings dialog under Xvfb: it shows the presenter's
// state, passes the person's choices back, and closes on OK and Cancel.
#include <wx/button.h>
#include <wx/choice.h>

#include "KSGUI/core_forms/FormDriver.h"
#include "KSGUI/remote/RemoteFixture.h"
#include "remote/forms/frmRemoteSettings.h"

namespace remotetest {
namespace {

// The presenter under test is also the terminal mode that the remote link is built on, so the
// dialog works on the same settings as the link. The ini file lives in a temporary folder, fresh
// for each test.
class RemoteFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        iniPath = dir / "REMOTE.INI";
        previousUi = &Ports::Ui();
        // The user interface port is global and now points to a member of this fixture. TearDown
        // puts the old one back before that member is destroyed.
        Ports::SetUi(&ui);
        Remote::RemoteModeLinks hooks;
        hooks.RemoteIniPath = [this] { return iniPath; };
        remote = std::make_unique<Remote::RemoteMode>(serial, tcp, settings, window, hooks);
        // The two need each other: the link takes the presenter in its constructor, so the
        // presenter can learn of the link only afterwards.
        settings.Attach(*remote);
    }
    void TearDown() override { Ports::SetUi(previousUi); }

    testfiles::TempDir dir;
    std::string iniPath;
    FakeSerial serial;
    FakeTcp tcp;
    Remote::RemoteSettings settings;
    Remote::PlainRemoteWindow window;
    ScriptedUi ui;
    Ports::UiPort* previousUi = nullptr;
    std::unique_ptr<Remote::RemoteMode> remote;
};

TEST_F(RemoteFormTest, OpensWithTheStoredSettingsAndCancelsWithoutSaving) {
    testfiles::Put(iniPath, RemoteIni("COM2", "1024", "Enable", "TerminalMode", "19200,n,8,1"));
    std::string before = testfiles::Get(iniPath);
    // The file must be in place before this call, and the call comes before the dialog is built,
    // so that the controls show the stored settings.
    settings.Show();
    frmRemoteSettings dialog(nullptr, settings);
    EXPECT_EQ(dialog.GetTitle(), "Communication Settings");
    EXPECT_EQ(dialog.PortList()->GetStringSelection(), "COM2");
    EXPECT_EQ(dialog.Button(2)->GetLabel(), "Enable");
    // The steps run while the dialog is modal. The last one must click a button that closes it, or
    // RunModal would not come back.
    form_driver::RunModal(dialog, {
                                      [&] { form_driver::Screenshot(&dialog, "remote_settings_serial"); },
                                      [&] { form_driver::Click(dialog.Button(1)); },
                                  });
    EXPECT_FALSE(settings.Visible());
    EXPECT_EQ(testfiles::Get(iniPath), before);
}

TEST_F(RemoteFormTest, AChoiceMadeInTheDialogIsSavedByOk) {
    testfiles::Put(iniPath, RemoteIni("COM1", "1024", "Enable", "NonTerminalModeKeyword"));
    settings.Show();
    frmRemoteSettings dialog(nullptr, settings);
    form_driver::RunModal(dialog, {
                                      [&] { form_driver::Choose(dialog.PortList(), 4); },
                                      [&] {
                                          EXPECT_TRUE(settings.frmTCPIPVisible);
                                          form_driver::Screenshot(&dialog, "remote_settings_tcp");
                                      },
                                      [&] { form_driver::Click(dialog.Button(0)); },
                                  });
    std::vector<std::string> lines;
    ASSERT_TRUE(Remote::ReadRemoteIniLines(iniPath, lines));
    // The settings are stored by position, one to a line: the first is the port and the eighth the
    // Enable setting, which OK must write back unchanged.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "TCP/IP");
    EXPECT_EQ(lines[7], "Enable");
    EXPECT_FALSE(settings.Visible());
}

}  // namespace
}  // namespace remotetest
