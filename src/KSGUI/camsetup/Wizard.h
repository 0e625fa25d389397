// The step-by-step wizards of the camera set-up, run in one modal dialog:
// the engine (pages, the history behind Back, Next/Finish and Cancel, the
// live loop of a page), the background collection, A/D adjustment and
// relative calibration wizards, and the automatic A/D level loops. The
// dialog's controls are held here; the form mirrors them and forwards its
// events.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ksfg32.h"

namespace Wizard {

enum WizardId : int16_t { CollectBackground = 1, ADAdjustment = 2, RelativeCalibration = 3 };

constexpr int16_t kFinishPage = 99;
constexpr int16_t kCancelPage = -1;
constexpr int kHistorySlots = 10;
constexpr int16_t kBackgroundHelpContext = 326;
constexpr const char* kHelpTopic = "Background_Map_Command.htm";
constexpr int32_t kMaxBias = 1966;
constexpr int16_t kCalibrationHelpContext = 350;
// The gain loop's target: 99.5 % of full scale.
constexpr int32_t kGainTarget = 65207;
constexpr int16_t kLevelsSet = 0x1000;
constexpr int16_t kLevelsQuery = 0x8000;

struct WizardState {
    int16_t Id = 0;
    bool Aborted = false;
    bool ParseError = false;
    int16_t CurrentPage = 0;
    int16_t LastPage = 0;
    bool PageShown = false;
    std::array<int16_t, kHistorySlots> History{};
    int16_t HistoryDepth = 0;
    bool Authorized = true;
    bool MapWasOn = false;
    VideoLevels SavedLevels{};
    VideoLevels WorkingLevels{};
    float BiasValue = 0;
    int32_t BiasLevels = 0;
    bool GainStep = false;
    float CalibrationValue = 0;
    std::string Quantity;
};

WizardState& State();

// What the dialog shows.
struct Control {
    std::string Caption;
    bool Visible = false;
    bool Enabled = true;
    bool Value = false;  // option and check boxes
};

struct Controls {
    std::string Title = "Wizard Title";
    std::string Directions;
    std::array<Control, 3> Label;
    Control Text;  // txtText(0); Caption holds its text
    std::array<Control, 2> Option;
    Control Check;
    Control Back{"<- &Back", true, true};
    Control Next{"&Next ->", true, true};
    Control Cancel{"Cancel", true, true};
    bool Busy = false;
    // The text box takes the focus with its whole text selected.
    bool FocusText = false;
    int16_t HelpContext = 0;
};

// The dialog's presenter: its controls, its open/closed state and the
// handlers of its events.
class WizardDialog {
public:
    const Controls& View() const { return c_; }
    Controls& Edit() { return c_; }
    bool Loaded() const { return loaded_; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    // Set when the dialog is to close; the form ends its modal show.
    bool CloseRequested() const { return closeRequested_; }
    bool LoopRunning() const { return loopRunning_; }
    // A live loop or a page action is running: an activation only repaints.
    bool Busy() const { return loopRunning_ || actionDepth_ > 0; }

    void Load();
    void Activate();
    void NextClick(const std::string& text);
    void BackClick();
    void CancelClick();
    void OptionClick(int16_t index);
    void CheckClick(bool checked) { c_.Check.Value = checked; }
    // Returns the key to pass on (0 refuses it).
    int16_t TextKeyPress(int16_t key);
    void TextLostFocus(const std::string& text);
    void Unload();

    void RequestClose();
    void Notify();
    void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    friend void RunPageLoop(int16_t page);
    friend void GoNext();
    Controls c_;
    bool loaded_ = false;
    bool visible_ = false;
    bool closeRequested_ = false;
    bool loopRunning_ = false;
    // Next pressed while a live loop pumped events: the loop's page ends and
    // the loop's caller runs the Next, outside the pump, so that the page
    // action's own loops can let Cancel through.
    bool nextPending_ = false;
    int actionDepth_ = 0;
    std::function<void()> listener_;
};

WizardDialog& frmWizard();

// The engine.
void StartWizard();
void ActivateWizard();
void GoNext();
void GoBack();
void CancelWizard();
void JumpToPage(int16_t page);
void RunPageAction(int16_t page);
void ShowPage(int16_t page);
void RunPageLoop(int16_t page);
void UpdateNavButtons(int16_t lastPage);
void EndWizard();
void SetOption(int16_t index);
void FilterTextKey(int16_t index, int16_t& key);
void ReadTextValue(int16_t index);
int16_t GetWizardId();

// The background collection wizard.
void BackgroundPageAction(int16_t page);
void ShowBackgroundPage(int16_t page);
void BackgroundPageLoop(int16_t page);

// The A/D adjustment wizard.
void ADPageAction(int16_t page);
void ShowADPage(int16_t page);
void ADPageLoop(int16_t page);

// The relative calibration wizard (it has no page actions and no loop).
void ShowCalibrationPage(int16_t page);

// Captures, analyses and redraws one frame: mode 1 the lowest occupied
// level, 2 the mean level, 3 the highest, other modes 0.
int32_t CaptureAndMeasure(int16_t mode);
// Its steps, which the Manual A to D dialog shares: one frame grabbed with
// this capture mode into the current image (errors shown, a frame not ready
// keeps the previous image), analysed with tracking, redrawn.
void GrabFrame(int16_t captureMode);
void AnalyseFrame();
void RedrawFrame();

// The automatic level loops; the levels are changed in place and sent to the
// camera library as they change. Black: 0, 1 after the minimum-offset
// message, 2 after the maximum-offset message. Gain: 0, 4 after the
// maximum-gain message, 3 after the minimum-gain message. Both end at
// their next test when the wizard is cancelled or closed or the program
// exits.
int16_t AdjustBlackLevel(VideoLevels& levels);
int16_t AdjustGain(VideoLevels& levels);
// "Black: " and "White: " with the shown levels (255 minus the registers),
// and the response line; nothing once the wizard is cancelled.
void ShowVideoLevels(const VideoLevels& levels);
void ShowResponse(const std::string& name, int32_t level);
// True when a live or level loop must stop at its next test.
bool LoopMustEnd();

// Shared by the wizards' page routines.
void TraceUnknownPage(int16_t page);
void HidePageControls(Controls& c);
void SetBusy(bool busy);

// Sets the Id, clears Aborted and shows the dialog modally through the
// camera set-up's window port.
void OpenWizard(int16_t id);

// True when the last collection gathered no frame (its map is not saved).
bool CollectionFailed();

}  // namespace Wizard
