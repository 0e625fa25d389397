/*
 * Runs the settings-lock dialog as a small state machine with no window code of its own.
 * ShowProtect or ShowAuthorize builds a dialog, sets its mode and hands it to the installed view;
 * KeyPress and Click take the operator's input. KeyPress gathers the password in typed_ and
 * mirrors it as stars in box_, and Ok then acts on it according to mode_. Setting a new password
 * passes through EnterNew and Confirm within one dialog, with entered_ carrying the first entry
 * across. The outcome is left in globals, from which the opening functions take their return
 * value.
 */
#include "core/PasswordDialog.h"

#include "core/CoreLinks.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "core/Tools.h"
#include "core/Units.h"

namespace {

// Boxes of this dialog are modal to the whole system.
constexpr int kSystemModal = 4096;
constexpr int kBoxStyle = Ports::vbOKOnly | Ports::vbInformation | kSystemModal;

constexpr const char* kNewDirections =
    "To protect the current test configuration from accidental changes, enter a new password (up to 15 "
    "characters). You will need to confirm the password before it will be accepted.";

// Changes only ASCII a to z by subtracting 32, so 'a' (97) becomes 'A' (65); digits, punctuation
// and other bytes stay as they are.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

void ShowPixelCorrectionValues() {
    // The rows below are not in index order: Values[6] comes before the pixel rows, which run 4,
    // 2, 3, 5, so a label and its index must be moved together.
    const Links::AnalogSettings a = Links::Core().GetAnalogSettings();
    const auto line = [](const char* label, float value) { return std::string(label) + "\t" + Globals::Str(value); };
    std::string text;
    text += line("Fine DAC count:", a.Values[0]) + std::string(40, ' ') + "\r\n";
    text += line("Coarse DAC count:", a.Values[1]) + "\r\n";
    text += "\r\n";
    text += line("Dark current count:", a.Values[6]) + "\r\n";
    text += line("Red pixel value:", a.Values[4]) + "\r\n";
    text += line("Green1 pixel value:", a.Values[2]) + "\r\n";
    text += line("Green2 pixel value:", a.Values[3]) + "\r\n";
    text += line("Blue pixel value:", a.Values[5]) + "\r\n";
    Ports::MsgBox(text, Ports::vbOKOnly, "Camera Pixel Correction Values");
}

}  // namespace

void PasswordDialog::Load() {
    if (Links::Core().DebugMode()) ShowPixelCorrectionValues();
}

void PasswordDialog::SetMode(int16_t mode) {
    mode_ = mode;
    switch (mode) {
        case Unlock:
            status_ = "Configuration Protection is: ON";
            directions_ = "Enter the password to turn configuration protection off.";
            label_ = "Enter Password:";
            helpContext_ = 217;
            break;
        case EnterNew:
            status_ = "Configuration Protection is: OFF";
            directions_ = kNewDirections;
            label_ = "Enter New Password:";
            helpContext_ = 155;
            break;
        case Confirm:
            status_ = "Configuration Protection is: OFF";
            directions_ = kNewDirections;
            label_ = "Confirm Password:";
            helpContext_ = 155;
            break;
        case Authorize:
            status_ = "Configuration Protection is: ON";
            directions_ =
                "No Changes can be made to the current test configuration until the current password has been "
                "entered.";
            label_ = "Enter Password:";
            helpContext_ = 156;
            break;
        default:
            return;
    }
    // entered_ is left alone by this reset, because Confirm still needs the first entry to compare
    // with.
    okEnabled_ = false;
    // The box and what was typed into it go together: a cleared box never
    // carries characters that are no longer shown.
    box_.clear();
    typed_.clear();
    if (mode == Confirm) FocusBox();
}

void PasswordDialog::FocusBox() {
    focus_ = Focus::Box;
    box_.clear();
    typed_.clear();
}

void PasswordDialog::KeyPress(int16_t& key) {
    Units::FilterPasswordKey(key);
    okEnabled_ = true;
    okDefault_ = true;
    // With 15 characters typed, a further letter is turned into 0 and beeps, so nothing below
    // stores it; backspace still gets through to make room.
    if (box_.size() >= kMaxLength && key != Units::kKeyBackspace && key != 0) {
        key = 0;
        Ports::Ui().Beep();
    }
    if (key == Units::kKeyBackspace) {
        if (typed_.size() < 2) {
            typed_.clear();
        } else {
            typed_.pop_back();
        }
        // Rebuilding the stars from typed_ keeps both strings the same length, also when backspace
        // is pressed in an empty box.
        box_.assign(typed_.size(), '*');
    } else if (key != 0) {
        // The real character must be stored before key is overwritten with the star that the box
        // receives.
        typed_ += static_cast<char>(key);
        key = '*';
        box_ += '*';
    }
}

void PasswordDialog::Hide() {
    // Both flags are set before the callback runs, so it already sees the dialog as hidden and
    // closed.
    hidden_ = true;
    closed_ = true;
    if (OnHide) OnHide();
}

void PasswordDialog::Click(int16_t button) {
    focus_ = okEnabled_ ? Focus::OkButton : Focus::CancelButton;
    switch (button) {
        case OK:
            Ok();
            break;
        case Cancel:
            closed_ = true;
            break;
        case Help:
            Ports::Ui().ShowHelp(kHelpTopic);
            break;
        default:
            break;
    }
}

void PasswordDialog::Ok() {
    switch (mode_) {
        case Unlock:
            entered_ = typed_;
            if (!Tools::PasswordMatches(entered_, gsSettingsPassword)) {
                Ports::MsgBox("Sorry, Incorrect Password.", kBoxStyle, "Oops!");
                FocusBox();
                return;
            }
            Tools::SetSettingsLock(false);
            Hide();
            Ports::MsgBox("The test configuration information has been Unlocked!", kBoxStyle, "Unlocked!");
            return;
        case EnterNew:
            // The first entry is folded to upper case, and so is the confirmation, so "Abc1"
            // confirmed as "aBC1" matches.
            entered_ = Upper(typed_);
            SetMode(Confirm);
            return;
        case Confirm: {
            if (Upper(typed_) != entered_) {
                Ports::MsgBox("Sorry, Confirmation did not match new password.", kBoxStyle, "Oops!");
                SetMode(EnterNew);
                return;
            }
            const std::string stored = Tools::MakeStoredPassword(entered_);
            Hide();
            if (stored.empty()) return;  // no hash could be made: the lock stays off
            Ports::MsgBox("The test configuration information is now locked!", kBoxStyle, "Locked!");
            // The new stored password goes in before the lock is switched on, so the lock does not
            // come on with the previous one.
            gsSettingsPassword = stored;
            Tools::SetSettingsLock(true);
            return;
        }
        case Authorize:
            entered_ = typed_;
            if (!Tools::PasswordMatches(entered_, gsSettingsPassword)) {
                Ports::MsgBox(
                    "Sorry, Incorrect Password. Please enter it again or select Cancel to restore configuration.",
                    kBoxStyle, "Oops!");
                FocusBox();
                return;
            }
            gbAuthorized = true;
            Hide();
            Ports::MsgBox("Configuration changes accepted.", kBoxStyle, "Password Accepted");
            return;
        default:
            return;
    }
}

namespace frmPassword {
namespace {
// A function-local object, so that a form may install itself from a static
// initialiser of another library.
ModalView& InstalledView() {
    static ModalView view;
    return view;
}

void ShowModal(int16_t mode, int timeLimitSeconds = 0) {
    PasswordDialog dialog;
    dialog.Load();
    dialog.SetMode(mode);
    dialog.TimeLimitSeconds = timeLimitSeconds;
    // The view must block until the dialog closes, since the dialog is a local object and the
    // callers read the globals right after. With no view installed the call is skipped and the
    // dialog changes none of them.
    if (InstalledView()) InstalledView()(dialog);
}
}  // namespace

bool ShowProtect() {
    ShowModal(gbSettingsLocked ? Unlock : EnterNew);
    return gbSettingsLocked;
}

bool ShowAuthorize(int timeLimitSeconds) {
    ShowModal(Authorize, timeLimitSeconds);
    return gbAuthorized;
}

void SetModalView(ModalView view) { InstalledView() = std::move(view); }

}  // namespace frmPassword
