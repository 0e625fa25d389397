// Smoke tests of the core's forms under a real display: each form opens over
// its presenter, takes a change, is pictured and cancelled.
#include <gtest/gtest.h>

#include <chrono>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "KSGUI/core_forms/FormDriver.h"
#include "KSGUI/units/ScriptedUi.h"
#include "KSGUI/units/TempFolder.h"
#include "core/IniFiles.h"
#include "core/Setup.h"
#include "core/Tools.h"
#include "core/forms/frmAbout.h"
#include "core/forms/frmFrontEnd.h"
#include "core/forms/frmPassword.h"
#include "core/forms/frmToolTip.h"
#include "core/forms/frmUnits.h"

using namespace form_driver;
using namespace testing_support;

namespace {

// Gives each form test known optics, unit settings and lock state, with the ini paths pointing
// into a temporary folder. Tests compare the form's working state with links and the globals to
// tell an edit in progress from one that was accepted.
class CoreFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        links.MainIni = folder.File("ovtwin.ini");
        links.EnvIni = folder.File("ovtwenv.ini");
        links.Image.PixelWidth = 6.7f;
        links.Image.PixelHeight = 6.7f;
        links.Image.PowerPerCount = 1.0f;
        links.Scale = 2.0f;
        links.Focal = 50000.0f;
        // The lock flag and the password are globals that outlive a test, so a test that locks the
        // settings would otherwise affect the next one.
        gbSettingsLocked = false;
        gsSettingsPassword.clear();
        // Comes after the paths are set, since it is handed links.MainIni.
        Setup::LoadUnitSettings(links.MainIni);
    }

    void ExpectPicture(wxWindow* window, const std::string& name) {
        // Screenshot returns an empty path when KS_TEST_OUTPUT is unset or the import command
        // fails, so tests that take pictures need both in place.
        const std::string path = Screenshot(window, name);
        EXPECT_FALSE(path.empty()) << "no picture of " << name;
    }

    ScriptedUi ui;
    RecordingLinks links;
    TempFolder folder;
};

TEST_F(CoreFormsTest, UnitsFormChangesAUnitAndCancels) {
    forms::frmUnits dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), "System Units");
    RunModal(dialog, {
        [&] {
            EXPECT_EQ(dialog.UnitChoice(0)->GetCount(), 10u);
            EXPECT_EQ(dialog.UnitChoice(0)->GetString(0), wxString::FromUTF8("\xC2\xB5m"));
            EXPECT_EQ(dialog.UnitChoice(0)->GetSelection(), 1);
            EXPECT_EQ(dialog.UnitChoice(3)->GetStringSelection(), "% resp.");
            Choose(dialog.UnitChoice(0), 6);
            // Control 0 edits entry 1 of the presenter's working units. Picking item 6 changes
            // that entry to 207 at once, while the global entry is checked only after the cancel.
            EXPECT_EQ(dialog.Presenter().Working(1).UnitId, 207);
        },
        [&] { ExpectPicture(&dialog, "frmUnits"); },
        [&] { Click(static_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL))); },
    });
    EXPECT_TRUE(dialog.Presenter().Closed());
    // Still 102 although the working entry reached 207, so cancelling drops the edit.
    EXPECT_EQ(Units::GlobalUnits[1].UnitId, 102);
    // Compares the whole list, so one more recorded call would fail the test too.
    EXPECT_EQ(links.Calls, std::vector<std::string>{"SetStatusPanel 0 True"});
}

TEST_F(CoreFormsTest, PasswordFormShowsStarsAndCancels) {
    // ShowProtect builds the dialog itself, so each step has to find the form again through
    // OpenDialog.
    RunWhileOpen([] { frmPassword::ShowProtect(); },
                 {
                     [&] {
                         // Entering the box clears it, so the typing waits for the focus.
                         auto* form = OpenDialog<forms::frmPassword>();
                         ASSERT_NE(form, nullptr);
                         form->PasswordBox()->SetFocus();
                         // Pumping here lets timer ticks in, but the runner ignores them while a
                         // step is busy, so the typing step cannot start early.
                         PumpUntil([&] { return form->PasswordBox()->HasFocus(); }, 1000);
                     },
                     [&] {
                         auto* form = OpenDialog<forms::frmPassword>();
                         ASSERT_NE(form, nullptr);
                         EXPECT_FALSE(form->Command(PasswordDialog::OK)->IsEnabled());
                         TypeText(form->PasswordBox(), "abc");
                         // The box shows one star for each character typed, while the presenter
                         // keeps the real text in upper case: abc gives *** and ABC.
                         EXPECT_EQ(form->PasswordBox()->GetValue(), "***");
                         EXPECT_EQ(form->Presenter().Typed(), "ABC");
                         EXPECT_TRUE(form->Command(PasswordDialog::OK)->IsEnabled());
                     },
                     [&] { ExpectPicture(OpenDialog<forms::frmPassword>(), "frmPassword"); },
                     [&] { Click(OpenDialog<forms::frmPassword>()->Command(PasswordDialog::Cancel)); },
                 });
    EXPECT_FALSE(gbSettingsLocked);
    // The default comes back, which shows that the cancelled form stored no key.
    EXPECT_EQ(IniFiles::ReadString("OVTWIN", "Key", "<none>", links.EnvIni), "<none>");
}

TEST_F(CoreFormsTest, PasswordFormLocksThroughItsControls) {
    RunWhileOpen([] { frmPassword::ShowProtect(); },
                 {
                     [&] {
                         auto* form = OpenDialog<forms::frmPassword>();
                         ASSERT_NE(form, nullptr);
                         // Typed in lower case here and in upper case for the confirmation. The
                         // presenter keeps both as K9, so the two entries match.
                         TypeText(form->PasswordBox(), "k9");
                         Click(form->Command(PasswordDialog::OK));
                         EXPECT_EQ(form->Presenter().Mode(), Confirm);
                         EXPECT_EQ(form->PasswordBox()->GetValue(), "");
                         TypeText(form->PasswordBox(), "K9");
                         // Has to be set up before the click, because Click runs the handler,
                         // message box included, before it returns.
                         ui.ExpectBox("The test configuration information is now locked!", "Locked!");
                         Click(form->Command(PasswordDialog::OK));
                     },
                 });
    EXPECT_TRUE(gbSettingsLocked);
    EXPECT_TRUE(links.MenuChecked);
    // The stored value is tested through PasswordMatches rather than compared with the typed text,
    // as MakeStoredPassword gives passwords a stored form of their own.
    EXPECT_TRUE(Tools::PasswordMatches("K9", IniFiles::ReadString("OVTWIN", "Key", "", links.EnvIni)));
}

// A prompt with a time limit that nobody answers ends as refused.
TEST_F(CoreFormsTest, PasswordPromptWithATimeLimitEndsUnanswered) {
    gsSettingsPassword = Tools::MakeStoredPassword("K9");
    gbSettingsLocked = true;
    const auto t0 = std::chrono::steady_clock::now();
    // No StepRunner is used, so the prompt has to end through its own limit for this call to
    // return.
    EXPECT_FALSE(Tools::AuthorizeProtectedAction(1));
    // The limit is 1 second; checking for 900 ms leaves some slack for timer precision while still
    // catching a prompt that ends at once.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_EQ(OpenDialog<forms::frmPassword>(), nullptr);
    gbSettingsLocked = false;
}

TEST_F(CoreFormsTest, FrontEndFormEditsTheFocalLengthAndCancels) {
    forms::frmFrontEnd dialog(nullptr, FrontEndDialog::FocalLengthItem);
    EXPECT_EQ(dialog.GetTitle(), "Focal Length");
    RunModal(dialog, {
        [&] {
            // The box shows the stored focal length divided by 10000, with four decimals: 50000
            // appears as 5.0000.
            EXPECT_EQ(dialog.ValueBox()->GetValue(), "5.0000");
            dialog.ValueBox()->ChangeValue("7.5");
        },
        [&] { ExpectPicture(&dialog, "frmFrontEnd"); },
        [&] { Click(static_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL))); },
    });
    EXPECT_EQ(links.Focal, 50000.0f);
    EXPECT_TRUE(links.Calls.empty());
}

TEST_F(CoreFormsTest, FrontEndFormOkTakesTheTextInTheFocusedBox) {
    forms::frmFrontEnd dialog(nullptr, FrontEndDialog::FocalLengthItem);
    RunModal(dialog, {
        [&] {
            // Sent by hand so that the form's focus handler runs whether or not the display really
            // gives the box the focus. It goes before ChangeValue, so the new text arrives while
            // the box counts as focused.
            wxFocusEvent focus(wxEVT_SET_FOCUS, dialog.ValueBox()->GetId());
            focus.SetEventObject(dialog.ValueBox());
            dialog.ValueBox()->GetEventHandler()->ProcessEvent(focus);
            dialog.ValueBox()->ChangeValue("7.5");
            // Enter presses the default button while the box keeps the focus.
            dialog.OnCommand(FrontEndDialog::OK);
        },
    });
    // 7.5 in the box times 10000 is 75000. OK has to update both the focal length setting and the
    // image's own copy.
    EXPECT_FLOAT_EQ(links.Focal, 75000.0f);
    EXPECT_FLOAT_EQ(links.Image.FocalLength, 75000.0f);
}

TEST_F(CoreFormsTest, AboutFormShowsTheVersion) {
    forms::frmAbout dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), "About Kestrova-USB");
    RunModal(dialog, {
        [&] { ExpectPicture(&dialog, "frmAbout"); },
        [&] { Click(static_cast<wxButton*>(dialog.FindWindow(wxID_OK))); },
    });
}

TEST_F(CoreFormsTest, ToolTipClosesItself) {
    gsToolTipText = "Copied Plot to Clipboard";
    wxFrame owner(nullptr, wxID_ANY, "Main", wxDefaultPosition, wxSize(600, 400));
    owner.Show();
    // The tip destroys itself, so a plain pointer would dangle; the weak reference turns null when
    // the window goes, and the wait below relies on that.
    wxWeakRef<forms::frmToolTip> tip = forms::frmToolTip::ShowToolTip(&owner);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->Label()->GetLabel(), "Copied Plot to Clipboard");
    // Checked before any events are pumped, so the redraw must have been requested by the time
    // ShowToolTip returns.
    EXPECT_EQ(links.Calls, std::vector<std::string>{"RedrawResultsGrid"});
    const wxSize label = tip->Label()->GetSize();
    EXPECT_EQ(tip->Label()->GetPosition(), wxPoint(1, 1));
    // The label sits 1 pixel in from the top left and the window is 4 pixels larger each way: a
    // 150 by 16 label needs a 154 by 20 tip.
    EXPECT_EQ(tip->GetSize(), wxSize(label.GetWidth() + 4, label.GetHeight() + 4));
    ExpectPicture(tip, "frmToolTip");
    // The pumping lets the tip's closing run; up to 6 seconds are allowed, on top of the time the
    // picture took.
    EXPECT_TRUE(PumpUntil([&] { return !tip; }, 6000)) << "the tool tip is still open";
    owner.Destroy();
}

}  // namespace
