// The Test Information dialog (frmTestInfo): the five optional texts that
// describe a test. OK stores them (and forgets the version an opened session
// brought), Cancel keeps everything, Help (also the Escape key) opens the
// help topic and leaves the dialog open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class TestInfoDialog {
public:
    enum Button : int16_t { Ok = 0, Cancel = 1, Help = 2 };
    enum Box : int { Title = 0, Serial = 1, Operator = 2, Comments = 3, WorkStation = 4 };
    static constexpr int kBoxes = 5;
    static constexpr const char* kCaption = "Test Information";
    static constexpr const char* kDirections =
        "This information is optional, but if entered, will be displayed below the calculation results, and will be "
        "stored when data is saved using the Save Test or Save Test As commands.";
    static constexpr std::array<const char*, kBoxes> kLabels = {"Title", "Serial #", "Operator", "Comments",
                                                                "WorkStation"};
    static constexpr std::array<size_t, kBoxes> kLimits = {50, 50, 50, 256, 50};
    static constexpr const char* kHelpTopic = "Test_Information.htm";
    static constexpr int kHelpContext = 372;

    // The boxes take the test information.
    void Load();
    // Texts are Windows-1252; the Comments box's lines end in CR LF. A text
    // longer than its box's limit is cut.
    const std::string& Text(int box) const { return texts_[size_t(box)]; }
    void SetText(int box, const std::string& text);
    void Click(int16_t button);
    bool Closed() const { return closed_; }

private:
    std::array<std::string, kBoxes> texts_;
    bool closed_ = false;
};
