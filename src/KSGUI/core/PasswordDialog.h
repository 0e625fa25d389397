// The password dialog of the settings lock: switches the lock on (a new
// password, then its confirmation) or off (the password), and authorises a
// protected action while the lock is on. In diagnostic mode its loading also
// shows the camera's pixel-correction values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum PasswordMode : int16_t {
    Unlock = 0,
    EnterNew = 1,
    Confirm = 3,
    Authorize = 4,
};

class PasswordDialog {
public:
    enum Button : int16_t { OK = 0, Cancel = 1, Help = 2 };
    enum class Focus { None, Box, OkButton, CancelButton };

    static constexpr size_t kMaxLength = 15;
    static constexpr const char* kCaption = "Password";
    static constexpr const char* kHelpTopic = "Password_Protection.htm";

    // Loading: the pixel-correction box in diagnostic mode.
    void Load();
    // Texts and help context of the mode; OK disabled, the box cleared, and in
    // Confirm the focus in the box. Other mode numbers are only stored.
    void SetMode(int16_t mode);

    // The box gets the focus: it and the typed password are cleared.
    void FocusBox();
    // A key typed into the box; key comes back as what the box receives
    // ("*" for an accepted character, 0 for a dropped one).
    void KeyPress(int16_t& key);
    // A command button.
    void Click(int16_t button);

    int16_t Mode() const { return mode_; }
    const std::string& StatusText() const { return status_; }
    const std::string& Directions() const { return directions_; }
    const std::string& PasswordLabel() const { return label_; }
    int HelpContext() const { return helpContext_; }
    bool OkEnabled() const { return okEnabled_; }
    bool OkIsDefault() const { return okDefault_; }
    // What the box shows: one "*" per typed character.
    const std::string& BoxText() const { return box_; }
    Focus FocusTarget() const { return focus_; }
    // Hidden by a match; the modal show ends.
    bool Hidden() const { return hidden_; }
    // Cancel or a match ended the dialog.
    bool Closed() const { return closed_; }

    const std::string& Typed() const { return typed_; }
    const std::string& Entered() const { return entered_; }

    // Called when the dialog hides itself before its closing message.
    std::function<void()> OnHide;
    // Seconds the modal show waits for the operator before it ends as if
    // cancelled; 0 waits without limit.
    int TimeLimitSeconds = 0;

private:
    void Hide();
    void Ok();

    int16_t mode_ = EnterNew;
    std::string status_;
    std::string directions_;
    std::string label_;
    int helpContext_ = 0;
    bool okEnabled_ = false;
    bool okDefault_ = false;
    std::string box_;
    std::string typed_;
    std::string entered_;
    Focus focus_ = Focus::None;
    bool hidden_ = false;
    bool closed_ = false;
};

// The modal openings other modules call.
namespace frmPassword {

// Opens the dialog in Unlock while the lock is on, else in EnterNew; returns
// the lock state afterwards.
bool ShowProtect();
// Opens the dialog in Authorize; returns gbAuthorized. With a time limit
// (seconds) the dialog ends as if cancelled once it has passed.
bool ShowAuthorize(int timeLimitSeconds = 0);

// Shows a loaded dialog modally until it is closed. The wx form installs
// itself here; without one, a dialog closes at once as if cancelled.
using ModalView = std::function<void(PasswordDialog&)>;
void SetModalView(ModalView view);

}  // namespace frmPassword
