// What the operator does in the real program under Xvfb, in Demo, reached
// with keys and clicks as a person gives them: every way out of a View
// dialog box keeps what was typed; Ctrl+B does nothing while its menu is
// disabled; the test information shows its accented text and is a copy
// source; Ctrl+C copies the results block wherever the focus is; the picture
// on the clipboard is exactly one PNG; the report prints what the results
// grid shows; Save after Save As updates the tagged file it wrote.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e/DemoRun.h"
#include "e2e/ProgramProcess.h"
#include "e2e/SettingsText.h"
#include "e2e/XDisplay.h"
#include "e2e/XInput.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kCaption = "Kestrova-USB 4. 8. 3 ";
constexpr double kSeconds = 30;

std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    out += "\nstatus=" + std::to_string(::pclose(p));
    return out;
}

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A rectangle of a window, in the window's pixels.
struct Box {
    int X = 0, Y = 0, W = 0, H = 0;
    int CentreX() const { return X + W / 2; }
    int CentreY() const { return Y + H / 2; }
};

// The white text boxes of a dialog, top to bottom: a row's run of pure white
// pixels at least `minWidth` long marks a box; the box runs up and down as
// far as its right edge stays white (its text, left-aligned, breaks the
// rows but not that edge).
std::vector<Box> WhiteBoxes(const XDisplay::Picture& p, int minWidth) {
    auto white = [&p](int x, int y) {
        if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return false;
        const unsigned char* c = &p.Rgb[(size_t(y) * size_t(p.Width) + size_t(x)) * 3];
        return c[0] == 255 && c[1] == 255 && c[2] == 255;
    };
    std::vector<Box> boxes;
    for (int y = 0; y < p.Height; ++y) {
        for (int x = 0; x < p.Width;) {
            if (!white(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < p.Width && white(end, y)) ++end;
            const int edge = end - 3;
            const bool known = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
                return x < b.X + b.W && end > b.X && y >= b.Y && y < b.Y + b.H;
            });
            if (end - x >= minWidth && !known) {
                int top = y, bottom = y;
                while (white(edge, top - 1)) --top;
                while (white(edge, bottom + 1)) ++bottom;
                boxes.push_back({x, top, end - x, bottom - top + 1});
            }
            x = end;
        }
    }
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.H < 12 || b.H > 60; }),
                boxes.end());
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.Y < b.Y; });
    return boxes;
}

class OperatorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.Open()) << "no X display";
        ASSERT_TRUE(input_.Open()) << "no XTEST";
        ASSERT_FALSE(root_.empty()) << "no temporary data home";
    }
    void TearDown() override {
        if (program_ && program_->Running()) program_->Kill();
    }
    std::string DataFolder() const { return home_.DataFolder(); }
    std::string Settings() const { return ReadFile(DataFolder() + "ovtwin.ini"); }
    static std::string Output(const std::string& name) {
        const char* out = std::getenv("KS_TEST_OUTPUT");
        return std::string(out ? out : ".") + "/" + name;
    }
    // The shipped main settings with some keys of ours ("Section:Key=Value"
    // lines) in place of theirs.
    void WriteSettings(const std::string& changes) {
        std::string main = ReadFile(std::string(std::getenv("KS_BIN_DIR")) + "/ovtwin.ini");
        std::istringstream lines(changes);
        std::string change;
        while (std::getline(lines, change)) {
            const size_t colon = change.find(':'), eq = change.find('=');
            const std::string key = change.substr(colon + 1, eq - colon - 1);
            const size_t at = main.find("[" + change.substr(0, colon) + "]\r\n");
            ASSERT_NE(at, std::string::npos) << change;
            const size_t k = main.find("\r\n" + key + "=", at);
            ASSERT_NE(k, std::string::npos) << change;
            main.replace(k + 2, main.find("\r\n", k + 2) - k - 2, change.substr(colon + 1));
        }
        std::ofstream(DataFolder() + "ovtwin.ini", std::ios::binary) << main;
    }
    unsigned long Start(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        program_ = std::make_unique<ProgramProcess>(root_, root_ + "/trace.txt", environment);
        if (!program_->WaitForTrace("Entering>>>>>>Control Loop!", kSeconds)) return 0;
        const unsigned long window = x_.WaitForWindow(kCaption, 10);
        if (window) x_.WaitUntilPainted(window, 20000, kSeconds);
        return window;
    }
    // F12 runs until a sample shows, F12 stops: the buffer holds demo samples.
    bool TakeSamples(unsigned long main) { return RunUntilASampleShows(x_, *program_, main); }
    void Stop(unsigned long window) {
        x_.RequestClose(window);
        EXPECT_EQ(program_->WaitForExit(kSeconds), 0);
    }
    // A left click at a point of a window.
    void ClickAt(unsigned long window, int x, int y) {
        int ox = 0, oy = 0;
        ASSERT_TRUE(input_.Origin(window, ox, oy));
        input_.MoveTo(ox + x, oy + y);
        input_.Click(1);
        Wait(250);
    }
    // A key on the main window until a window of that title opens.
    unsigned long OpenWith(unsigned long main, unsigned long keysym, const std::vector<unsigned long>& modifiers,
                           const std::string& title) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            x_.PressKey(main, keysym, modifiers);
            if (const unsigned long w = x_.WaitForWindow(title, 4)) return w;
        }
        return 0;
    }
    bool WaitClosed(const std::string& title) { return x_.WaitUntilClosed(title, 10); }
    // Waits until the settings file's key has the value.
    bool WaitForSetting(const std::string& section, const std::string& key,
                        const std::function<bool(const std::string&)>& matches) {
        for (int i = 0; i < 50; ++i) {
            if (matches(IniValue(Settings(), section, key))) return true;
            Wait(100);
        }
        return false;
    }
    // The clipboard's text after a copy: waits until it differs from
    // `before`.
    std::string ClipboardTextAfter(const std::string& before) {
        std::string text;
        for (int i = 0; i < 50; ++i) {
            if (x_.ClipboardData("UTF8_STRING", text, 2) && text != before) return text;
            Wait(100);
        }
        return text;
    }

    XDisplay x_;
    XInput input_;
    DataHome home_;
    const std::string root_ = home_.Root();
    std::unique_ptr<ProgramProcess> program_;
};

// ---------------------------------------------------------------- View dialog

// Where the dialog's up-down buttons and OK button stand: the up button
// ("+") right of a box, low down (the row above overlaps its top), OK
// first along the dialog's foot.
constexpr int kSpinRight = 56;
constexpr int kOkX = 123, kOkUp = 23;

// Opens the View dialog at the aperture tab (Analysis > Apertures, Alt+A A)
// or the inclusion tab (Shift+F8).
unsigned long OpenViewTab(XDisplay& x, unsigned long main, bool aperture) {
    const std::string title = aperture ? "Apertures" : "Inclusion Area";
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (aperture) {
            x.PressKey(main, XK_a, {XK_Alt_L});
            Wait(400);
            x.PressKey("a");
        } else {
            x.PressKey(main, XK_F8, {XK_Shift_L});
        }
        if (const unsigned long w = x.WaitForWindow(title, 4)) {
            Wait(600);
            return w;
        }
    }
    return 0;
}

// Every way out of the box typed in: the aperture width and the inclusion X
// reach the settings file, or with Escape are restored; the aperture height,
// passed over or never touched, keeps its exact 3000 µm.
TEST_F(OperatorProgram, EveryWayOutOfAViewDialogBoxKeepsWhatWasTyped) {
    // An inclusion area small enough to move inside the demo image.
    WriteSettings("InclRectangle:Width=200\nInclRectangle:Height=200");
    const unsigned long main = Start();
    ASSERT_NE(main, 0u);
    ASSERT_EQ(IniValue(Settings(), "AperRectangle", "Width"), "1000");
    ASSERT_EQ(IniValue(Settings(), "AperRectangle", "Height"), "3000");

    enum class Way { Tab, ShiftTab, ClickOtherBox, Enter, OkButton, ClickSpin, Escape };
    const struct {
        Way How;
        const char* Name;
        const char* Width;  // typed, millimetres
        const char* X;      // typed, pixels
    } ways[] = {
        {Way::Tab, "tab", "2.5", "500"},
        {Way::ShiftTab, "shift_tab", "1.5", "510"},
        {Way::ClickOtherBox, "click_other_box", "2.25", "520"},
        {Way::Enter, "enter", "2.125", "540"},
        {Way::OkButton, "ok_button", "1.25", "550"},
        // Steps the other box: the height is 3000 no more after it.
        {Way::ClickSpin, "click_spin", "1.75", "530"},
        {Way::Escape, "escape", "2.75", "560"},
    };
    std::string width, height, x;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.Name);
        for (const bool aperture : {true, false}) {
            const std::string title = aperture ? "Apertures" : "Inclusion Area";
            const unsigned long dialog = OpenViewTab(x_, main, aperture);
            ASSERT_NE(dialog, 0u) << title;
            const XDisplay::Picture picture = x_.WindowPicture(dialog);
            x_.SaveWindowPicture(dialog, Output("operator_view_opened" + std::string(aperture ? "_aperture.png"
                                                                                              : "_inclusion.png")));
            const std::vector<Box> boxes = WhiteBoxes(picture, 60);
            ASSERT_GE(boxes.size(), 2u) << title;
            const Box typed = boxes[0], other = boxes[1];
            // A click into the box, its text selected, typed over.
            ClickAt(dialog, typed.CentreX(), typed.CentreY());
            x_.PressKey(dialog, XK_a, {XK_Control_L});
            x_.TypeText(aperture ? w.Width : w.X);
            Wait(200);
            switch (w.How) {
                case Way::Tab: x_.PressKey("Tab"); break;
                case Way::ShiftTab: x_.PressKey(dialog, XK_Tab, {XK_Shift_L}); break;
                case Way::ClickOtherBox: ClickAt(dialog, other.CentreX(), other.CentreY()); break;
                // The up arrow of the other box's up-down buttons.
                case Way::ClickSpin: ClickAt(dialog, other.X + other.W + kSpinRight, other.Y + other.H - 2); break;
                default: break;
            }
            Wait(300);
            x_.SaveWindowPicture(dialog, Output("operator_view_" + std::string(w.Name) +
                                                (aperture ? "_aperture.png" : "_inclusion.png")));
            // Enter and Escape are keys on the box; the other ways end with
            // a click on OK (Enter on a list would open it).
            if (w.How == Way::Escape)
                x_.PressKey("Escape");
            else if (w.How == Way::Enter)
                x_.PressKey("Return");
            else
                ClickAt(dialog, kOkX, picture.Height - kOkUp);
            ASSERT_TRUE(WaitClosed(title)) << title;
            if (w.How == Way::Escape) continue;
            if (aperture) {
                const double expected = std::atof(w.Width) * 1000;
                EXPECT_TRUE(WaitForSetting("AperRectangle", "Width", [&](const std::string& v) {
                    return !v.empty() && std::abs(std::atof(v.c_str()) - expected) < 0.01;
                })) << "typed " << w.Width << " mm, stored " << IniValue(Settings(), "AperRectangle", "Width");
                width = IniValue(Settings(), "AperRectangle", "Width");
                height = IniValue(Settings(), "AperRectangle", "Height");
                if (w.How == Way::ClickSpin)
                    EXPECT_GT(std::atof(height.c_str()), 3000) << "the spin stepped the other box";
                else
                    EXPECT_EQ(height, "3000") << "passed over, the height keeps its exact value";
            } else {
                EXPECT_TRUE(WaitForSetting("Inclusion", "FixedPosX", [&](const std::string& v) { return v == w.X; }))
                    << "typed " << w.X << ", stored " << IniValue(Settings(), "Inclusion", "FixedPosX");
                x = IniValue(Settings(), "Inclusion", "FixedPosX");
            }
        }
    }
    // After Escape the live records are those from before: OK on the
    // untouched tabs stores them as they were.
    for (const bool aperture : {true, false}) {
        const std::string title = aperture ? "Apertures" : "Inclusion Area";
        ASSERT_NE(OpenViewTab(x_, main, aperture), 0u) << title;
        x_.PressKey("Return");
        ASSERT_TRUE(WaitClosed(title));
    }
    // OK stores the records before the dialog closes.
    EXPECT_EQ(IniValue(Settings(), "AperRectangle", "Width"), width) << "Escape restored the width";
    EXPECT_EQ(IniValue(Settings(), "AperRectangle", "Height"), height) << "untouched, exactly as it was";
    EXPECT_EQ(IniValue(Settings(), "Inclusion", "FixedPosX"), x) << "Escape restored the inclusion X";
    Stop(main);
}

// ---------------------------------------------------------------- main window

// Capture > Background Map is disabled in Demo: its Collect Map shortcut does
// nothing, while the window's other shortcuts act.
TEST_F(OperatorProgram, CtrlBDoesNothingWhileItsMenuIsDisabled) {
    const unsigned long main = Start();
    ASSERT_NE(main, 0u);
    x_.PressKey(main, XK_b, {XK_Control_L});
    EXPECT_EQ(x_.WaitForWindow("Collect New Background", 4), 0u) << "Ctrl+B opened the background wizard";
    x_.SaveWindowPicture(main, Output("operator_ctrl_b.png"));
    // The keys reach the window: Ctrl+R opens Calculations.
    const unsigned long calculations = OpenWith(main, XK_r, {XK_Control_L}, "Calculations");
    ASSERT_NE(calculations, 0u);
    Wait(500);
    x_.PressKey("Escape");
    EXPECT_TRUE(WaitClosed("Calculations"));
    EXPECT_TRUE(x_.FindWindows("Collect New Background").empty());
    Stop(main);
}

// Dark pixels (text) in a part of a picture.
long DarkPixels(const XDisplay::Picture& p, const Box& b) {
    long n = 0;
    for (int y = std::max(b.Y, 0); y < std::min(b.Y + b.H, p.Height); ++y)
        for (int x = std::max(b.X, 0); x < std::min(b.X + b.W, p.Width); ++x) {
            const unsigned char* c = &p.Rgb[(size_t(y) * size_t(p.Width) + size_t(x)) * 3];
            n += c[0] < 90 && c[1] < 90 && c[2] < 90;
        }
    return n;
}

// Where the results grid's first value cell and the test information box
// stand in the maximised window: the results pane right of the image pane,
// the information box at its foot above the status bar.
Box ResultsValueCell(const XDisplay::Picture& p) { return {p.Width * 85 / 100, 94, 10, 10}; }
Box InformationBox(const XDisplay::Picture& p) { return {p.Width * 61 / 100, p.Height - 66, p.Width * 38 / 100, 30}; }

// The accented title shows in the information box; Ctrl+C copies the
// results block in the grid and the selected information text in its box,
// as Edit > Copy does; the view's picture goes as exactly one PNG.
TEST_F(OperatorProgram, InformationAndResultsAndPictureGoToTheClipboard) {
    const unsigned long main = Start();
    ASSERT_NE(main, 0u);
    // A few samples: the results grid has values.
    ASSERT_TRUE(TakeSamples(main));
    const XDisplay::Picture before = x_.WindowPicture(main);
    x_.SaveWindowPicture(main, Output("operator_info_before.png"));

    // Ctrl+I: the title "Müller".
    const unsigned long info = OpenWith(main, XK_i, {XK_Control_L}, "Test Information");
    ASSERT_NE(info, 0u);
    Wait(500);
    x_.PressKey(info, XK_m, {XK_Shift_L});
    for (const unsigned long k : std::vector<unsigned long>{XK_udiaeresis, XK_l, XK_l, XK_e, XK_r})
        x_.PressKey(info, k);
    x_.SaveWindowPicture(info, Output("operator_info_dialog.png"));
    x_.PressKey(info, XK_Return);
    ASSERT_TRUE(WaitClosed("Test Information"));
    const Box band = InformationBox(before);
    XDisplay::Picture after;
    EXPECT_TRUE(WaitUntil(kSeconds, [&] {
        after = x_.WindowPicture(main);
        return DarkPixels(after, band) > DarkPixels(before, band) + 80;
    })) << "the box shows its text";
    x_.SaveWindowPicture(main, Output("operator_info_after.png"));

    // The box focused, all its text selected, Ctrl+C.
    ClickAt(main, band.X + 40, band.CentreY());
    x_.PressKey(main, XK_a, {XK_Control_L});
    x_.PressKey(main, XK_c, {XK_Control_L});
    const std::string text = ClipboardTextAfter("");
    EXPECT_EQ(text.rfind("Title:  M\xC3\xBCller\r\n", 0), 0u) << text;
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << "the text, then CR LF";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed at " << i;
        }
    }

    // The results grid: one value cell copies its row padded.
    const Box cell = ResultsValueCell(after);
    ClickAt(main, cell.CentreX(), cell.CentreY());
    x_.PressKey(main, XK_c, {XK_Control_L});
    const std::string row = ClipboardTextAfter(text);
    x_.SaveWindowPicture(main, Output("operator_results_copied.png"));
    ASSERT_GE(row.size(), 48u) << row;
    EXPECT_EQ(row[45], '\t') << row;
    EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 2) << row;
    EXPECT_EQ(row.substr(row.size() - 2), "\r\n");

    // Edit > Copy with the information box focused: its text again.
    ClickAt(main, band.X + 40, band.CentreY());
    x_.PressKey(main, XK_a, {XK_Control_L});
    x_.PressKey(main, XK_e, {XK_Alt_L});
    Wait(400);
    x_.PressKey("c");
    EXPECT_EQ(ClipboardTextAfter(row), text);

    // The image pane: the view's picture, one whole PNG and nothing after.
    ClickAt(main, after.Width / 4, after.Height / 2);
    x_.PressKey(main, XK_c, {XK_Control_L});
    ASSERT_TRUE(program_->WaitForTrace("vView:gnVM_VIEW_COPY: Copying Plot to Clipboard.", 10));
    std::string png;
    ASSERT_TRUE(x_.ClipboardData("image/png", png, 10));
    const std::string path = Output("operator_clipboard.png");
    std::ofstream(path, std::ios::binary) << png;
    const std::string check = Shell("pngcheck '" + path + "'");
    EXPECT_NE(check.find("OK:"), std::string::npos) << check;
    EXPECT_NE(check.find("status=0"), std::string::npos) << check;
    const std::string iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    ASSERT_GE(png.size(), 12u);
    EXPECT_EQ(png.substr(png.size() - 12), iend) << "the data ends with the PNG's end";
    EXPECT_EQ(png.find("IEND"), png.size() - 8) << "one PNG";
    Stop(main);
}

// ---------------------------------------------------------------- report

// The figures of a text, in order, without brackets, commas and marks.
std::vector<std::string> Figures(const std::string& text) {
    std::vector<std::string> figures;
    std::string figure;
    for (const char c : text + " ") {
        if ((c >= '0' && c <= '9') || c == '.' || (c == '-' && figure.empty())) {
            figure += c;
        } else if (!figure.empty()) {
            if (figure != "-" && figure != ".") figures.push_back(figure);
            figure.clear();
        }
    }
    return figures;
}

// A text with each run of blanks made one blank.
std::string Folded(const std::string& text) {
    std::string folded;
    for (const char c : text)
        if (!(c == ' ' && !folded.empty() && folded.back() == ' ')) folded += c;
    return folded;
}

// A row of the results grid as Ctrl+C copies it: its label and its value.
struct GridRow {
    std::string Label, Value;
};

// The rows of the copied results block: the label padded to 45, a tab, the
// pass/fail mark, a tab, the value and the line's end.
std::vector<GridRow> CopiedRows(const std::string& text) {
    std::vector<GridRow> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        const size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
        if (second == std::string::npos) continue;
        std::string label = line.substr(0, tab);
        label.erase(label.find_last_not_of(' ') + 1);
        rows.push_back({label, line.substr(second + 1)});
    }
    return rows;
}

// Compares the calculation table of a saved report with the grid's rows:
// each row's line of the page carries the figures the grid shows, and a
// row without a value carries none.
void ExpectTableAsGrid(const std::string& pdf, const std::vector<GridRow>& grid) {
    std::istringstream in(Shell("pdftotext -layout '" + pdf + "' -"));
    std::vector<std::string> lines;
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Calculations") != std::string::npos) table = true;
        if (table) lines.push_back(line);
    }
    ASSERT_FALSE(lines.empty()) << Shell("pdftotext -layout '" + pdf + "' -");
    for (const GridRow& row : grid) {
        std::string label = row.Label;
        label.erase(0, label.find_first_not_of(' '));
        if (label.empty()) continue;
        SCOPED_TRACE(label);
        // The page folds runs of blanks.
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return Folded(l).find(Folded(label)) != std::string::npos;
        });
        ASSERT_NE(at, lines.end()) << "no line for the row";
        std::string rest = *at;
        {
            // What follows the label on its line.
            std::vector<std::string> words;
            std::istringstream w(label);
            for (std::string word; w >> word;) words.push_back(word);
            size_t pos = 0;
            for (const std::string& word : words) pos = rest.find(word, pos) + word.size();
            rest = rest.substr(pos);
        }
        EXPECT_EQ(Figures(rest), Figures(row.Value)) << "page: \"" << *at << "\" grid: \"" << row.Value << "\"";
    }
}

// The report's table is what the results grid shows for the sample, also
// after a calculation is switched on once the sample is taken and after the
// aperture is changed: the grid computes those again on the sample's image,
// and so does the report, rather than printing what was stored at capture.
TEST_F(OperatorProgram, TheReportPrintsWhatTheGridShows) {
    // Peak (X,Y)R, the first calculation of the Calculations dialog's tree,
    // off at the start.
    WriteSettings("");
    std::ofstream(DataFolder() + "ovtwin.ini", std::ios::binary | std::ios::app) << "[PeakLocation]\r\nCalcOn=off\r\n";
    const std::string prints = root_ + "/prints";
    fs::create_directories(prints);
    const unsigned long main = Start({{"KS_PRINT_FOLDER", prints}});
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(TakeSamples(main));

    // The results grid as the operator copies it: a click on its first
    // value, every row to the last selected, Ctrl+C.
    auto copyGrid = [&](const char* picture) {
        const XDisplay::Picture p = x_.WindowPicture(main);
        const Box cell = ResultsValueCell(p);
        ClickAt(main, cell.CentreX(), cell.CentreY());
        x_.PressKey(main, XK_End, {XK_Control_L, XK_Shift_L});
        Wait(300);
        x_.SaveWindowPicture(main, Output(picture));
        std::string before;
        x_.ClipboardData("UTF8_STRING", before, 1);
        x_.PressKey(main, XK_c, {XK_Control_L});
        return CopiedRows(ClipboardTextAfter(before));
    };
    // Ctrl+P, Report Setup's OK (the report is its first choice), then
    // Print (Alt+P): the job arrives in the print folder.
    int reports = 0;
    auto printReport = [&]() {
        const std::string path = prints + "/job-" + std::to_string(++reports) + ".pdf";
        const unsigned long setup = OpenWith(main, XK_p, {XK_Control_L}, "Report Setup");
        if (!setup) return path;
        Wait(500);
        x_.Focus(setup);
        x_.PressKey("Return");
        const unsigned long report = x_.WaitForWindow("Kestrova Report Generator", 10);
        if (!report) return path;
        Wait(700);
        x_.SaveWindowPicture(report, Output("operator_report_" + std::to_string(reports) + ".png"));
        x_.Focus(report);
        x_.PressKey("p", true);
        for (int i = 0; i < 100 && !(fs::exists(path) && fs::file_size(path) > 0); ++i) Wait(100);
        x_.WaitUntilClosed("Kestrova Report Generator", 10);
        return path;
    };

    // Ctrl+R: the tree starts at Peak (X,Y)R; Tab to its check box, Space
    // ticks it, Return is OK.
    const unsigned long calculations = OpenWith(main, XK_r, {XK_Control_L}, "Calculations");
    ASSERT_NE(calculations, 0u);
    Wait(700);
    x_.PressKey("Tab");
    Wait(200);
    x_.PressKey("space");
    Wait(300);
    x_.SaveWindowPicture(calculations, Output("operator_report_calculation_on.png"));
    x_.PressKey("Return");
    ASSERT_TRUE(WaitClosed("Calculations"));
    // The grid as copied once it shows the calculation switched on.
    std::vector<GridRow> grid;
    for (int i = 0; i < 10 && (grid.empty() || grid[0].Label.rfind("Peak (X,Y)R", 0) != 0); ++i)
        grid = copyGrid("operator_report_grid_calculation_on.png");
    ASSERT_FALSE(grid.empty());
    ASSERT_EQ(grid[0].Label.rfind("Peak (X,Y)R", 0), 0u) << "the calculation switched on: " << grid[0].Label;
    ASSERT_EQ(Figures(grid[0].Value).size(), 3u) << grid[0].Value;
    std::string pdf = printReport();
    ASSERT_TRUE(fs::exists(pdf)) << "no report printed";
    ExpectTableAsGrid(pdf, grid);

    // The aperture narrowed in the View dialog (Alt+A A): the power in it
    // is computed again.
    const unsigned long apertures = OpenViewTab(x_, main, true);
    ASSERT_NE(apertures, 0u);
    const std::vector<Box> boxes = WhiteBoxes(x_.WindowPicture(apertures), 60);
    ASSERT_GE(boxes.size(), 2u);
    // Width and height 0.5 mm each, typed over; Enter on the box is OK.
    for (const Box& b : {boxes[0], boxes[1]}) {
        ClickAt(apertures, b.CentreX(), b.CentreY());
        x_.PressKey(apertures, XK_a, {XK_Control_L});
        x_.TypeText("0.5");
        Wait(200);
    }
    x_.SaveWindowPicture(apertures, Output("operator_report_aperture_typed.png"));
    x_.PressKey("Return");
    ASSERT_TRUE(WaitClosed("Apertures"));
    auto power = [](const std::vector<GridRow>& rows) {
        for (const GridRow& r : rows)
            if (r.Label.find("% Power in Aper.") != std::string::npos) return r.Value;
        return std::string("no row");
    };
    // The grid as copied once the power in the aperture is computed again.
    std::vector<GridRow> narrowed;
    for (int i = 0; i < 10 && (narrowed.empty() || power(narrowed) == power(grid)); ++i)
        narrowed = copyGrid("operator_report_grid_aperture.png");
    ASSERT_NE(power(narrowed), "no row");
    EXPECT_NE(power(narrowed), power(grid)) << "the narrower aperture holds another share of the power";
    pdf = printReport();
    ASSERT_TRUE(fs::exists(pdf)) << "no report printed";
    ExpectTableAsGrid(pdf, narrowed);
    Stop(main);
}

// ---------------------------------------------------------------- test session

// Save As "x.ATS" writes the camera-tagged xVS.ATS; a later Save updates
// that file and writes no untagged one.
TEST_F(OperatorProgram, SaveAfterSaveAsWritesTheTaggedFileOnly) {
    const unsigned long main = Start();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(TakeSamples(main));

    // File > Save Test As: the name typed over the proposal.
    unsigned long saveAs = 0;
    for (int attempt = 0; attempt < 3 && !saveAs; ++attempt) {
        x_.PressKey(main, XK_f, {XK_Alt_L});
        Wait(400);
        x_.PressKey("a");
        saveAs = x_.WaitForWindow("Save Test Session As", 5);
    }
    ASSERT_NE(saveAs, 0u);
    Wait(700);
    x_.PressKey(saveAs, XK_a, {XK_Control_L});
    for (const unsigned long k : std::vector<unsigned long>{XK_x, XK_period})
        x_.PressKey(saveAs, k);
    for (const unsigned long k : std::vector<unsigned long>{XK_a, XK_t, XK_s})
        x_.PressKey(saveAs, k, {XK_Shift_L});
    x_.SaveWindowPicture(saveAs, Output("operator_save_as.png"));
    x_.PressKey(saveAs, XK_Return);
    const std::string tagged = DataFolder() + "image/xVS.ATS", untagged = DataFolder() + "image/x.ATS";
    auto chooseAll = [this](const char* picture) {
        const unsigned long select = x_.WaitForWindow("Image Select", 10);
        if (!select) return false;
        Wait(500);
        x_.PressKey(select, XK_s, {XK_Alt_L});
        Wait(300);
        x_.SaveWindowPicture(select, Output(picture));
        x_.PressKey(select, XK_Return);
        return true;
    };
    ASSERT_TRUE(chooseAll("operator_save_as_select.png"));
    for (int i = 0; i < 200 && !(fs::exists(tagged) && fs::file_size(tagged) > 0); ++i) Wait(100);
    // A session file is put in place whole.
    ASSERT_TRUE(fs::exists(tagged));
    const auto written = fs::last_write_time(tagged);

    // Ctrl+S: no name asked, the same file written again.
    x_.PressKey(main, XK_s, {XK_Control_L});
    ASSERT_TRUE(chooseAll("operator_save_select.png"));
    for (int i = 0; i < 200 && fs::last_write_time(tagged) == written; ++i) Wait(100);
    EXPECT_NE(fs::last_write_time(tagged), written) << "Save did not update " << tagged;
    EXPECT_TRUE(x_.FindWindows("Save Test Session As").empty());
    EXPECT_FALSE(fs::exists(untagged)) << "Save wrote a second, untagged file";
    std::vector<std::string> sessions;
    for (const auto& e : fs::directory_iterator(DataFolder() + "image"))
        if (e.path().extension() == ".ATS") sessions.push_back(e.path().filename().string());
    EXPECT_EQ(sessions, std::vector<std::string>{"xVS.ATS"});
    x_.SaveWindowPicture(main, Output("operator_saved_again.png"));
    Stop(main);
}

}  // namespace
}  // namespace e2e
