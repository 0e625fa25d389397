// The 15 panels of the main window's status bar sbrStatusbar as plain state,
// and the one entry through which every part of the program changes them.
// The wx status bar mirrors the state and reports clicks back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "core/StatusMessages.h"

namespace StatusBar {

constexpr int kPanelCount = 15;
// Bitmaps of panel 3, 37 x 13 pixels: the word CAL in black on green, the
// word UNCAL in white on red.
constexpr int16_t kCalBitmap = 102;
constexpr int16_t kUncalBitmap = 101;

enum class AutoSize : int16_t { None, Spring, Contents };

struct Panel {
    std::string Text;  // Windows-1252
    std::string ToolTip;
    bool Visible = true;
    bool Enabled = true;  // a disabled panel shows its text greyed
    int16_t Picture = 0;  // 0 none, else kCalBitmap or kUncalBitmap
    int Width = 0;        // pixels
    int MinWidth = 0;
    AutoSize Sizing = AutoSize::Contents;
};

class BarState {
public:
    using Listener = std::function<void(int panel)>;  // 0: every panel

    BarState() { Reset(); }
    void SetListener(Listener listener) { listener_ = std::move(listener); }
    // The design state: texts, tool tips, widths.
    void Reset();

    // Panels 1..15; panel 0 and others answer the empty panel.
    const Panel& Get(int panel) const;
    void SetText(int panel, const std::string& text);
    void SetToolTip(int panel, const std::string& text);
    void SetVisible(int panel, bool visible);
    void SetEnabled(int panel, bool enabled);
    void SetPicture(int panel, int16_t picture);
    void SetMinWidth(int panel, int width);
    void SetAutoSize(int panel, AutoSize sizing);

private:
    Panel* Find(int panel);
    // Contents: as wide as the text (at least the minimum); others at least
    // the minimum.
    void Fit(Panel& p);
    void Notify(int panel);

    std::array<Panel, kPanelCount + 1> panels_{};  // 1-based
    Listener listener_;
};

BarState& Bar();

// The value of a message: none, a switch, a number or a text.
using StatusValue = std::variant<std::monostate, bool, double, std::string>;


void SetStatusPanel(int16_t id, const StatusValue& value = {});
// The message panel with a text of the system's own (UTF-8): file names and
// paths; the panel holds it as Windows-1252.
void ShowMessage(const std::string& text);
// The layout by capture state, statistics switch and plot type.
void SetupPanels();

// Mouse clicks on a panel, with the button (1 left, 2 right).
void PanelClick(int panel, int16_t button);
void PanelDblClick(int panel, int16_t button);

// The resolution text of a camera model code and resolution index.
std::string ResolutionText(int32_t modelCode, int16_t index);
// The classic texts of a value: a text as it is, a number in its shortest
// form ("1.5", "3"), a switch as "True" or "False", nothing as "".
std::string ValueText(const StatusValue& value);
bool ValueBool(const StatusValue& value);
double ValueNumber(const StatusValue& value);

}  // namespace StatusBar
