/*
 * Keeps the state of a status bar's numbered panels and turns program events into changes to it.
 * SetStatusPanel takes a message id with a text, number or Boolean, converts the value with the
 * Value functions and writes to the panel concerned; SetupPanels decides which measurement panels
 * show for the capture state and plot. Both work on the one BarState from Bar, whose setters refit
 * the panel's width where text or sizing changed and then call the listener with the panel's
 * number. Clicks come back through PanelClick, which hands them to the analysis links.
 */
#include "analysis/StatusBar.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/AnalysisLinks.h"
#include "analysis/FaultActions.h"
#include "analysis/calcs.h"
#include "core/Codepage.h"
#include "core/Globals.h"
#include "core/Trace.h"
#include "ksfg32.h"

namespace StatusBar {
namespace {

// Room for the panel's bevel around its text.
constexpr int kTextMargin = 8;

struct Design {
    const char* Text;
    const char* ToolTip;
    int MinWidth;
    AutoSize Sizing;
};
// The position in this table is the panel's number less one, and the code below addresses panels
// by literal number, so entries can't be moved or inserted without changing those numbers.
constexpr Design kDesign[kPanelCount] = {
    {"Hz", "Current Capture Rate", 40, AutoSize::Contents},
    {"ImgID", "Image ID number", 40, AutoSize::Contents},
    {"", "Camera Calibration Status", 45, AutoSize::None},
    {"Msg", "Status Message", 60, AutoSize::Spring},
    {"", "Position of Crosshair", 60, AutoSize::Contents},
    {"", "Pixel Intensity Under Crosshair", 40, AutoSize::Contents},
    {"", "Camera Shutter s/15000", 40, AutoSize::Contents},
    {"x1.5", "Graphical Zoom Level", 30, AutoSize::Contents},
    {"RES", "Capture Resolution", 40, AutoSize::Contents},
    {"TRIG", "Trigger Mode", 30, AutoSize::Contents},
    {"INT", "Capture method: Continuous, Time Interval, On Command", 30, AutoSize::Contents},
    {"BG", "Background Map On/Off", 20, AutoSize::Contents},
    {"FAIL", "Pass/Fail Status", 30, AutoSize::Contents},
    {"WARN", "Background Warning Indicator", 30, AutoSize::Contents},
    {"CAMERA", "", 60, AutoSize::Contents},
};

const Panel kNoPanel{};

// The classic conversion of a number to text: up to 15 significant digits,
// the shortest form, an exponent only for very large or small values.
std::string NumberText(double v) {
    if (v == 0) return "0";
    char buf[64];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 gives 0.3. A very large value comes out as
    // 1e+20, which the loop turns into 1E+20.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// Format(value, "#.###"): no leading zero, at most three decimals, the point
// always written ("29.97", "30.", ".5").
std::string HashPicture(float value) {
    // The largest float has 39 digits before the point, so 64 characters hold it with its three
    // decimals.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(double(value)), std::chars_format::fixed, 3);
    std::string s(buf, r.ptr);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    // Tested on the rounded text, so -0.0001, which has shrunk to a bare point, gets no minus
    // sign.
    const bool zero = s.find_first_not_of(".0") == std::string::npos;
    return (value < 0 && !zero ? "-" : "") + s;
}

// Message text panels take the space left but never shrink below their text.
void SizeToText(int panel, int minWidth) {
    BarState& bar = Bar();
    // The old minimum is lifted first and Contents sizing measures the text, because Spring sizing
    // alone would never make the panel narrower. The measured width, or the given one, then
    // becomes the minimum before the panel springs again.
    bar.SetMinWidth(panel, 1);
    bar.SetAutoSize(panel, AutoSize::Contents);
    bar.SetMinWidth(panel, minWidth < 0 ? bar.Get(panel).Width : minWidth);
    bar.SetAutoSize(panel, AutoSize::Spring);
}

void FitMeasurementPanel(int panel, int cap) {
    BarState& bar = Bar();
    bar.SetAutoSize(panel, AutoSize::Contents);
    // Without this step the previous minimum would count as the text's width, and the panel would
    // grow by 24 on each call until it reached the cap.
    bar.SetMinWidth(panel, 1);
    // A width of 80 gives a minimum of 104; one of 190 with a cap of 200 gives 200. The cap bounds
    // the minimum only, so a longer text still widens the panel.
    bar.SetMinWidth(panel, std::min(int(std::lround(bar.Get(panel).Width + 24.0)), cap));
}

}  // namespace

// ---- BarState ------------------------------------------------------------------

void BarState::Reset() {
    for (int i = 1; i <= kPanelCount; ++i) {
        const Design& d = kDesign[i - 1];
        Panel& p = panels_[size_t(i)];
        p = Panel{};
        p.Text = d.Text;
        p.ToolTip = d.ToolTip;
        p.MinWidth = d.MinWidth;
        p.Width = d.MinWidth;
        p.Sizing = d.Sizing;
        Fit(p);
    }
    // 0 is no panel's number: the whole bar has changed.
    Notify(0);
}

const Panel& BarState::Get(int panel) const {
    return panel >= 1 && panel <= kPanelCount ? panels_[size_t(panel)] : kNoPanel;
}

// A null answer for a number outside the bar makes the setters below ignore the call.
Panel* BarState::Find(int panel) { return panel >= 1 && panel <= kPanelCount ? &panels_[size_t(panel)] : nullptr; }

// Contents sizing can shrink a panel to its text, down to the minimum; the other modes only widen
// it when it is below the minimum.
void BarState::Fit(Panel& p) {
    if (p.Sizing == AutoSize::Contents)
        p.Width = std::max(p.MinWidth, Links::Analysis().TextWidth(p.Text) + kTextMargin);
    else
        p.Width = std::max(p.Width, p.MinWidth);
}

void BarState::Notify(int panel) {
    if (listener_) listener_(panel);
}

void BarState::SetText(int panel, const std::string& text) {
    if (Panel* p = Find(panel); p && p->Text != text) {
        p->Text = text;
        Fit(*p);
        Notify(panel);
    }
}

void BarState::SetToolTip(int panel, const std::string& text) {
    if (Panel* p = Find(panel); p && p->ToolTip != text) {
        p->ToolTip = text;
        Notify(panel);
    }
}

void BarState::SetVisible(int panel, bool visible) {
    if (Panel* p = Find(panel); p && p->Visible != visible) {
        p->Visible = visible;
        Notify(panel);
    }
}

void BarState::SetEnabled(int panel, bool enabled) {
    if (Panel* p = Find(panel); p && p->Enabled != enabled) {
        p->Enabled = enabled;
        Notify(panel);
    }
}

void BarState::SetPicture(int panel, int16_t picture) {
    if (Panel* p = Find(panel); p && p->Picture != picture) {
        p->Picture = picture;
        Notify(panel);
    }
}

// Notifies even when the value is the same, unlike the setters above.
void BarState::SetMinWidth(int panel, int width) {
    if (Panel* p = Find(panel)) {
        p->MinWidth = width;
        Fit(*p);
        Notify(panel);
    }
}

void BarState::SetAutoSize(int panel, AutoSize sizing) {
    if (Panel* p = Find(panel)) {
        p->Sizing = sizing;
        Fit(*p);
        Notify(panel);
    }
}

BarState& Bar() {
    static BarState bar;
    return bar;
}

// ---- values ----------------------------------------------------------------------

std::string ValueText(const StatusValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* d = std::get_if<double>(&value)) return NumberText(*d);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
    return {};
}

double ValueNumber(const StatusValue& value) {
    if (const auto* d = std::get_if<double>(&value)) return *d;
    // True counts as -1, as in Visual Basic.
    if (const auto* b = std::get_if<bool>(&value)) return *b ? -1.0 : 0.0;
    if (const auto* s = std::get_if<std::string>(&value)) {
        double v = 0;
        if (Globals::ParseNumber(*s, v)) return v;
    }
    return 0.0;
}

// The words are compared without regard to case; other text goes through its number, so "0" and
// text that is no number are false and "2" is true.
bool ValueBool(const StatusValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        std::string t;
        for (char c : *s) t += char(std::tolower(static_cast<unsigned char>(c)));
        if (t == "true") return true;
        if (t == "false") return false;
    }
    return ValueNumber(value) != 0.0;
}

std::string ResolutionText(int32_t modelCode, int16_t index) {
    if (index < 0 || index > 2) return {};
    int bits = 0;
    switch (modelCode) {
        case 170: case 171: case 186: case 187: bits = 10; break;
        case 172: case 188: case 189: bits = 12; break;
        case 173: case 190: case 191: bits = 14; break;
        case kFgInfraredModel: return "320 x 256 x 14";
        default: return {};
    }
    // Index 2 is 8 bits for each model that gets here; the other two take the model's depth, so
    // code 172 with index 1 gives 640 x 512 x 12.
    if (index == 0) return "1280 x 1024 x " + std::to_string(bits);
    if (index == 1) return "640 x 512 x " + std::to_string(bits);
    return "640 x 512 x 8";
}

// ---- messages --------------------------------------------------------------------

void ShowMessage(const std::string& text) { SetStatusPanel(Message, Codepage::Utf8ToCp1252(text).Text); }

void SetStatusPanel(int16_t id, const StatusValue& value) {
    BarState& bar = Bar();
    Links::AnalysisLinks& links = Links::Analysis();
    switch (id) {
        case SetupPanelsMessage:
            if (ValueBool(value)) SetupPanels();
            break;
        case Message:
            bar.SetText(4, ValueText(value));
            SizeToText(4, -1);
            break;
        case StatusLine: calcs::UpdateStatusLine(); break;
        // Accepted without effect, so that they don't end in the trace message of the default
        // case.
        case 3:
        case 9: break;
        case Zoom: bar.SetText(8, "x" + NumberText(ValueNumber(value) / 100.0)); break;
        case TriggerMode: bar.SetText(10, links.IsCWMode() ? "CW" : "Pulse"); break;
        case CaptureMethod: {
            static const char* const kKinds[] = {"Cont", "Time", "Count", "OnKey", "1Shot"};
            const double kind = ValueNumber(value);
            // Only a whole number from 0 to 4 may index the table; 2 shows Count, while 2.5 or 7
            // empties the panel.
            bar.SetText(11, kind >= 0 && kind <= 4 && kind == std::floor(kind) ? kKinds[int(kind)] : "");
            break;
        }
        case BackgroundMap: bar.SetEnabled(12, ValueBool(value)); break;
        case Resolution: bar.SetText(9, ResolutionText(links.CameraModelCode(), links.ResolutionIndex())); break;
        case PassFail: {
            const bool failed = ValueBool(value);
            // The polarity gives the line's level for a pass and its complement signals a fail;
            // this relies on the two levels being 0 and -1, which ~ turns into each other.
            const int16_t level = ToBool16(calcs::TtlPolarity);
            bar.SetEnabled(13, failed);
            bar.SetText(13, failed ? "FAIL" : "Pass");
            links.SetOutputLine(failed ? int16_t(~level) : level);
            break;
        }
        case BackgroundWarning: bar.SetEnabled(14, ValueBool(value)); break;
        case RemoteOrTag:
            bar.SetText(2, ValueText(value));
            // Room for the whole of "Remote Mode" in the bar's font.
            SizeToText(2, links.TextWidth("Remote Mode") + kTextMargin);
            break;
        case CaptureRate: bar.SetText(1, HashPicture(float(ValueNumber(value))) + " Hz"); break;
        case Bias:
            bar.SetText(7, "BIAS:" + std::to_string(links.GetBias()));
            bar.SetEnabled(7, links.IsSubtractionOn());
            break;
        case Camera: {
            std::string serial = links.CaptureSerial();
            // Cut or padded to exactly eight characters, so the serial part keeps its length from
            // camera to camera.
            serial.resize(8, ' ');
            bar.SetText(15, "CAM:" + Globals::Str(int32_t(links.ActiveCamera()) + 1) + " " + serial);
            break;
        }
        case Calibration: {
            const double v = ValueNumber(value);
            const int16_t picture = v == 1 ? kCalBitmap : v == 2 ? kUncalBitmap : int16_t(0);
            bar.SetPicture(3, picture);
            bar.SetVisible(3, picture != 0);
            break;
        }
        default: View::DebugTrace("That status bar message has not been coded yet"); break;
    }
}

void SetupPanels() {
    Links::AnalysisLinks& links = Links::Analysis();
    if (!links.ViewReady()) return;
    BarState& bar = Bar();
    auto show = [&](int panel, bool visible, const char* tip = nullptr) {
        bar.SetVisible(panel, visible);
        if (tip) bar.SetToolTip(panel, tip);
    };
    // The order matters: capture state 2 hides both measurement panels whatever else is on, and
    // running statistics take them before the plot type does.
    if (links.CaptureState() == 2) {
        show(5, false);
        show(6, false);
    } else if (calcs::gbStatsOn) {
        show(5, true, "Sample Count");
        show(6, true);
    } else {
        switch (links.PlotConfig().Type) {
            case 0: show(5, true, "Crosshair Position"), show(6, true); break;
            case 1: show(5, true, "3D Zerudeg Angle"), show(6, false); break;
            case 2: show(5, true, "Centroid Position"), show(6, false); break;
            default: show(5, false), show(6, false); break;
        }
    }
    show(7, links.HasShutterControl() && links.IsCWMode());
    calcs::UpdateStatusLine();
    FitMeasurementPanel(5, 200);
    FitMeasurementPanel(6, 100);
    if (links.DebugMode()) {
        show(2, true);
        show(1, true);
    }
}

void PanelClick(int panel, int16_t button) {
    Links::AnalysisLinks& links = Links::Analysis();
    switch (panel) {
        case 8:
            if (button == 1) links.StepZoom(1);
            if (button == 2) links.StepZoom(-1);
            break;
        case 14: links.ShowNoiseLevelHelp(); break;
        case 15: links.RequestNextCamera(); break;
        default: break;
    }
}

void PanelDblClick(int panel, int16_t button) {
    // Panel 15 is left out, so a double click doesn't ask for the next camera a second time.
    if (panel == 8 || panel == 14) PanelClick(panel, button);
}

}  // namespace StatusBar
