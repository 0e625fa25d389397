// The settings lock: its stored form, the environment file, and the password
// dialog in each of its modes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KSGUI/units/ScriptedUi.h"
#include "KSGUI/units/TempFolder.h"
#include "core/PasswordDialog.h"
#include "core/IniFiles.h"
#include "core/Tools.h"
#include "core/Units.h"

using namespace testing_support;

namespace {

// Exercises the settings lock from password hash to dialog, with the environment ini file as the
// store. A test installs a script as the modal view; ShowProtect or AuthorizeProtectedAction then
// opens the dialog, the script types and clicks, and the call returns the outcome. Lock state
// lives both in globals and under one ini key, and a restart is played by clearing the globals and
// loading the key again. Each message box must be announced before the click that shows it.
constexpr int kBoxStyle = Ports::vbOKOnly | Ports::vbInformation | 4096;

// Gives each test an environment file without a lock key, plus cleared globals. The file survives
// Restart(), so what a test finds after one must have come from disk.
class SettingsLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        links.EnvIni = folder.File("ovtwenv.ini");
        // An unrelated key in the same section, to show later that writing the lock leaves its
        // neighbours alone.
        WriteFile(links.EnvIni, "[OVTWIN]\r\nMultipleInstances=off\r\n");
        Restart();
    }
    // The installed script often captures locals of the test by reference, so it must not stay
    // behind once the test has returned.
    void TearDown() override { frmPassword::SetModalView(nullptr); }

    // What a new start of the program knows before it reads the lock.
    void Restart() {
        gbSettingsLocked = false;
        gbAuthorized = false;
        gsSettingsPassword.clear();
        links.MenuChecked = false;
    }
    // The default tells a deleted key from one stored with an empty value.
    std::string StoredKey() { return IniFiles::ReadString("OVTWIN", "Key", "<none>", links.EnvIni); }

    // Types text into the dialog's box as keys.
    static void Type(PasswordDialog& d, const std::string& text) {
        for (const char c : text) {
            // Going through unsigned char keeps a character above 127 from turning into a negative
            // key code.
            int16_t key = static_cast<int16_t>(static_cast<unsigned char>(c));
            d.KeyPress(key);
        }
    }
    // The dialog as the operator drives it: the script runs against the
    // presenter while it is shown modally.
    void WhenShown(std::function<void(PasswordDialog&)> script) {
        // The script is captured by copy, because the parameter is gone by the time the dialog
        // opens. Whatever the script itself captures by reference must still be alive then.
        frmPassword::SetModalView([script](PasswordDialog& d) {
            script(d);
            // Each script has to end in an accepted OK or a Cancel, as an operator would have to
            // before a modal dialog returns.
            EXPECT_TRUE(d.Closed()) << "the script left the dialog open";
        });
    }
    // Switches the lock on through the dialog.
    void LockWith(const std::string& password) {
        WhenShown([&](PasswordDialog& d) {
            // A failed ASSERT returns from the script only, not from the test; the dialog then
            // stays open and the check in WhenShown fails too.
            ASSERT_EQ(d.Mode(), EnterNew);
            d.FocusBox();
            Type(d, password);
            d.Click(PasswordDialog::OK);
            ASSERT_EQ(d.Mode(), Confirm);
            // Typed without another FocusBox: the first OK moves on to Confirm with an empty box
            // and the focus in it.
            Type(d, password);
            ui.ExpectBox("The test configuration information is now locked!", "Locked!");
            d.Click(PasswordDialog::OK);
        });
        // ShowProtect returns whether the lock is on afterwards, not whether OK was clicked. It
        // runs here, while password is still in scope for the script.
        EXPECT_TRUE(frmPassword::ShowProtect());
    }

    ScriptedUi ui;
    RecordingLinks links;
    TraceLog trace;
    TempFolder folder;
};

TEST(StoredPassword, IsASaltedHashThatCannotPassForAPassword) {
    const std::string a = Tools::MakeStoredPassword("SECRET");
    const std::string b = Tools::MakeStoredPassword("SECRET");
    ASSERT_FALSE(a.empty());
    // A dollar sign is neither a capital nor a digit, and the length exceeds fifteen, so a hash
    // differs in form from every plain password. Loading depends on this to tell old keys from
    // hashed ones.
    EXPECT_EQ(a.front(), '$');
    EXPECT_GT(a.size(), 15u);
    EXPECT_LE(a.size(), 127u);
    EXPECT_EQ(a.find("SECRET"), std::string::npos);
    // The salt makes equal passwords store differently, so stored forms cannot be compared with
    // each other; PasswordMatches is needed.
    EXPECT_NE(a, b) << "two hashes of one password share their salt";
    EXPECT_FALSE(Tools::IsPlainPassword(a));
    EXPECT_TRUE(Tools::PasswordMatches("SECRET", a));
    EXPECT_TRUE(Tools::PasswordMatches("SECRET", b));
    EXPECT_FALSE(Tools::PasswordMatches("SECRET2", a));
    // The comparison heeds case. Small letters work in the dialog only because it capitalises them
    // as they are typed.
    EXPECT_FALSE(Tools::PasswordMatches("secret", a));
    EXPECT_FALSE(Tools::PasswordMatches("", a));
    // The empty password gets a hash of its own, so it matches that one and not the hash of
    // SECRET.
    const std::string empty = Tools::MakeStoredPassword("");
    EXPECT_TRUE(Tools::PasswordMatches("", empty));
    EXPECT_FALSE(Tools::PasswordMatches("A", empty));
    // A stored form that is not a hash of ours matches nothing.
    EXPECT_FALSE(Tools::PasswordMatches("X", "$junk$"));
}

TEST(StoredPassword, PlainPasswordsAreUpToFifteenCapitalsAndDigits) {
    // The limit is tested on both sides: A to O is fifteen characters and passes, A to P is
    // sixteen and fails. 7VOID7 is plain in form, although loading gives it a meaning of its own.
    const struct {
        const char* value;
        bool plain;
    } cases[] = {{"", true},        {"A", true},      {"ABC123", true},          {"ABCDEFGHIJKLMNO", true},
                 {"ABCDEFGHIJKLMNOP", false}, {"abc", false}, {"A B", false}, {"$y$", false}, {"7VOID7", true}};
    for (const auto& c : cases) EXPECT_EQ(Tools::IsPlainPassword(c.value), c.plain) << c.value;
}

TEST_F(SettingsLockTest, MissingKeyOrVoidMeansNoLock) {
    Tools::LoadSettingsLock();
    EXPECT_FALSE(gbSettingsLocked);
    EXPECT_TRUE(gsSettingsPassword.empty());
    EXPECT_FALSE(links.MenuChecked);
    ASSERT_FALSE(trace.Lines.empty());
    EXPECT_EQ(trace.Lines.front(), "Loading Tools Stuff.");

    // This value in the key reads as no lock, although it has the form of a plain password.
    IniFiles::WriteString("OVTWIN", "Key", "7VOID7", links.EnvIni);
    Tools::LoadSettingsLock();
    EXPECT_FALSE(gbSettingsLocked);
    EXPECT_TRUE(gsSettingsPassword.empty());
}

TEST_F(SettingsLockTest, LockingStoresOnlyTheHashOfTheCapitalisedPassword) {
    // Typed in small letters on purpose: the hash must match SECRET7, and neither spelling may
    // turn up in the file.
    LockWith("secret7");
    EXPECT_TRUE(gbSettingsLocked);
    EXPECT_TRUE(links.MenuChecked);
    const std::string file = ReadFile(links.EnvIni);
    EXPECT_EQ(file.find("SECRET7"), std::string::npos) << file;
    EXPECT_EQ(file.find("secret7"), std::string::npos) << file;
    const std::string key = StoredKey();
    // Memory and file hold the same hash, so either one can check a later password.
    EXPECT_EQ(key, gsSettingsPassword);
    EXPECT_TRUE(Tools::PasswordMatches("SECRET7", key));
    EXPECT_NE(file.find("MultipleInstances=off"), std::string::npos) << "other keys are kept";

    // After a restart the lock is still on, and the password opens it.
    Restart();
    // The globals were just cleared, so the lock and the menu check mark can only come from the
    // key in the file.
    Tools::LoadSettingsLock();
    EXPECT_TRUE(gbSettingsLocked);
    EXPECT_TRUE(links.MenuChecked);
    EXPECT_EQ(StoredKey(), key) << "a stored hash is written back as it is";

    WhenShown([&](PasswordDialog& d) {
        ASSERT_EQ(d.Mode(), Unlock);
        EXPECT_EQ(d.StatusText(), "Configuration Protection is: ON");
        d.FocusBox();
        Type(d, "secret7");
        ui.ExpectBox("The test configuration information has been Unlocked!", "Unlocked!");
        // The hook runs inside MsgBox, during Click, which is the moment at which the dialog must
        // already be hidden but not yet gone.
        ui.OnBox = [&] { EXPECT_TRUE(d.Hidden()) << "the dialog hides before its message"; };
        d.Click(PasswordDialog::OK);
        // The hook refers to d, which does not outlive the dialog, so it is removed before the
        // script ends.
        ui.OnBox = nullptr;
    });
    // False means that the lock is now off; the global, the menu mark and the key follow.
    EXPECT_FALSE(frmPassword::ShowProtect());
    EXPECT_FALSE(links.MenuChecked);
    EXPECT_EQ(StoredKey(), "<none>") << "switching off deletes the key";

    Restart();
    Tools::LoadSettingsLock();
    EXPECT_FALSE(gbSettingsLocked);
}

TEST_F(SettingsLockTest, OldPlainKeyLocksUnlocksAndIsRewrittenHashed) {
    // A key from before hashing: the bare password, stored as text.
    IniFiles::WriteString("OVTWIN", "Key", "OLD123", links.EnvIni);
    Tools::LoadSettingsLock();
    EXPECT_TRUE(gbSettingsLocked);
    EXPECT_TRUE(links.MenuChecked);
    // Loading alone replaces it: the file now holds a hash of OLD123, and the word itself is gone
    // from the whole file, so nobody has to unlock first.
    const std::string key = StoredKey();
    EXPECT_NE(key, "OLD123");
    EXPECT_EQ(ReadFile(links.EnvIni).find("OLD123"), std::string::npos);
    EXPECT_TRUE(Tools::PasswordMatches("OLD123", key));

    WhenShown([&](PasswordDialog& d) {
        d.FocusBox();
        Type(d, "old123");
        ui.ExpectBox("The test configuration information has been Unlocked!", "Unlocked!");
        d.Click(PasswordDialog::OK);
    });
    EXPECT_FALSE(frmPassword::ShowProtect());
    EXPECT_EQ(StoredKey(), "<none>");
}

TEST_F(SettingsLockTest, WrongPasswordInUnlockKeepsTheDialogOpen) {
    LockWith("RIGHT");
    WhenShown([&](PasswordDialog& d) {
        d.FocusBox();
        Type(d, "WRONG");
        ui.ExpectBox("Sorry, Incorrect Password.", "Oops!");
        d.Click(PasswordDialog::OK);
        // Shown keeps the real style; the queue entry's Style was the answer.
        EXPECT_EQ(ui.Shown.back().Style, kBoxStyle);
        EXPECT_FALSE(d.Closed());
        EXPECT_EQ(d.FocusTarget(), PasswordDialog::Focus::Box);
        EXPECT_EQ(d.BoxText(), "");
        // Both the stars and the text behind them are cleared, so the next try starts empty.
        EXPECT_EQ(d.Typed(), "");
        d.Click(PasswordDialog::Cancel);
    });
    // Cancel leaves the lock as it was, hence true.
    EXPECT_TRUE(frmPassword::ShowProtect());
    EXPECT_TRUE(gbSettingsLocked);
}

TEST_F(SettingsLockTest, MismatchedConfirmationStartsOver) {
    WhenShown([&](PasswordDialog& d) {
        EXPECT_EQ(d.StatusText(), "Configuration Protection is: OFF");
        EXPECT_EQ(d.PasswordLabel(), "Enter New Password:");
        EXPECT_EQ(d.HelpContext(), 155);
        // OK stays disabled until a key is accepted, and again after the step to Confirm.
        EXPECT_FALSE(d.OkEnabled());
        d.FocusBox();
        Type(d, "ONE");
        d.Click(PasswordDialog::OK);
        EXPECT_EQ(d.Mode(), Confirm);
        EXPECT_EQ(d.PasswordLabel(), "Confirm Password:");
        EXPECT_FALSE(d.OkEnabled());
        EXPECT_EQ(d.FocusTarget(), PasswordDialog::Focus::Box);
        Type(d, "TWO");
        ui.ExpectBox("Sorry, Confirmation did not match new password.", "Oops!");
        d.Click(PasswordDialog::OK);
        // A mismatch goes back to the first step and not to Confirm, so the new password has to be
        // typed twice again.
        EXPECT_EQ(d.Mode(), EnterNew);
        EXPECT_EQ(d.BoxText(), "");
        EXPECT_FALSE(d.Closed());
        d.Click(PasswordDialog::Cancel);
    });
    // False because nothing was locked: the first entry alone stores no key.
    EXPECT_FALSE(frmPassword::ShowProtect());
    EXPECT_EQ(StoredKey(), "<none>");
}

TEST_F(SettingsLockTest, TypingShowsStarsAndStopsAtFifteen) {
    PasswordDialog d;
    d.SetMode(EnterNew);
    d.FocusBox();
    int16_t key = 'a';
    d.KeyPress(key);
    // The key is swapped for a star, so the box would echo that, while the capital goes into
    // Typed().
    EXPECT_EQ(key, '*');
    EXPECT_EQ(d.Typed(), "A");
    EXPECT_TRUE(d.OkEnabled());
    EXPECT_TRUE(d.OkIsDefault());
    // Fourteen more after the A make fifteen, the most that is taken.
    Type(d, "BCDEFGHIJKLMNO");
    EXPECT_EQ(d.BoxText(), std::string(15, '*'));
    // Compared as a difference, so beeps from the typing before do not matter.
    const int beeps = ui.Beeps;
    key = 'P';
    d.KeyPress(key);
    EXPECT_EQ(key, 0) << "the sixteenth character is refused";
    EXPECT_EQ(ui.Beeps, beeps + 1);
    EXPECT_EQ(d.Typed(), "ABCDEFGHIJKLMNO");
    key = Units::kKeyBackspace;
    d.KeyPress(key);
    // Backspace passes through unchanged, so the box removes its own star while Typed() loses its
    // last character.
    EXPECT_EQ(key, Units::kKeyBackspace);
    EXPECT_EQ(d.Typed(), "ABCDEFGHIJKLMN");
    EXPECT_EQ(d.BoxText(), std::string(14, '*'));
    key = '-';
    d.KeyPress(key);
    // With fourteen characters there is room, so the hyphen is refused for what it is: only
    // letters and digits are taken.
    EXPECT_EQ(key, 0);
    EXPECT_EQ(ui.Beeps, beeps + 2);
    EXPECT_EQ(d.Typed(), "ABCDEFGHIJKLMN");

    // Backspace on one character empties; on none stays empty.
    d.FocusBox();
    // The fourteen characters from before are gone: FocusBox starts a new entry, so one Backspace
    // after the Z leaves nothing.
    Type(d, "Z");
    key = Units::kKeyBackspace;
    d.KeyPress(key);
    EXPECT_EQ(d.Typed(), "");
    d.KeyPress(key);
    EXPECT_EQ(d.Typed(), "");
}

TEST_F(SettingsLockTest, AnEmptyPasswordCanBeSetAndEntered) {
    WhenShown([&](PasswordDialog& d) {
        d.FocusBox();
        // OK is disabled at first and typing a character would make the password non-empty;
        // Backspace is the key that enables OK and adds nothing.
        int16_t key = Units::kKeyBackspace;
        d.KeyPress(key);
        EXPECT_TRUE(d.OkEnabled()) << "Backspace enables OK";
        d.Click(PasswordDialog::OK);
        // Set again because KeyPress can change its argument.
        key = Units::kKeyBackspace;
        d.KeyPress(key);
        ui.ExpectBox("The test configuration information is now locked!", "Locked!");
        d.Click(PasswordDialog::OK);
    });
    EXPECT_TRUE(frmPassword::ShowProtect());
    // What is stored is a hash of the empty text and not an empty key, so the lock counts as on.
    EXPECT_TRUE(Tools::PasswordMatches("", StoredKey()));

    WhenShown([&](PasswordDialog& d) {
        // The same dialog opens in Authorize mode when a protected action asks, and in Unlock mode
        // when the operator goes through ShowProtect.
        EXPECT_EQ(d.Mode(), Authorize);
        d.FocusBox();
        int16_t key = Units::kKeyBackspace;
        d.KeyPress(key);
        ui.ExpectBox("Configuration changes accepted.", "Password Accepted");
        d.Click(PasswordDialog::OK);
    });
    // True lets this one action go ahead; since the flag is cleared afterwards, the next action
    // asks again.
    EXPECT_TRUE(Tools::AuthorizeProtectedAction());
    EXPECT_FALSE(gbAuthorized) << "cleared after use";
}

TEST_F(SettingsLockTest, AuthorizeAsksOnlyWhileLocked) {
    bool shown = false;
    WhenShown([&](PasswordDialog& d) {
        shown = true;
        d.Click(PasswordDialog::Cancel);
    });
    // Without a lock the answer is yes and the dialog is not opened, which the flag set by the
    // script shows.
    EXPECT_TRUE(Tools::AuthorizeProtectedAction());
    EXPECT_FALSE(shown);

    LockWith("KEY1");
    // LockWith installed a script of its own, so the view has to be set again for the prompt.
    WhenShown([&](PasswordDialog& d) {
        EXPECT_EQ(d.StatusText(), "Configuration Protection is: ON");
        EXPECT_EQ(d.Directions(),
                  "No Changes can be made to the current test configuration until the current password has been "
                  "entered.");
        EXPECT_EQ(d.HelpContext(), 156);
        d.FocusBox();
        Type(d, "KEY2");
        ui.ExpectBox("Sorry, Incorrect Password. Please enter it again or select Cancel to restore configuration.",
                     "Oops!");
        d.Click(PasswordDialog::OK);
        EXPECT_FALSE(d.Closed());
        d.Click(PasswordDialog::Cancel);
    });
    // The refusal affects only the action; the lock stays on.
    EXPECT_FALSE(Tools::AuthorizeProtectedAction());
    EXPECT_TRUE(gbSettingsLocked);

    // Without a form (headless), a prompt closes as if cancelled.
    frmPassword::SetModalView(nullptr);
    EXPECT_FALSE(Tools::AuthorizeProtectedAction());
}

TEST_F(SettingsLockTest, ModeTextsAndHelp) {
    // Built directly and not through ShowProtect, so each mode can be set and its texts read
    // without a modal view.
    PasswordDialog d;
    d.SetMode(Unlock);
    EXPECT_EQ(d.Directions(), "Enter the password to turn configuration protection off.");
    EXPECT_EQ(d.PasswordLabel(), "Enter Password:");
    EXPECT_EQ(d.HelpContext(), 217);
    d.SetMode(EnterNew);
    EXPECT_EQ(d.Directions(),
              "To protect the current test configuration from accidental changes, enter a new password (up to 15 "
              "characters). You will need to confirm the password before it will be accepted.");
    d.SetMode(7);  // only stored
    EXPECT_EQ(d.Mode(), 7);
    // The label still belongs to EnterNew: an unknown mode number changes no texts.
    EXPECT_EQ(d.PasswordLabel(), "Enter New Password:");
    d.Click(PasswordDialog::Help);
    EXPECT_EQ(ui.HelpTopics, std::vector<std::string>{"Password_Protection.htm"});
    EXPECT_FALSE(d.Closed());
    EXPECT_EQ(d.FocusTarget(), PasswordDialog::Focus::CancelButton) << "OK is disabled";
}

TEST_F(SettingsLockTest, DiagnosticModeShowsPixelCorrectionValuesFirst) {
    links.Debug = true;
    links.Analog.Values[0] = 120.0f;   // fine DAC
    links.Analog.Values[1] = -3.0f;    // coarse DAC
    links.Analog.Values[2] = 1.5f;     // green 1
    links.Analog.Values[3] = 0.25f;    // green 2
    links.Analog.Values[4] = 2.0f;     // red
    links.Analog.Values[5] = 4.0f;     // blue
    links.Analog.Values[6] = 17.0f;    // dark current
    // A positive number is written with a leading blank and a negative one with its sign, so 120
    // has a space after the tab and -3 has none. The lines do not follow the array: dark current,
    // Values[6], comes third, then red [4], the two greens [2] and [3], and blue [5].
    const std::string expected =
        "Fine DAC count:\t 120" + std::string(40, ' ') + "\r\n" +
        "Coarse DAC count:\t-3\r\n"
        "\r\n"
        "Dark current count:\t 17\r\n"
        "Red pixel value:\t 2\r\n"
        "Green1 pixel value:\t 1.5\r\n"
        "Green2 pixel value:\t 0.25\r\n"
        "Blue pixel value:\t 4\r\n";
    bool boxBeforeDialog = false;
    ui.ExpectBox(expected, "Camera Pixel Correction Values");
    WhenShown([&](PasswordDialog& d) {
        // Popped from the queue only when shown, so this is true only if the box came before the
        // dialog.
        boxBeforeDialog = ui.AllShown();
        d.Click(PasswordDialog::Cancel);
    });
    // The result does not matter here: the dialog is cancelled, and only the order of box and
    // dialog is tested.
    frmPassword::ShowProtect();
    EXPECT_TRUE(boxBeforeDialog);
    EXPECT_EQ(ui.Shown.front().Style, Ports::vbOKOnly);
}

}  // namespace
