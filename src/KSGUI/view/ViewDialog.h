// The View dialog (frmView): one modal dialog over the eight view objects.
// The opener picks a tab (ViewDialogTab); the dialog then labels, fills and
// stacks one set of general-purpose controls for that object. Every change
// is validated and applied to the live view at once from a working copy;
// OK stores all view settings, Cancel applies again the record as it was
// when the dialog loaded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "ks_records.h"
#include "kscalc32.h"

namespace View {

enum ViewDialogTabs : int16_t {
    PlotTab = 0,
    CrosshairTab = 1,
    ProfileTab = 2,
    RefProfileTab = 3,
    FitProfileTab = 4,
    ApertureTab = 5,
    RefPositionTab = 6,
    InclusionTab = 7,
};
constexpr int16_t kViewDialogTabs = 8;

// The tab the next opening of the dialog shows; the opener sets it.
extern int16_t ViewDialogTab;

class ViewDialog : public Globals::SpinClient {
public:
    enum Command : int16_t { OK = 0, Cancel = 1, Help = 2 };
    static constexpr const char* kHelpTopic = "View_Menu.htm";
    // The aperture's Track list: "User Size" and at most 20 calculations.
    static constexpr int kTrackKeys = 21;
    // The three places of the frames (twips from the top of the dialog's
    // client area) and the height of a frame.
    static constexpr std::array<int, 3> kPlaceTops = {480, 2280, 4080};
    static constexpr int kFrameHeight = 1770;
    // Below the last frame: the buttons, in pixels.
    static constexpr int kButtonGap = 12;
    static constexpr int kButtonHeight = 22;

    // What the form shows of one control group.
    struct ListControl {
        std::string Caption;
        std::vector<std::string> Items;
        int ListIndex = -1;
        bool Visible = false;
        bool Enabled = true;
    };
    struct ValueControl {
        std::string Caption;
        std::string Text;
        bool Visible = false;
        bool Enabled = true;
    };
    struct ButtonControl {
        std::string Caption;
        bool Visible = false;
        bool Enabled = true;
    };
    struct FrameControl {
        std::string Caption;
        int Top = 0;  // twips; 0 hidden
        bool Visible = false;
    };

    // The working copy of every record the dialog edits.
    struct Records {
        PlotSpec Plot{};
        CrosshairSpec Crosshair{};
        ProfileSpec Profile{};
        ProfileSpec RefProfile{};
        ProfileSpec FitProfile{};
        ApertureSpec Aperture{};
        RefPointSpec RefPoint{};
        ApertureSpec Inclusion{};
    };

    bool Loaded() const { return loaded_; }
    // Reads the record of ViewDialogTab, builds the tab and starts the spin
    // timer.
    void Load();
    void Unload();
    // Shows the working copy, then refreshes the results and the view.
    void UpdateUI() override;

    // ---- control events
    void chkOn_Click(bool checked);
    void cboType_Click(int index);
    void cboSet_Click(int group, int index);
    void cmdSet_Click(int group);
    void cboAttrib_Click(int list, int index);
    // The key filter of a value box (the key becomes 0 when dropped).
    void txtValue_KeyPress(int box, int16_t& key) const;
    // The text of a box as typed; commits read it.
    void SetValueText(int box, const std::string& text);
    // Commits a box's text to the working copy when it was edited, applies
    // it and refreshes.
    void txtValue_LostFocus(int box);
    // The box's text differs from what the dialog last showed in it.
    bool Edited(int box) const;
    void spnValue_Change(int box, int16_t direction) { StepValue(direction, box); }
    // The box that has the focus, -1 for none; the form keeps it current.
    void SetFocusedBox(int box) { focusedBox_ = box; }
    int FocusedBox() const { return focusedBox_; }
    // OK, Cancel or Help; true when the dialog unloaded.
    bool cmdCommand_Click(int16_t index);
    // Commits every edited box and refreshes.
    void UpdateTextBox();
    void XHairRotate(int16_t angle);
    // From the toolbar's tracking choice: 1 peak, 2 centroid.
    void OKFromToolBar(int16_t listIndex);

    // ---- what the controls show
    int16_t Tab() const { return tab_; }
    const std::string& Title() const { return title_; }
    int HelpContext() const { return helpContext_; }
    bool OnChecked() const { return onChecked_; }
    const ListControl& TypeList() const { return type_; }
    const ListControl& SetList(int group) const { return set_[size_t(group & 1)]; }
    const ListControl& AttribList(int list) const { return attrib_[size_t(list & 1)]; }
    const ButtonControl& SetButton(int group) const { return setButton_[size_t(group & 1)]; }
    const ValueControl& Value(int box) const { return value_[size_t(box & 3)]; }
    const FrameControl& SettingsFrame(int group) const { return settings_[size_t(group & 1)]; }
    const FrameControl& AttribFrame() const { return attribFrame_; }
    // Pixels from the top of the client area.
    int ButtonTop() const { return buttonTop_; }
    int DialogHeight() const { return dialogHeight_; }
    // Counts every placing of the dialog (load and type changes).
    int PlaceCount() const { return placeCount_; }
    const Records& Working() const { return work_; }
    const UnitRecord& DegreeUnit() const { return degreeUnit_; }
    const std::array<int16_t, kTrackKeys>& TrackKeys() const { return trackKeys_; }

    // The form follows every change; placing asks it to place the dialog.
    void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }
    void SetPlacer(std::function<void()> placer) { placer_ = std::move(placer); }

private:
    void Notify();
    void Place();
    void BuildTab(int16_t tab);
    void ShowTab();
    void ArrangeFrames(int top0, int top1, int top2);
    void ShowTypeCombo(int value);
    void ShowSetCombo(int group, int value);
    void ShowValueBox(int box, const std::string& text, bool visible, bool disabled);
    void ShowAttribCombo(int list, int value);
    void StepValue(int16_t direction, int box);
    void Commit(int box);
    bool CommitEdited(int box);
    // Commits every edited box; true when one was.
    bool CommitTyped();
    void WarnCalculationsOff(int16_t tab);
    void FillSizeTrackList();
    // Validates and applies the current tab's working copy.
    void ApplyWorking();
    void ApplySaved();
    void ReadRecord();

    // Per-tab parts.
    void BuildPlotTab();
    void ShowPlotTab();
    void ShowCrosshairTab();
    void ShowProfileTab();
    void ShowApertureTab();
    void ShowRefPositionTab();
    void ShowInclusionTab();
    void PlotSetClick(int group, int index);
    void PlotAttribClick(int list, int index);
    void CommitPlot(int box);
    void CommitCrosshair(int box);
    void CommitAperture(int box);
    void CommitRefPosition(int box);
    void CommitInclusion(int box);
    void StepPlot(int16_t direction, int box);
    void StepUnitValue(int16_t direction, int box);
    void StepInclusion(int box);
    void ApertureSizeFromCalc();
    int16_t& PolarObjectColor(int object);
    ProfileSpec& CurrentProfile();

    bool loaded_ = false;
    bool filling_ = false;
    bool attribBusy_ = false;
    int16_t tab_ = 0;
    Records work_;
    Records saved_;
    UnitRecord degreeUnit_{};
    std::array<int16_t, kTrackKeys> trackKeys_{};
    int focusedBox_ = -1;

    std::string title_;
    int helpContext_ = 0;
    bool onChecked_ = false;
    ListControl type_;
    std::array<ListControl, 2> set_;
    std::array<ListControl, 2> attrib_;
    std::array<ButtonControl, 2> setButton_;
    std::array<ValueControl, 4> value_;
    // What the dialog last put into each box.
    std::array<std::string, 4> shown_;
    std::array<FrameControl, 2> settings_;
    FrameControl attribFrame_;
    int buttonTop_ = 0;
    int dialogHeight_ = 0;
    int placeCount_ = 0;
    std::function<void()> listener_;
    std::function<void()> placer_;
};

ViewDialog& frmView();

}  // namespace View
