/*
 * Keeps the main window as plain data and tells one listener which part changed, so the logic can
 * run with or without a real form. Reset fills the menus, items and buttons from the design
 * tables; the setters then change single values and send a Change that names what to refresh. Load
 * resets the state before it places the window, and both ways out, Exit and Unload, store the
 * placement before the capture state becomes Exit. OnResizeSession and ScrollImage tie the scroll
 * bars to the view's zoom record and pass the result on through ZerudeHandler.
 */
#include "mainwin/MainWindow.h"

#include <algorithm>

#include "analysis/CalculationsDialog.h"
#include "analysis/Results.h"
#include "analysis/StatusBar.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "core/Version.h"
#include "core/ViewRecords.h"
#include "ksview32.h"
#include "mainwin/Menus.h"
#include "mainwin/ToolBar.h"
#include "view/View.h"

namespace MainWindow {
namespace {

// How an item of the design is offered.
enum Offer : uint8_t {
    Shown,
    // Stays enabled, so SetMenuVisible alone brings the item out; a Never item needs
    // SetMenuEnabled as well.
    Hidden,
    Never,  // hidden and disabled
};

// One row of the item table. Array and Index together become the key in items_, so a pair may
// stand in one row only, or the later row would replace the earlier one. The rows are constant,
// which lets Reset restore captions that SetMenuCaption has changed.
struct ItemDesign {
    const char* Array;
    int Index;
    const char* Caption;
    const char* Shortcut;
    Offer State;
    // The item carries a check mark.
    bool Checkable = false;
};

// The last two rows are submenus, tied to an item of another menu by its array and index:
// mnuCaptureBackground hangs on mnuCaptureItem 2. ItemOffered follows this link, so the index has
// to move along when the parent item is renumbered in kItems.
const Menu kMenus[] = {
    {"mnuFile", "&File", "mnuFileItem"},
    {"mnuEdit", "&Edit", "mnuEditItem"},
    {"mnuView", "&View", "mnuViewItem"},
    {"mnuCapture", "&Capture", "mnuCaptureItem"},
    {"mnuAnalysis", "&Analysis", "mnuAnalysisItem"},
    {"mnuSetup", "&Setup", "mnuSetupItem"},
    {"mnuHelp", "&Help", "mnuHelpItem"},
    {"mnuCaptureBackground", "&Background Map", "mnuCaptureBackground", "mnuCaptureItem", 2},
    {"mnuSetupA2DMenu", "&A/D Adjust...", "mnuSetupA2D", "mnuSetupItem", 4},
};

// Every item of the menus. The recent-file items, the A/D Adjust submenu
// (whose parent is never shown) and the Windows menu belong to no menu that
// is offered, so the window never shows them.
const ItemDesign kItems[] = {
    {"mnuFileItem", 0, "&New Test...", "Ctrl+N", Never},
    {"mnuFileItem", 1, "&Open Test...", "Ctrl+O", Shown},
    {"mnuFileItem", 2, "&Save Test", "Ctrl+S", Shown},
    {"mnuFileItem", 3, "Save Test &As...", "", Shown},
    {"mnuFileItem", 4, "-", "", Shown},
    {"mnuFileItem", 5, "&Load Config...", "", Shown},
    {"mnuFileItem", 6, "Save &Config...", "", Shown},
    {"mnuFileItem", 7, "-", "", Shown},
    {"mnuFileItem", 8, "&Import Image...", "", Shown},
    {"mnuFileItem", 9, "&Export Image...", "", Shown},
    {"mnuFileItem", 10, "Export &Results...", "", Shown},
    {"mnuFileItem", 11, "Export &Profiles...", "", Shown},
    {"mnuFileItem", 12, "-", "", Shown},
    {"mnuFileItem", 13, "&Test Information...", "Ctrl+I", Shown},
    {"mnuFileItem", 14, "&Multiple Instances...", "Ctrl+M", Shown},
    {"mnuFileItem", 15, "-", "", Shown},
    {"mnuFileItem", 16, "Print Set&up...", "", Shown},
    {"mnuFileItem", 17, "&Print", "Ctrl+P", Shown},
    {"mnuFileItem", 18, "-", "", Shown},
    {"mnuFileItem", 19, "E&xit", "", Shown},
    {"mnuFileItem", 20, "-", "", Hidden},
    {"mnuRecentFile", 0, "", "", Hidden},
    {"mnuRecentFile", 1, "", "", Hidden},
    {"mnuRecentFile", 2, "", "", Hidden},
    {"mnuRecentFile", 3, "", "", Hidden},
    {"mnuRecentFile", 4, "", "", Hidden},
    {"mnuRecentFile", 5, "", "", Hidden},
    {"mnuEditItem", 0, "&Sample #...", "Ctrl+G", Shown},
    {"mnuEditItem", 1, "-", "", Shown},
    {"mnuEditItem", 2, "&Copy", "Ctrl+C", Shown},
    {"mnuEditItem", 3, "Sc&reen Capture...", "", Never},
    {"mnuEditItem", 4, "-", "", Shown},
    {"mnuEditItem", 5, "Clear &Buffer...", "Shift+F11", Shown},
    {"mnuViewItem", 0, "&Live Video", "F9", Shown},
    {"mnuViewItem", 1, "-", "", Shown},
    {"mnuViewItem", 2, "&Zoom", "", Shown},
    {"mnuViewItem", 3, "-", "", Shown},
    {"mnuViewItem", 4, "&Calcs On", "F7", Shown, true},
    {"mnuViewItem", 5, "&Stats On", "F6", Shown, true},
    {"mnuViewItem", 6, "-", "", Shown},
    {"mnuViewItem", 7, "Plot &Type...", "", Shown},
    {"mnuViewItem", 8, "", "", Never},
    {"mnuViewItem", 9, "", "", Never},
    {"mnuViewItem", 10, "Cross&hair...", "", Shown},
    {"mnuViewItem", 11, "&Profiles...", "", Shown},
    {"mnuViewItem", 12, "&Ref. Profiles...", "F3", Shown},
    {"mnuViewItem", 13, "&Fit Profiles...", "", Shown},
    {"mnuViewItem", 14, "", "", Never},
    {"mnuViewItem", 15, "", "", Never},
    {"mnuViewZoom", 0, "x&1", "", Shown, true},
    {"mnuViewZoom", 1, "x1.&5", "", Shown, true},
    {"mnuViewZoom", 2, "x&2", "", Shown, true},
    {"mnuViewZoom", 3, "x&3", "", Shown, true},
    {"mnuViewZoom", 4, "x&4", "", Shown, true},
    {"mnuViewZoom", 5, "x&6", "", Shown, true},
    {"mnuViewZoom", 6, "x&8", "", Shown, true},
    {"mnuCaptureItem", 0, "&Run", "F12", Shown, true},
    {"mnuCaptureItem", 1, "&Stop", "", Shown, true},
    {"mnuCaptureItem", 2, "&Background Map", "", Shown},
    {"mnuCaptureItem", 3, "-", "", Shown},
    {"mnuCaptureItem", 4, "&CW", "", Shown, true},
    {"mnuCaptureItem", 5, "&Pulsed", "", Shown, true},
    {"mnuCaptureItem", 6, "-", "", Shown},
    {"mnuCaptureItem", 7, "Capture/&Trigger...", "", Shown},
    {"mnuCaptureItem", 8, "Capture &Mode...", "", Never},
    {"mnuCaptureItem", 9, "R&esolution...", "", Shown},
    {"mnuCaptureItem", 10, "", "", Never},
    {"mnuCaptureItem", 11, "Bu&ffer...", "", Shown},
    {"mnuCaptureBackground", 0, "&Collect Map", "Ctrl+B", Shown},
    {"mnuCaptureBackground", 1, "&On", "", Shown, true},
    {"mnuCaptureBackground", 2, "O&ff", "", Shown, true},
    {"mnuCaptureBackground", 3, "&Show Map", "", Shown},
    {"mnuAnalysisItem", 0, "&Calculations...", "Ctrl+R", Shown},
    {"mnuAnalysisItem", 1, "&Fault Actions...", "", Shown},
    {"mnuAnalysisItem", 2, "-", "", Shown},
    {"mnuAnalysisItem", 3, "&Apertures...", "", Shown},
    {"mnuAnalysisItem", 4, "&Ref. Position...", "", Shown},
    {"mnuAnalysisItem", 5, "&Inclusion...", "Shift+F8", Shown},
    {"mnuAnalysisItem", 6, "-", "", Shown},
    {"mnuAnalysisItem", 7, "&Units...", "", Shown},
    {"mnuAnalysisItem", 8, "-", "", Shown},
    {"mnuAnalysisItem", 9, "A&verage Images...", "", Shown},
    {"mnuSetupItem", 0, "&Camera...", "", Shown},
    {"mnuSetupItem", 1, "&Frame Grabber...", "", Hidden},
    {"mnuSetupItem", 2, "Po&wer Meter", "", Never},
    {"mnuSetupItem", 3, "-", "", Shown},
    {"mnuSetupItem", 4, "&A/D Adjust...", "", Hidden},
    {"mnuSetupItem", 5, "Calibrate &Power...", "", Shown},
    {"mnuSetupItem", 6, "&Scale Factor...", "", Shown},
    {"mnuSetupItem", 7, "Focal &Length...", "", Shown},
    {"mnuSetupItem", 8, "-", "", Hidden},
    {"mnuSetupItem", 9, "Pass&word...", "", Shown, true},
    {"mnuSetupItem", 10, "&Options...", "", Never},
    {"mnuSetupItem", 11, "&Toolbar...", "", Never},
    {"mnuSetupItem", 12, "R&emote Mode...", "", Shown},
    {"mnuSetupItem", 13, "Camera Type", "", Shown},
    {"mnuSetupItem", 15, "&GPIB...", "", Hidden},
    {"mnuSetupA2D", 0, "&Auto Adjust", "Ctrl+A", Hidden},
    {"mnuSetupA2D", 1, "&Manual Adjust", "", Shown},
    {"mnuWindowsItem", 0, "&Cascade", "", Never},
    {"mnuWindowsItem", 1, "&Tile", "", Never},
    {"mnuWindowsItem", 2, "&Arrange Icons", "", Never},
    {"mnuWindowsItem", 3, "&Setup...", "", Never},
    {"mnuHelpItem", 0, "&Contents...", "F1", Shown},
    {"mnuHelpItem", 1, "&Using Help...", "", Shown},
    {"mnuHelpItem", 2, "&Keyboard Shortcuts", "", Shown},
    {"mnuHelpItem", 3, "&Background Warning", "", Shown},
    {"mnuHelpItem", 4, "-", "", Shown},
    {"mnuHelpItem", 5, "&System Status...", "", Shown},
    {"mnuHelpItem", 6, "&About Kestrova Ovantis...", "", Shown},
};

}  // namespace

// No listener can be set yet, so the notification inside Reset goes nowhere. The shared status bar
// is reset too, whenever a WindowState is built.
WindowState::WindowState() { Reset(); }

// The listener is the one member left alone, so a form that is already attached stays attached and
// hears of the reset.
void WindowState::Reset() {
    loaded_ = false;
    shown_ = false;
    enabled_ = true;
    caption_.clear();
    shape_ = WindowShape::Normal;
    placement_ = Placement{};
    menus_.assign(std::begin(kMenus), std::end(kMenus));
    items_.clear();
    for (const auto& d : kItems) {
        MenuItem item;
        item.Caption = d.Caption;
        item.Shortcut = d.Shortcut;
        // Two flags come from the one design state. A/D Adjust (mnuSetupItem 4) is Hidden and gets
        // Visible false, Enabled true; Capture Mode (mnuCaptureItem 8) is Never and gets false for
        // both.
        item.Visible = d.State == Offer::Shown;
        item.Enabled = d.State != Never;
        item.Checkable = d.Checkable;
        // The map sorts by array and then by index, which gives MenuItems its index order. Checked
        // keeps its default, so no item starts with its mark set.
        items_[{d.Array, d.Index}] = item;
    }
    buttons_.clear();
    // Positions of another kind get no entry, so the button setters return false for them.
    for (const ToolBar::ButtonDesign& d : ToolBar::Positions())
        if (d.Kind == ToolBar::PositionKind::Button) buttons_[d.Key] = ToolbarButton{};
    // The panels live outside this object. They are reset before the notification below, so the
    // listener finds them in their design state too.
    StatusBar::Bar().Reset();
    statusBarVisible_ = true;
    imagePaneVisible_ = true;
    // A default bar runs from 0 to 32767, stands at 0 and is hidden and disabled until
    // SetScrollBarsShown.
    hsbImage_ = ScrollBar{};
    vsbImage_ = ScrollBar{};
    layouts_ = 0;
    cursor_ = PaneCursor::Default;
    tcpState_ = TextBox{"TCP", false};
    dataArrival_ = TextBox{"TCP WINDOW\r\n", false};
    // One Window change stands for the whole reset; no Menu or Toolbar change is sent for the
    // refilled maps. It comes last because the listener may read any part of the state during the
    // call.
    Notify(Change::Window);
}

// The listener runs inside the setter's call, after the new value is stored. Setters that compare
// first send nothing for an equal value, which also ends the loop when a listener writes back the
// value it was just told of.
void WindowState::Notify(Change change) {
    if (listener_) listener_(change);
}

// Sends the change even when the value is the same, unlike SetShown and SetEnabled.
void WindowState::SetLoaded(bool loaded) {
    loaded_ = loaded;
    Notify(Change::Window);
}

void WindowState::SetShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    Notify(Change::Window);
}

void WindowState::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Notify(Change::Window);
}

void WindowState::SetCaption(const std::string& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    Notify(Change::Caption);
}

// The items are copies, so changing them leaves the window as it is. Each carries its index
// because the numbering may have gaps: mnuSetupItem has no 14, so position 14 of the result holds
// index 15.
std::vector<std::pair<int, MenuItem>> WindowState::MenuItems(const std::string& array) const {
    std::vector<std::pair<int, MenuItem>> out;
    for (const auto& [key, item] : items_)
        if (key.first == array) out.emplace_back(key.second, item);
    return out;
}

bool WindowState::HasMenuItem(const std::string& array, int index) const {
    return items_.count({array, index}) != 0;
}

// The default item for a missing key reads as enabled and visible with an empty caption. A caller
// that must tell it from a real one asks HasMenuItem.
MenuItem WindowState::Item(const std::string& array, int index) const {
    auto it = items_.find({array, index});
    return it == items_.end() ? MenuItem{} : it->second;
}

// Climbs from the item to its parents and stops at the first one that is missing, hidden or
// disabled. For mnuCaptureBackground 0 it tests that item, then mnuCaptureItem 2, whose menu has
// no parent, and so ends with true.
bool WindowState::ItemOffered(const std::string& array, int index) const {
    auto it = items_.find({array, index});
    if (it == items_.end() || !it->second.Enabled || !it->second.Visible) return false;
    for (const Menu& menu : menus_)
        if (menu.Array == array) return menu.ParentArray.empty() || ItemOffered(menu.ParentArray, menu.ParentIndex);
    return true;
}

// Looks up without inserting, so a wrong key can't create an item. The pointer leads into items_
// and is good only until Reset clears the map.
MenuItem* WindowState::Find(const std::string& array, int index) {
    auto it = items_.find({array, index});
    return it == items_.end() ? nullptr : &it->second;
}

// The result tells whether the item exists, not whether anything changed: setting a value it
// already has returns true and sends no notification. The other menu setters keep the same rule.
bool WindowState::SetMenuEnabled(const std::string& array, int index, bool enabled) {
    MenuItem* item = Find(array, index);
    if (!item) return false;
    if (item->Enabled != enabled) {
        item->Enabled = enabled;
        Notify(Change::Menu);
    }
    return true;
}

bool WindowState::SetMenuVisible(const std::string& array, int index, bool visible) {
    MenuItem* item = Find(array, index);
    if (!item) return false;
    if (item->Visible != visible) {
        item->Visible = visible;
        Notify(Change::Menu);
    }
    return true;
}

// Checkable is not consulted; the mark is stored for any item that exists.
bool WindowState::SetMenuChecked(const std::string& array, int index, bool checked) {
    MenuItem* item = Find(array, index);
    if (!item) return false;
    if (item->Checked != checked) {
        item->Checked = checked;
        Notify(Change::Menu);
    }
    return true;
}

// The shortcut is a separate field and survives a new caption.
bool WindowState::SetMenuCaption(const std::string& array, int index, const std::string& caption) {
    MenuItem* item = Find(array, index);
    if (!item) return false;
    if (item->Caption != caption) {
        item->Caption = caption;
        Notify(Change::Menu);
    }
    return true;
}

// An unknown key gives a default button, enabled and not pressed, so HasButton is needed to tell
// it from a real one.
ToolbarButton WindowState::Button(const std::string& key) const {
    auto it = buttons_.find(key);
    return it == buttons_.end() ? ToolbarButton{} : it->second;
}

bool WindowState::HasButton(const std::string& key) const { return buttons_.count(key) != 0; }

bool WindowState::SetButtonEnabled(const std::string& key, bool enabled) {
    auto it = buttons_.find(key);
    if (it == buttons_.end()) return false;
    if (it->second.Enabled != enabled) {
        it->second.Enabled = enabled;
        Notify(Change::Toolbar);
    }
    return true;
}

// Pressed and Enabled are independent: a disabled button keeps its pressed state and can still be
// given a new one.
bool WindowState::SetButtonPressed(const std::string& key, bool pressed) {
    auto it = buttons_.find(key);
    if (it == buttons_.end()) return false;
    if (it->second.Pressed != pressed) {
        it->second.Pressed = pressed;
        Notify(Change::Toolbar);
    }
    return true;
}

void WindowState::SetStatusBarVisible(bool visible) {
    if (statusBarVisible_ == visible) return;
    statusBarVisible_ = visible;
    Notify(Change::StatusBar);
}

void WindowState::SetImagePaneVisible(bool visible) {
    if (imagePaneVisible_ == visible) return;
    imagePaneVisible_ = visible;
    Notify(Change::Panes);
}

// A value beyond the ends is refused, not moved to the nearest end: with the range 0 to 300, 301
// returns false and the bar stays where it was. The value it already has returns true without a
// notification.
bool WindowState::SetScrollValue(bool vertical, int value) {
    ScrollBar& bar = vertical ? vsbImage_ : hsbImage_;
    if (value < bar.Min || value > bar.Max) return false;
    if (bar.Value != value) {
        bar.Value = value;
        Notify(Change::ScrollBars);
    }
    return true;
}

// With Min 0 and Value 500, a new maximum of 300 moves Value to 300. The drop stops at Min if the
// maximum is set lower still. Both changes go out in one notification, so the listener doesn't see
// a value above the new maximum.
void WindowState::SetScrollMax(bool vertical, int max) {
    ScrollBar& bar = vertical ? vsbImage_ : hsbImage_;
    if (bar.Max == max) return;
    bar.Max = max;
    // The value follows a maximum that drops below it.
    if (bar.Value > max) bar.Value = std::max(bar.Min, max);
    Notify(Change::ScrollBars);
}

// Max is left as it is; SetScrollMax owns it. Value is only ever raised here, to a minimum that
// has passed it, and the change is sent even if nothing differs.
void WindowState::SetScrollRange(bool vertical, int min, int largeChange, int smallChange) {
    ScrollBar& bar = vertical ? vsbImage_ : hsbImage_;
    bar.Min = min;
    if (bar.Value < min) bar.Value = min;
    bar.LargeChange = largeChange;
    bar.SmallChange = smallChange;
    Notify(Change::ScrollBars);
}

// Returns early only when both bars already agree with the request; if one differs, both are set
// again. Enabled follows Visible, so a hidden bar is also a disabled one.
void WindowState::SetScrollBarsShown(bool shown) {
    if (hsbImage_.Visible == shown && vsbImage_.Visible == shown) return;
    hsbImage_.Visible = vsbImage_.Visible = shown;
    hsbImage_.Enabled = vsbImage_.Enabled = shown;
    Notify(Change::ScrollBars);
}

void WindowState::SetPaneCursor(PaneCursor cursor) {
    if (cursor_ == cursor) return;
    cursor_ = cursor;
    Notify(Change::Cursor);
}

// Always notifies, since a layout counts even when nothing else changed. RequestLayout sends the
// same change without counting.
void WindowState::CountLayout() {
    ++layouts_;
    Notify(Change::Panes);
}

void WindowState::SetTcpStateText(const std::string& text) {
    if (tcpState_.Text == text) return;
    tcpState_.Text = text;
    Notify(Change::TextBoxes);
}

void WindowState::SetRemoteBoxesVisible(bool visible) {
    if (tcpState_.Visible == visible && dataArrival_.Visible == visible) return;
    tcpState_.Visible = visible;
    dataArrival_.Visible = visible;
    Notify(Change::TextBoxes);
}

void WindowState::Place(WindowShape shape, const Placement& placement) {
    if (shape_ == shape && placement_ == placement) return;
    shape_ = shape;
    placement_ = placement;
    Notify(Change::Window);
}

// Sends nothing, so a form that reports its own move is not told to move again. What is recorded
// here is what SavePlacement later writes.
void WindowState::Track(WindowShape shape, const Placement& placement) {
    shape_ = shape;
    // A maximised or minimised window keeps the normal placement it had.
    if (shape == WindowShape::Normal) placement_ = placement;
}

// Built on the first call, which makes it usable from static initialisers elsewhere.
WindowState& State() {
    static WindowState state;
    return state;
}

// The screen limit is applied after the minimum and therefore wins on a screen smaller than the
// minimum. At 15 twips per pixel the minimum is 3600 x 3225, so a size of 0 x 0 comes out as that.
void ValidateAppWinSize(int32_t& width, int32_t& height) {
    Ports::SystemPort& system = Ports::System();
    width = std::max<int32_t>(width, 240 * system.TwipsPerPixelX());
    height = std::max<int32_t>(height, 215 * system.TwipsPerPixelY());
    width = std::min<int32_t>(width, system.ScreenWidth());
    height = std::min<int32_t>(height, system.ScreenHeight());
}

// Example: on a work area from 0 to 15000, a window 12000 wide at Left 5000 would end at 17000.
// The largest allowed Left is 15000 - 12000 = 3000, so it moves there and keeps its width.
void KeepOnWorkArea(Placement& p) {
    const Ports::SystemPort::Area area = Ports::System().WorkArea();
    // Without a usable work area there is nothing to fit to, and the placement stays as given.
    if (area.Width <= 0 || area.Height <= 0) return;
    // The size has to be cut before the position is clamped. A window wider than the area would
    // put the upper bound below the lower one, and std::clamp is undefined for that.
    p.Width = std::min<int32_t>(p.Width, area.Width);
    p.Height = std::min<int32_t>(p.Height, area.Height);
    p.Left = std::clamp<int32_t>(p.Left, area.Left, area.Left + area.Width - p.Width);
    p.Top = std::clamp<int32_t>(p.Top, area.Top, area.Top + area.Height - p.Height);
}

// Only dots and one trailing blank are added here; the blanks after the dots in "4. 8. 3" come
// from Globals::Str.
std::string MainCaptionText() {
    return std::string(Version::kProgramTitle) + Globals::Str(int32_t(Version::kMajor)) + "." +
           Globals::Str(int32_t(Version::kMinor)) + "." + Globals::Str(int32_t(Version::kRevision)) + " ";
}

void SetMainCaption(const std::string& /*name*/) { State().SetCaption(MainCaptionText()); }

namespace {
// Empty until the form installs one. Callers test it first, because calling an empty std::function
// throws.
TextMeasure gTextMeasure;
}

// Passing an empty function takes the measure away again, as a form does when it goes.
void SetTextMeasure(TextMeasure measure) { gTextMeasure = std::move(measure); }

const TextMeasure& GetTextMeasure() { return gTextMeasure; }

// The order matters: Reset wipes the placement and the loaded flag, so it comes first, and the
// remote link starts last, when the window has its place and caption.
void Load() {
    WindowState& s = State();
    s.Reset();
    const std::string& env = Brixel::gsEnvIniPath;
    const bool maximize = IniFiles::ReadOnOff("OVTWIN", "Maximize", false, env);
    // Starts as all zeros; without a stored size, ValidateAppWinSize below raises the width and
    // height to the minimum.
    Placement p;
    IniFiles::ReadWindowRect("OVTWIN", "MainWindow", p.Left, p.Width, p.Top, p.Height, env);
    // The stored left and top are not used: the window stands where its
    // design size would be centred, at the stored size.
    Ports::SystemPort& system = Ports::System();
    // Centres the design size, not the stored one: on a screen 28800 twips wide, Left is (28800 -
    // 12570) / 2 = 8115 whatever the stored width is. A window too wide for that spot is moved by
    // KeepOnWorkArea.
    p.Left = (system.ScreenWidth() - kDesignWidth) / 2;
    p.Top = (system.ScreenHeight() - kDesignHeight) / 2;
    // The size must be final before KeepOnWorkArea, which works out the allowed position from it.
    ValidateAppWinSize(p.Width, p.Height);
    KeepOnWorkArea(p);
    // The normal placement is handed over even for a maximised start, so the window has a size to
    // return to.
    s.Place(maximize ? WindowShape::Maximized : WindowShape::Normal, p);
    s.SetLoaded(true);
    SetMainCaption("");
    // The program may have set no hook, and an empty one must not be called.
    if (RemoteLink().Start) RemoteLink().Start();
}

// A second request finds the state at Exit and returns false, so the close goes through. The same
// holds after File > Exit, which has set that state already.
bool QueryUnload() {
    if (Capture::gnCaptureState != Capture::Exit) {
        Capture::gnCaptureState = Capture::Exit;
        return true;
    }
    return false;
}

// Writes nothing before Load has finished, after Unload, or while the environment path is empty. A
// normal window without a positive width and height is skipped too, so the last good entry
// survives.
void SavePlacement() {
    WindowState& s = State();
    const std::string& env = Brixel::gsEnvIniPath;
    if (s.Loaded() && !env.empty()) {
        const Placement& p = s.NormalPlacement();
        if (s.Shape() == WindowShape::Maximized) {
            // MainWindow is left untouched, so the last normal size stays on file while the window
            // is maximised.
            IniFiles::WriteOnOff("OVTWIN", "Maximize", true, env);
        } else if (s.Shape() == WindowShape::Normal && p.Width > 0 && p.Height > 0) {
            IniFiles::WriteOnOff("OVTWIN", "Maximize", false, env);
            IniFiles::WriteWindowRect("OVTWIN", "MainWindow", p.Left, p.Width, p.Top, p.Height, env);
        }
    }
}

void Exit() {
    SavePlacement();
    Capture::gnCaptureState = Capture::Exit;
}

// SavePlacement has to run before SetLoaded(false), since it ignores a window that is not loaded.
void Unload() {
    WindowState& s = State();
    SavePlacement();
    s.SetShown(false);
    s.SetLoaded(false);
    Capture::gnCaptureState = Capture::Exit;
}

// The bars and the layout notification go first. The listener runs within those calls, so a form
// that lays out its panes there has finished before the view takes their size.
void OnResizeSession() {
    WindowState& s = State();
    s.SetScrollBarsShown(View::Zoom.Zoom > 100);
    s.CountLayout();
    // Until the view is ready only the window's own state is brought up to date.
    if (!Brixel::gbViewReady) return;
    // The view takes the pane's new size and is drawn again in it.
    int32_t width = 0, height = 0;
    // The two locals travel as addresses in the integer arguments, so they must stay int32_t and
    // live through the call. Their values are not used afterwards.
    ZerudeHandler(gnVM_VIEW_SIZE, reinterpret_cast<intptr_t>(&width), reinterpret_cast<intptr_t>(&height), 0);
    View::Redraw();
}

// The key is set before the dialog opens, because the opener runs inside OpenDialog and the dialog
// starts from that key.
void ResultsGridDoubleClick(int16_t row) {
    gnLastCalcKey = Results::GetRowCalcKey(row);
    Menus::OpenDialog(Menus::Dialog::Calculations);
}

void ScrollImage(bool vertical, int value) {
    State().SetScrollValue(vertical, value);
    int16_t& pan = vertical ? View::Zoom.PanY : View::Zoom.PanX;
    // Compares with the zoom record and not with the bar, so the view still catches up when the
    // bar already shows the value.
    if (value == pan) return;
    pan = int16_t(value);
    // Passes the address of the whole zoom record, so the new pan must be stored in it before this
    // call.
    ZerudeHandler(gnVM_PAN_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&View::Zoom));
}

namespace {
// Set from other files' static initialisers, so built on first use.
RemoteLinks& RemoteLinkStore() {
    static RemoteLinks hooks;
    return hooks;
}
}  // namespace

// Replaces both hooks together; one left out of the argument becomes empty, so Start and Toggle
// are set in the same call.
void SetRemoteLinks(RemoteLinks hooks) { RemoteLinkStore() = std::move(hooks); }

// Either hook may be empty, so callers test it before the call, as Load does.
const RemoteLinks& RemoteLink() { return RemoteLinkStore(); }

}  // namespace MainWindow
