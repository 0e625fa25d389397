// Test doubles of the ports and links: a message box that nobody announced
// fails the test, and every box, help topic, beep and trace line is kept.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/CoreLinks.h"
#include "core/Trace.h"
#include "core/Ports.h"

namespace testing_support {

// Each double registers itself as the program's port, link set or trace sink when it is built and
// deregisters in its destructor, so a test only has to own the objects. Core code then calls them
// through those globals: boxes are checked against a queue filled beforehand, getters answer from
// public fields, and display calls are logged by name in order. A box must be announced before the
// code that shows it runs. Announcements still queued when the test ends count as failures.
struct ShownBox {
    std::string Text;
    int Style = 0;
    std::string Title;
};

class ScriptedUi : public Ports::UiPort {
public:
    ScriptedUi() { Ports::SetUi(this); }
    ~ScriptedUi() override {
        // Deregisters first, then reports each announced box that never came; this is how a test
        // proves that a message did appear.
        Ports::SetUi(nullptr);
        for (const auto& e : expected_) ADD_FAILURE() << "message box never shown: \"" << e.Text << "\"";
    }

    // Announces the next box (text and title must match) and its answer.
    void ExpectBox(const std::string& text, const std::string& title, int answer = Ports::vbOK) {
        // The queue reuses ShownBox, with the answer held in Style; the real style is not compared
        // here, and tests read it from Shown.
        expected_.push_back({text, answer, title});
    }

    int MsgBox(const std::string& text, int style, const std::string& title, const std::string&) override {
        // Recorded before the check, so that an unexpected box is kept as well.
        Shown.push_back({text, style, title});
        if (expected_.empty()) {
            ADD_FAILURE() << "unexpected message box: \"" << text << "\" titled \"" << title << "\"";
            // Answers OK so that the code under test runs on after the failure is noted.
            return Ports::vbOK;
        }
        // A copy, because pop_front destroys the element a reference would point to.
        const ShownBox e = expected_.front();
        expected_.pop_front();
        EXPECT_EQ(text, e.Text);
        EXPECT_EQ(title, e.Title);
        // Runs after the entry is popped, so AllShown() already counts this box, and before the
        // caller gets its answer.
        if (OnBox) OnBox();
        return e.Style;  // the scripted answer
    }
    std::string FileDialog(const Ports::FileDialogRequest&) override {
        ADD_FAILURE() << "unexpected file dialog";
        return {};
    }
    void ShowHelp(const std::string& topic) override { HelpTopics.push_back(topic); }
    void Beep() override { ++Beeps; }
    void SetBusyCursor(bool busy) override { BusyCalls.push_back(busy); }
    bool SetClipboardText(const std::string&) override { return false; }

    bool AllShown() const { return expected_.empty(); }

    std::vector<ShownBox> Shown;
    std::vector<std::string> HelpTopics;
    std::vector<bool> BusyCalls;
    int Beeps = 0;
    // Lets a test look at the state while a box is up; clear it once the objects it captured are
    // gone.
    std::function<void()> OnBox;

private:
    std::deque<ShownBox> expected_;
};

// Collects trace lines while it lives.
class TraceLog {
public:
    TraceLog() {
        // The sink captures this, so the destructor has to remove it; each line is copied because
        // a string_view does not own its text.
        View::SetTraceSink([this](std::string_view line) { Lines.emplace_back(line); });
    }
    ~TraceLog() { View::SetTraceSink(nullptr); }
    std::vector<std::string> Lines;
};

// Links that answer from plain fields and record the calls of the displays.
class RecordingLinks : public Links::CoreLinks {
public:
    RecordingLinks() { Links::SetCore(this); }
    ~RecordingLinks() override { Links::SetCore(nullptr); }

    std::string MainIniPath() override { return MainIni; }
    std::string EnvIniPath() override { return EnvIni; }
    bool DebugMode() override { return Debug; }
    float ScaleFactor() override { return Scale; }
    float FocalLength() override { return Focal; }
    // Setters both store and log: a test can check the resulting value and its place in the order
    // of calls.
    void SetScaleFactor(float v) override { Scale = v; Calls.push_back("SetScaleFactor"); }
    void SetFocalLength(float v) override { Focal = v; Calls.push_back("SetFocalLength"); }
    // Set HasImage to false to play a program without a current image; the pointer is to the
    // member, so writes through it show up in Image.
    ImageRecord* CurrentImage() override { return HasImage ? &Image : nullptr; }
    const RefPointSpec* ReferencePoint() override { return &RefPoint; }
    void SetPasswordMenuChecked(bool on) override { MenuChecked = on; Calls.push_back(on ? "MenuCheck on" : "MenuCheck off"); }
    void RedrawResultsGrid() override { Calls.push_back("RedrawResultsGrid"); }
    void ApplyCalcCatalogue() override { Calls.push_back("ApplyCalcCatalogue"); }
    void BuildResultRows() override { Calls.push_back("BuildResultRows"); }
    void FillRowLabels() override { Calls.push_back("FillRowLabels"); }
    int16_t GetSampleCount() override { return Samples; }
    void ShowSampleResults() override { Calls.push_back("ShowSampleResults"); }
    bool StatsOn() override { return Stats; }
    void ShowStatistics() override { Calls.push_back("ShowStatistics"); }
    void SetStatusPanel(int16_t message, bool value) override {
        Calls.push_back("SetStatusPanel " + std::to_string(message) + (value ? " True" : " False"));
    }
    void SelectPolarPlotRows() override { Calls.push_back("SelectPolarPlotRows"); }
    void FillPolarPlotCaptions() override { Calls.push_back("FillPolarPlotCaptions"); }
    void UpdatePolarStatistics() override { Calls.push_back("UpdatePolarStatistics"); }
    Links::AnalogSettings GetAnalogSettings() override {
        // The one getter that is logged.
        Calls.push_back("GetAnalogSettings");
        return Analog;
    }

    std::string MainIni;
    std::string EnvIni;
    bool Debug = false;
    float Scale = 0.0f;
    float Focal = 0.0f;
    bool HasImage = true;
    ImageRecord Image{};
    RefPointSpec RefPoint{};
    bool MenuChecked = false;
    int16_t Samples = 0;
    bool Stats = false;
    Links::AnalogSettings Analog;
    std::vector<std::string> Calls;
};

}  // namespace testing_support
