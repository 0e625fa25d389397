// The Test Information form: the boxes show the test information, Escape is
// the Help button and leaves the form open, OK takes the typed texts with
// the comments' lines ending in CR LF, Cancel keeps everything.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "../core/TestFiles.h"
#include "../core_forms/FormDriver.h"
#include "../units/ScriptedUi.h"
#include "core/Brixel.h"
#include "core/TestInfo.h"
#include "session/forms/frmTestInfo.h"

namespace {

using namespace form_driver;

class TestInfoForm : public ::testing::Test {
protected:
    void SetUp() override {
        Brixel::gsEnvIniPath = dir_ / "ovtwenv.ini";
        TestInfo::TestInformation = {"Title 1", "", "", "", "WS", "4.3.9"};
    }
    void TearDown() override {
        TestInfo::TestInformation = {};
        Brixel::gsEnvIniPath.clear();
    }
    testfiles::TempDir dir_;
    testing_support::ScriptedUi ui_;
};

TEST_F(TestInfoForm, EscapeIsHelpAndOkTakesTheTexts) {
    forms::frmTestInfo dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), "Test Information");
    EXPECT_EQ(dialog.txtInfo(0)->GetValue(), "Title 1");
    EXPECT_EQ(dialog.GetEscapeId(), dialog.cmdCommand(2)->GetId());
    EXPECT_EQ(dialog.cmdCommand(0)->GetLabel(), "&Ok");
    RunModal(dialog, {
                         [&] { Screenshot(&dialog, "session_test_info_form"); },
                         [&] {
                             // The escape button is pressed as Escape presses it.
                             Click(dialog.cmdCommand(2));
                         },
                         [&] {
                             EXPECT_TRUE(dialog.IsShown());
                             EXPECT_EQ(ui_.HelpTopics, std::vector<std::string>{"Test_Information.htm"});
                             dialog.txtInfo(3)->SetValue("one\ntwo\nthree");
                             dialog.txtInfo(0)->SetValue("Beam 7");
                             Click(dialog.cmdCommand(0));
                         },
                     });
    EXPECT_EQ(TestInfo::TestInformation.TestComments, "one\r\ntwo\r\nthree");
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "Beam 7");
    EXPECT_EQ(TestInfo::TestInformation.AppVersion, "");
    // The topic ships beside the program.
    const char* bin = std::getenv("KS_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::string(bin) + "/help/Test_Information.htm"));
}

TEST_F(TestInfoForm, CancelKeepsEverything) {
    forms::frmTestInfo dialog(nullptr);
    RunModal(dialog, {[&] {
                 dialog.txtInfo(0)->SetValue("Changed");
                 Click(dialog.cmdCommand(1));
             }});
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "Title 1");
    EXPECT_EQ(TestInfo::TestInformation.AppVersion, "4.3.9");
}

// A character the session file cannot hold empties no field: OK names it
// and leaves the dialog open with every text as typed; once replaced, OK
// stores the texts, the euro sign and accented letters as Windows-1252.
TEST_F(TestInfoForm, ACharacterTheFileCannotHoldKeepsTheDialogOpen) {
    forms::frmTestInfo dialog(nullptr);
    const wxString omega = wxString::FromUTF8("\xCE\xA9mega");
    RunModal(dialog, {[&] {
                          ui_.ExpectBox("These characters cannot be stored: \xCE\xA9\r\nPlease replace or remove them.",
                                        "Test Information");
                          dialog.txtInfo(0)->SetValue(omega);
                          dialog.txtInfo(2)->SetValue(wxString::FromUTF8("M\xC3\xBCller \xE2\x82\xAC"));
                          Click(dialog.cmdCommand(0));
                      },
                      [&] {
                          EXPECT_TRUE(dialog.IsShown());
                          EXPECT_EQ(dialog.txtInfo(0)->GetValue(), omega);
                          EXPECT_EQ(TestInfo::TestInformation.TestTitle, "Title 1") << "nothing stored yet";
                          dialog.txtInfo(0)->SetValue("Omega");
                          Click(dialog.cmdCommand(0));
                      }});
    EXPECT_EQ(TestInfo::TestInformation.TestTitle, "Omega");
    EXPECT_EQ(TestInfo::TestInformation.TestOperator, "M\xFCller \x80");
    EXPECT_EQ(ui_.Shown.size(), 1u);
}

}  // namespace
