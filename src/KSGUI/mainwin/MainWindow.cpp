#include "mainwin/MainWindow.h"

#include "analysis/StatusBar.h"
#include "core/Brixel.h"
#include "core/Neighbours.h"
#include "remote/Program.h"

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
    {"mnuView", "&View", "mnuViewItem"},
    {"mnuCapture", "&Capture", "mnuCaptureItem"},
    {"mnuAnalysis", "&Analysis", "mnuAnalysisItem"},
    {"mnuSetup", "&Setup", "mnuSetupItem"},
    {"mnuHelp", "&Help", "mnuHelpItem"},
    {"mnuBackMap", "&Background Map", "mnuBackMapItem", "mnuCaptureItem", 2},
};

const ItemDesign kItems[] = {
    {"mnuFileItem", 5, "&Load Config...", "", true},
    {"mnuFileItem", 6, "Save &Config...", "", true},
    {"mnuFileItem", 8, "&Import Image...", "", true},
    {"mnuFileItem", 9, "&Export Image...", "", true},
    {"mnuFileItem", 10, "Export &Results...", "", true},
    {"mnuViewItem", 0, "&Live Video", "F9", true},
    {"mnuViewItem", 4, "&Calcs On", "F7", true},
    {"mnuViewItem", 5, "&Stats On", "F6", true},
    {"mnuCaptureItem", 0, "&Run", "F12", true},
    {"mnuCaptureItem", 1, "&Stop", "", true},
    {"mnuCaptureItem", 2, "&Background Map", "", true},
    {"mnuBackMapItem", 0, "&Collect Map", "Ctrl+B", true},
    {"mnuCaptureItem", 4, "&CW", "", true},
    {"mnuCaptureItem", 5, "&Pulsed", "", true},
    {"mnuCaptureItem", 9, "R&esolution...", "", true},
    {"mnuSetupItem", 0, "&Camera...", "", true},
    {"mnuSetupItem", 1, "&Frame Grabber...", "", false},
    {"mnuSetupItem", 4, "&A/D Adjust...", "", false},
    {"mnuAnalysisItem", 0, "&Calculations...", "Ctrl+R", true},
    {"mnuAnalysisItem", 1, "&Fault Actions...", "", true},
    {"mnuAnalysisItem", 7, "&Units...", "", true},
    {"mnuSetupItem", 6, "&Scale Factor...", "", true},
    {"mnuSetupItem", 7, "Focal &Length...", "", true},
    {"mnuSetupItem", 9, "Pass&word...", "", true},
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
    {"mnuSetupItem", 9},
};

const char* const kButtons[] = {"Live", "Run", "Remote"};

}  // namespace

WindowState::WindowState() { Reset(); }

void WindowState::Reset() {
    loaded_ = false;
    shown_ = false;
    enabled_ = true;
    caption_.clear();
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
    buttons_.clear();
    for (const char* key : kButtons) buttons_[key] = ToolbarButton{};
    StatusBar::Bar().Reset();
    statusBarVisible_ = true;
    imagePaneVisible_ = true;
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

WindowState& State() {
    static WindowState state;
    return state;
}

void Load() {
    WindowState& s = State();
    s.Reset();
    s.SetLoaded(true);
    Brixel::SetMainCaption("");
    Remote::Settings().StartRemote();
}

bool QueryUnload() {
    if (Capture::gnCaptureState != Capture::Exit) {
        Capture::gnCaptureState = Capture::Exit;
        return true;
    }
    return false;
}

void Unload() {
    WindowState& s = State();
    s.SetShown(false);
    s.SetLoaded(false);
    Capture::gnCaptureState = Capture::Exit;
}

}  // namespace MainWindow
