// Scripted ports for tests of the program's logic: a message box that the
// test did not expect fails it; every box, help topic and beep is recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/Ports.h"

namespace test {

struct ShownBox {
    std::string Text;
    int Style = 0;
    std::string Title;
    std::string Help;
};

class ScriptedUi : public Ports::UiPort {
public:
    ScriptedUi() { Ports::SetUi(this); }
    ~ScriptedUi() override {
        Ports::SetUi(nullptr);
        for (const auto& e : expected_) ADD_FAILURE() << "expected message box not shown: " << e.TextPart;
    }

    // The next box must contain textPart; it is answered with answer.
    void Expect(const std::string& textPart, int answer = Ports::vbOK) { expected_.push_back({textPart, answer}); }
    // Boxes containing textPart are answered with answer whenever they come.
    void Allow(const std::string& textPart, int answer = Ports::vbOK) { allowed_.push_back({textPart, answer}); }

    int MsgBox(const std::string& text, int style, const std::string& title, const std::string& help) override {
        Boxes.push_back({text, style, title, help});
        if (!expected_.empty() && text.find(expected_.front().TextPart) != std::string::npos) {
            int answer = expected_.front().Answer;
            expected_.pop_front();
            return answer;
        }
        for (const auto& a : allowed_)
            if (text.find(a.TextPart) != std::string::npos) return a.Answer;
        ADD_FAILURE() << "unexpected message box [" << title << "]: " << text;
        return Ports::vbCancel;
    }
    // A file dialog takes the next of FileAnswers ("" cancels); without one
    // it was not expected.
    std::string FileDialog(const Ports::FileDialogRequest& request) override {
        FileRequests.push_back(request);
        if (FileAnswers.empty()) {
            ADD_FAILURE() << "unexpected file dialog";
            return {};
        }
        std::string answer = FileAnswers.front();
        FileAnswers.pop_front();
        return answer;
    }
    void ShowHelp(const std::string& topic) override { HelpTopics.push_back(topic); }
    void Beep() override { ++Beeps; }
    void SetBusyCursor(bool busy) override { Busy = busy; }
    bool SetClipboardText(const std::string& text) override {
        Clipboard = text;
        return true;
    }
    void CloseHelp() override { ++HelpClosed; }

    std::deque<std::string> FileAnswers;
    std::vector<Ports::FileDialogRequest> FileRequests;
    std::vector<ShownBox> Boxes;
    std::vector<std::string> HelpTopics;
    int Beeps = 0;
    int HelpClosed = 0;
    bool Busy = false;
    std::string Clipboard;

private:
    struct Entry {
        std::string TextPart;
        int Answer;
    };
    std::deque<Entry> expected_;
    std::vector<Entry> allowed_;
};

// Keys held at start and the screen, as a test sets them.
class ScriptedSystem : public Ports::SystemPort {
public:
    ScriptedSystem() { Ports::SetSystem(this); }
    ~ScriptedSystem() override { Ports::SetSystem(nullptr); }
    bool IsShiftDown() override { return Shift; }
    bool IsCtrlDown() override { return Ctrl; }
    int OsMajorVersion() override { return OsMajor; }
    int OsMinorVersion() override { return OsMinor; }
    int TwipsPerPixelX() override { return 15; }
    int TwipsPerPixelY() override { return 15; }
    int ScreenWidth() override { return 1280 * 15; }
    int ScreenHeight() override { return 1024 * 15; }

    bool Shift = false;
    bool Ctrl = false;
    int OsMajor = 6;
    int OsMinor = 1;
};

}  // namespace test
