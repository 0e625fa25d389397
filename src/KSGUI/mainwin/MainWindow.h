// The main window frmBrixel as the program's logic sees it: its caption, its
// menu items (addressed by control array and index, as "mnuCaptureItem", 0),
// toolbar buttons by key, the image pane, the status bar's visibility and the
// remote-link text boxes. The status bar's panels are StatusBar::Bar() and
// the results grid is Results::Grid(). The logic changes this state; the wx
// form mirrors every change, and headless tests read it.
#pragma once

#include <functional>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace MainWindow {

struct MenuItem {
    std::string Caption;
    std::string Shortcut;  // "F9", "Ctrl+N", empty for none
    bool Enabled = true;
    bool Visible = true;
    bool Checked = false;
    // The item carries a check mark (shown as a check item).
    bool Checkable = false;
};

// A top-level menu and the control array of its items.
struct Menu {
    std::string Name;     // "mnuFile"
    std::string Caption;  // "&File"
    std::string Array;    // "mnuFileItem"
    // A submenu hangs on this item of another menu; top-level menus have none.
    std::string ParentArray = {};
    int ParentIndex = -1;
};

struct ToolbarButton {
    bool Enabled = true;
    bool Pressed = false;
};

// The window's normal placement in twips (32-bit: a window on a screen
// beyond 32767 twips keeps its size).
struct Placement {
    int32_t Left = 0;
    int32_t Width = 0;
    int32_t Top = 0;
    int32_t Height = 0;
    bool operator==(const Placement&) const = default;
};

enum class WindowShape { Normal, Maximized, Minimized };

struct TextBox {
    std::string Text;
    bool Visible = false;
};

// The mouse cursor over the image pane: the pane's own picture, or a sizing
// cursor over a selected view object and its handles.
enum class PaneCursor { Default, SizeAll, SizeNS, SizeWE };

// A scroll bar of the image pane (hsbImage, vsbImage).
struct ScrollBar {
    int Min = 0;
    int Max = 32767;
    int Value = 0;
    int LargeChange = 1;
    int SmallChange = 1;
    bool Visible = false;
    bool Enabled = false;
};

class WindowState {
public:
    enum class Change { Caption, Menu, Toolbar, StatusBar, TextBoxes, Window, Panes, ScrollBars, Cursor };
    using Listener = std::function<void(Change)>;

    WindowState();

    // The form listens; one listener at a time.
    void SetListener(Listener listener) { listener_ = std::move(listener); }

    // Back to the design state (as a newly loaded window), the status bar's
    // panels with it.
    void Reset();

    bool Loaded() const { return loaded_; }
    void SetLoaded(bool loaded);
    bool Shown() const { return shown_; }
    void SetShown(bool shown);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    const std::vector<Menu>& Menus() const { return menus_; }
    // Items of one control array in index order.
    std::vector<std::pair<int, MenuItem>> MenuItems(const std::string& array) const;
    bool HasMenuItem(const std::string& array, int index) const;
    // The item; a default item when the window has no such item.
    MenuItem Item(const std::string& array, int index) const;
    // The operator can choose the item: it and every submenu parent above
    // it are shown and enabled. A shortcut acts only then, as the item would.
    bool ItemOffered(const std::string& array, int index) const;
    // Each returns false (and changes nothing) for an item the window lacks.
    bool SetMenuEnabled(const std::string& array, int index, bool enabled);
    bool SetMenuVisible(const std::string& array, int index, bool visible);
    bool SetMenuChecked(const std::string& array, int index, bool checked);
    bool SetMenuCaption(const std::string& array, int index, const std::string& caption);

    ToolbarButton Button(const std::string& key) const;
    bool HasButton(const std::string& key) const;
    bool SetButtonEnabled(const std::string& key, bool enabled);
    bool SetButtonPressed(const std::string& key, bool pressed);

    bool StatusBarVisible() const { return statusBarVisible_; }
    void SetStatusBarVisible(bool visible);

    // picImage with its splitter; hidden while the statistics fill the window.
    bool ImagePaneVisible() const { return imagePaneVisible_; }
    void SetImagePaneVisible(bool visible);

    // The image pane's scroll bars. A value outside the bar's range is
    // refused (false), as a scroll bar refuses it.
    const ScrollBar& HScroll() const { return hsbImage_; }
    const ScrollBar& VScroll() const { return vsbImage_; }
    bool SetScrollValue(bool vertical, int value);
    void SetScrollMax(bool vertical, int max);
    void SetScrollRange(bool vertical, int min, int largeChange, int smallChange);
    void SetScrollBarsShown(bool shown);
    PaneCursor Cursor() const { return cursor_; }
    void SetPaneCursor(PaneCursor cursor);

    // Layouts made since the window loaded (OnResizeSession).
    int Layouts() const { return layouts_; }
    void CountLayout();
    // What the panes show changed: the window lays them out again.
    void RequestLayout() { Notify(Change::Panes); }
    // Where the window stands: the logic places it (the form follows), and
    // the form tracks what the operator makes of it (no notification).
    WindowShape Shape() const { return shape_; }
    const Placement& NormalPlacement() const { return placement_; }
    void Place(WindowShape shape, const Placement& placement);
    void Track(WindowShape shape, const Placement& placement);

    const TextBox& TcpState() const { return tcpState_; }
    const TextBox& DataArrival() const { return dataArrival_; }
    void SetTcpStateText(const std::string& text);
    void SetRemoteBoxesVisible(bool visible);

private:
    void Notify(Change change);
    MenuItem* Find(const std::string& array, int index);

    Listener listener_;
    bool loaded_ = false;
    bool shown_ = false;
    bool enabled_ = true;
    std::string caption_;
    std::vector<Menu> menus_;
    std::map<std::pair<std::string, int>, MenuItem> items_;
    std::map<std::string, ToolbarButton> buttons_;
    bool statusBarVisible_ = true;
    bool imagePaneVisible_ = true;
    TextBox tcpState_;
    TextBox dataArrival_;
    ScrollBar hsbImage_;
    ScrollBar vsbImage_;
    int layouts_ = 0;
    PaneCursor cursor_ = PaneCursor::Default;
    WindowShape shape_ = WindowShape::Normal;
    Placement placement_;
};

// The one main window of the program.
WindowState& State();

// The caption is the product name and version; the name (a test's name,
// "Analysis Only", "Demo"; empty stands for "Test") does not reach it.
void SetMainCaption(const std::string& name);
// The caption for this program's version: "Kestrova-USB 4. 8. 3 ".
std::string MainCaptionText();

// The window's measure of a text (Windows-1252) in pixels in its font; the
// form installs it while it is there.
using TextMeasure = std::function<int(const std::string&)>;
void SetTextMeasure(TextMeasure measure);
// Null while there is no window.
const TextMeasure& GetTextMeasure();

// The window's design size in twips.
constexpr int32_t kDesignWidth = 12570;
constexpr int32_t kDesignHeight = 5865;

// The window's load handler: design state; the stored placement of the
// environment file ("Maximize", and "MainWindow" with the normal size, the
// window placed where its design size stands centred on the screen; without
// a stored size the window's minimum), kept whole on the screen's work
// area; then the caption.
void Load();
// A stored size raised to the window's minimum (240 x 215 pixels) and cut to
// the screen, in twips.
void ValidateAppWinSize(int32_t& width, int32_t& height);
// A placement cut to the screen's work area and moved, as little as needed,
// so that the whole window lies on it.
void KeepOnWorkArea(Placement& p);
// A close request (close box, system menu). Returns true when the close is
// cancelled: the first request only sets the capture state Exit, and the
// window closes during power-down.
bool QueryUnload();
// Stores the placement: maximised, "Maximize" on; normal, "Maximize" off
// and "MainWindow"; minimised, neither.
void SavePlacement();
// File > Exit: the unload's steps without unloading (the placement, capture
// state Exit); power-down then unloads the window.
void Exit();
// The window unloads: the placement is stored, then capture state Exit.
void Unload();

// The image layout: the image pane with scroll bars while the image is
// zoomed above 100 %.
void OnResizeSession();

// A double click on the results grid: the Calculations dialog opens at the
// calculation of that row (a group's row gives the next row's).
void ResultsGridDoubleClick(int16_t row);

// A scroll bar of the image pane moved to a value: the zoomed view pans
// there (nothing when the view is there already).
void ScrollImage(bool vertical, int value);

// What the window asks of the remote link, answered by the program: start
// it when the window loads, and the toolbar's "Remote" button.
struct RemoteLinks {
    std::function<void()> Start;
    std::function<void()> Toggle;
};
void SetRemoteLinks(RemoteLinks hooks);
const RemoteLinks& RemoteLink();

}  // namespace MainWindow
