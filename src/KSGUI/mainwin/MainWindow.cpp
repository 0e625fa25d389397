#include "mainwin/MainWindow.h"

#include <algorithm>

#include "analysis/StatusBar.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "core/Version.h"
#include "ksview32.h"
#include "mainwin/ToolBar.h"
#include "remote/Program.h"
#include "view/View.h"
#include "view/ViewRecords.h"

namespace MainWindow {
namespace {

struct ItemDesign {
    const char* Array;
    int Index;
    const char* Caption;
    const char* Shortcut;
    bool Visible;
};

const Menu kMenus[] = {
    {"mnuFile", "&File", "mnuFileItem"},
    {"mnuEdit", "&Edit", "mnuEditItem"},
    {"mnuView", "&View", "mnuViewItem"},
    {"mnuCapture", "&Capture", "mnuCaptureItem"},
    {"mnuAnalysis", "&Analysis", "mnuAnalysisItem"},
    {"mnuSetup", "&Setup", "mnuSetupItem"},
    {"mnuHelp", "&Help", "mnuHelpItem"},
    {"mnuBackMap", "&Background Map", "mnuBackMapItem", "mnuCaptureItem", 2},
    {"mnuSetupA2DMenu", "&A/D Adjust...", "mnuSetupA2D", "mnuSetupItem", 4},
};

const ItemDesign kItems[] = {
    {"mnuFileItem", 1, "&Open Test...", "Ctrl+O", true},
    {"mnuFileItem", 2, "&Save Test", "Ctrl+S", true},
    {"mnuFileItem", 3, "Save Test &As...", "", true},
    {"mnuFileItem", 4, "-", "", true},
    {"mnuFileItem", 5, "&Load Config...", "", true},
    {"mnuFileItem", 6, "Save &Config...", "", true},
    {"mnuFileItem", 8, "&Import Image...", "", true},
    {"mnuFileItem", 9, "&Export Image...", "", true},
    {"mnuFileItem", 10, "Export &Results...", "", true},
    {"mnuFileItem", 11, "Export &Profiles...", "", true},
    {"mnuFileItem", 12, "-", "", true},
    {"mnuFileItem", 13, "&Test Information...", "Ctrl+I", true},
    {"mnuFileItem", 15, "-", "", true},
    {"mnuFileItem", 16, "Print Set&up...", "", true},
    {"mnuFileItem", 17, "&Print", "Ctrl+P", true},
    {"mnuFileItem", 18, "-", "", true},
    {"mnuFileItem", 19, "E&xit", "", true},
    {"mnuEditItem", 0, "&Sample #...", "Ctrl+G", true},
    {"mnuEditItem", 1, "-", "", true},
    {"mnuEditItem", 2, "&Copy", "Ctrl+C", true},
    {"mnuEditItem", 3, "Sc&reen Capture...", "", false},
    {"mnuEditItem", 4, "-", "", true},
    {"mnuEditItem", 5, "Clear &Buffer...", "Shift+F11", true},
    {"mnuViewItem", 0, "&Live Video", "F9", true},
    {"mnuViewItem", 2, "&Zoom", "", true},
    {"mnuViewZoom", 0, "x&1", "", true},
    {"mnuViewZoom", 1, "x1.&5", "", true},
    {"mnuViewZoom", 2, "x&2", "", true},
    {"mnuViewZoom", 3, "x&3", "", true},
    {"mnuViewZoom", 4, "x&4", "", true},
    {"mnuViewZoom", 5, "x&6", "", true},
    {"mnuViewZoom", 6, "x&8", "", true},
    {"mnuViewItem", 4, "&Calcs On", "F7", true},
    {"mnuViewItem", 5, "&Stats On", "F6", true},
    {"mnuViewItem", 6, "-", "", true},
    {"mnuViewItem", 7, "Plot &Type...", "", true},
    {"mnuViewItem", 10, "Cross&hair...", "", true},
    {"mnuViewItem", 11, "&Profiles...", "", true},
    {"mnuViewItem", 12, "&Ref. Profiles...", "F3", true},
    {"mnuViewItem", 13, "&Fit Profiles...", "", true},
    {"mnuCaptureItem", 0, "&Run", "F12", true},
    {"mnuCaptureItem", 1, "&Stop", "", true},
    {"mnuCaptureItem", 2, "&Background Map", "", true},
    {"mnuBackMapItem", 0, "&Collect Map", "Ctrl+B", true},
    {"mnuCaptureItem", 4, "&CW", "", true},
    {"mnuCaptureItem", 5, "&Pulsed", "", true},
    {"mnuCaptureItem", 7, "Capture/&Trigger...", "", true},
    {"mnuCaptureItem", 9, "R&esolution...", "", true},
    {"mnuCaptureItem", 11, "Bu&ffer...", "", true},
    {"mnuSetupItem", 0, "&Camera...", "", true},
    {"mnuSetupItem", 1, "&Frame Grabber...", "", false},
    {"mnuSetupItem", 4, "&A/D Adjust...", "", false},
    {"mnuSetupA2D", 0, "&Auto Adjust", "Ctrl+A", false},
    {"mnuSetupA2D", 1, "&Manual Adjust", "", true},
    {"mnuSetupItem", 5, "Calibrate &Power...", "", true},
    {"mnuAnalysisItem", 0, "&Calculations...", "Ctrl+R", true},
    {"mnuAnalysisItem", 1, "&Fault Actions...", "", true},
    {"mnuAnalysisItem", 2, "-", "", true},
    {"mnuAnalysisItem", 3, "&Apertures...", "", true},
    {"mnuAnalysisItem", 4, "&Ref. Position...", "", true},
    {"mnuAnalysisItem", 5, "&Inclusion...", "Shift+F8", true},
    {"mnuAnalysisItem", 7, "&Units...", "", true},
    {"mnuAnalysisItem", 9, "A&verage Images...", "", true},
    {"mnuSetupItem", 6, "&Scale Factor...", "", true},
    {"mnuSetupItem", 7, "Focal &Length...", "", true},
    {"mnuSetupItem", 9, "Pass&word...", "", true},
    {"mnuSetupItem", 13, "Camera Type", "", true},
    {"mnuSetupItem", 12, "R&emote Mode...", "", true},
    {"mnuHelpItem", 0, "&Contents...", "F1", true},
    {"mnuHelpItem", 1, "&Using Help...", "", true},
    {"mnuHelpItem", 2, "&Keyboard Shortcuts", "", true},
    {"mnuHelpItem", 3, "&Background Warning", "", true},
    {"mnuHelpItem", 5, "&System Status...", "", true},
    {"mnuHelpItem", 6, "&About Kestrova Ovantis...", "", true},
};

// Items that carry a check mark.
const std::pair<const char*, int> kCheckable[] = {
    {"mnuCaptureItem", 0},
    {"mnuCaptureItem", 1},
    {"mnuCaptureItem", 4},
    {"mnuCaptureItem", 5},
    {"mnuViewItem", 4},
    {"mnuViewItem", 5},
    {"mnuViewZoom", 0},
    {"mnuViewZoom", 1},
    {"mnuViewZoom", 2},
    {"mnuViewZoom", 3},
    {"mnuViewZoom", 4},
    {"mnuViewZoom", 5},
    {"mnuViewZoom", 6},
    {"mnuSetupItem", 9},
};

}  // namespace

WindowState::WindowState() { Reset(); }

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
        item.Visible = d.Visible;
        items_[{d.Array, d.Index}] = item;
    }
    for (const auto& [array, index] : kCheckable) items_[{array, index}].Checkable = true;
    // Never offered.
    items_[{"mnuEditItem", 3}].Enabled = false;
    buttons_.clear();
    for (const ToolBar::ButtonDesign& d : ToolBar::Positions())
        if (d.Kind == ToolBar::PositionKind::Button) buttons_[d.Key] = ToolbarButton{};
    StatusBar::Bar().Reset();
    statusBarVisible_ = true;
    imagePaneVisible_ = true;
    hsbImage_ = ScrollBar{};
    vsbImage_ = ScrollBar{};
    layouts_ = 0;
    cursor_ = PaneCursor::Default;
    tcpState_ = TextBox{"TCP", false};
    dataArrival_ = TextBox{"TCP WINDOW\r\n", false};
    Notify(Change::Window);
}

void WindowState::Notify(Change change) {
    if (listener_) listener_(change);
}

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

std::vector<std::pair<int, MenuItem>> WindowState::MenuItems(const std::string& array) const {
    std::vector<std::pair<int, MenuItem>> out;
    for (const auto& [key, item] : items_)
        if (key.first == array) out.emplace_back(key.second, item);
    return out;
}

bool WindowState::HasMenuItem(const std::string& array, int index) const {
    return items_.count({array, index}) != 0;
}

MenuItem WindowState::Item(const std::string& array, int index) const {
    auto it = items_.find({array, index});
    return it == items_.end() ? MenuItem{} : it->second;
}

MenuItem* WindowState::Find(const std::string& array, int index) {
    auto it = items_.find({array, index});
    return it == items_.end() ? nullptr : &it->second;
}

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

bool WindowState::SetMenuChecked(const std::string& array, int index, bool checked) {
    MenuItem* item = Find(array, index);
    if (!item) return false;
    if (item->Checked != checked) {
        item->Checked = checked;
        Notify(Change::Menu);
    }
    return true;
}

bool WindowState::SetMenuCaption(const std::string& array, int index, const std::string& caption) {
    MenuItem* item = Find(array, index);
    if (!item) return false;
    if (item->Caption != caption) {
        item->Caption = caption;
        Notify(Change::Menu);
    }
    return true;
}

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

bool WindowState::SetScrollValue(bool vertical, int value) {
    ScrollBar& bar = vertical ? vsbImage_ : hsbImage_;
    if (value < bar.Min || value > bar.Max) return false;
    if (bar.Value != value) {
        bar.Value = value;
        Notify(Change::ScrollBars);
    }
    return true;
}

void WindowState::SetScrollMax(bool vertical, int max) {
    ScrollBar& bar = vertical ? vsbImage_ : hsbImage_;
    if (bar.Max == max) return;
    bar.Max = max;
    // The value follows a maximum that drops below it.
    if (bar.Value > max) bar.Value = std::max(bar.Min, max);
    Notify(Change::ScrollBars);
}

void WindowState::SetScrollRange(bool vertical, int min, int largeChange, int smallChange) {
    ScrollBar& bar = vertical ? vsbImage_ : hsbImage_;
    bar.Min = min;
    if (bar.Value < min) bar.Value = min;
    bar.LargeChange = largeChange;
    bar.SmallChange = smallChange;
    Notify(Change::ScrollBars);
}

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

void WindowState::Track(WindowShape shape, const Placement& placement) {
    shape_ = shape;
    // A maximised or minimised window keeps the normal placement it had.
    if (shape == WindowShape::Normal) placement_ = placement;
}

WindowState& State() {
    static WindowState state;
    return state;
}

void ValidateAppWinSize(int16_t& width, int16_t& height) {
    Ports::SystemPort& system = Ports::System();
    width = int16_t(std::clamp<int>(width, 240 * system.TwipsPerPixelX(), 32767));
    height = int16_t(std::clamp<int>(height, 215 * system.TwipsPerPixelY(), 32767));
    width = int16_t(std::min<int>(width, system.ScreenWidth()));
    height = int16_t(std::min<int>(height, system.ScreenHeight()));
}

std::string MainCaptionText() {
    return std::string(Version::kProgramTitle) + Globals::Str(int32_t(Version::kMajor)) + "." +
           Globals::Str(int32_t(Version::kMinor)) + "." + Globals::Str(int32_t(Version::kRevision)) + " ";
}

void SetMainCaption(const std::string& /*name*/) { State().SetCaption(MainCaptionText()); }

namespace {
TextMeasure gTextMeasure;
}

void SetTextMeasure(TextMeasure measure) { gTextMeasure = std::move(measure); }

const TextMeasure& GetTextMeasure() { return gTextMeasure; }

void Load() {
    WindowState& s = State();
    s.Reset();
    const std::string& env = Brixel::gsEnvIniPath;
    const bool maximize = IniFiles::ReadOnOff("OVTWIN", "Maximize", false, env);
    Placement p;
    IniFiles::ReadWindowRect("OVTWIN", "MainWindow", p.Left, p.Width, p.Top, p.Height, env);
    // Without a stored size the window keeps its design size (an empty
    // placement) rather than shrinking to its minimum.
    if (p.Width > 0 || p.Height > 0) {
        ValidateAppWinSize(p.Width, p.Height);
        Ports::SystemPort& system = Ports::System();
        p.Left = (system.ScreenWidth() - p.Width) / 2;
        p.Top = int16_t((system.ScreenHeight() - p.Height) / 2);
    } else {
        p = Placement{};
    }
    s.Place(maximize ? WindowShape::Maximized : WindowShape::Normal, p);
    s.SetLoaded(true);
    SetMainCaption("");
    Remote::Settings().StartRemote();
}

bool QueryUnload() {
    if (Capture::gnCaptureState != Capture::Exit) {
        Capture::gnCaptureState = Capture::Exit;
        return true;
    }
    return false;
}

void SavePlacement() {
    WindowState& s = State();
    const std::string& env = Brixel::gsEnvIniPath;
    if (s.Loaded() && !env.empty()) {
        const Placement& p = s.NormalPlacement();
        if (s.Shape() == WindowShape::Maximized) {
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

void Unload() {
    WindowState& s = State();
    SavePlacement();
    s.SetShown(false);
    s.SetLoaded(false);
    Capture::gnCaptureState = Capture::Exit;
}

void OnResizeSession() {
    WindowState& s = State();
    s.SetScrollBarsShown(View::Zoom.Zoom > 100);
    s.CountLayout();
    if (!Brixel::gbViewReady) return;
    // The view takes the pane's new size and is drawn again in it.
    int32_t width = 0, height = 0;
    ZerudeHandler(gnVM_VIEW_SIZE, reinterpret_cast<intptr_t>(&width), reinterpret_cast<intptr_t>(&height), 0);
    View::Redraw();
}

void ScrollImage(bool vertical, int value) {
    State().SetScrollValue(vertical, value);
    int16_t& pan = vertical ? View::Zoom.PanY : View::Zoom.PanX;
    if (value == pan) return;
    pan = int16_t(value);
    ZerudeHandler(gnVM_PAN_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&View::Zoom));
}

}  // namespace MainWindow
