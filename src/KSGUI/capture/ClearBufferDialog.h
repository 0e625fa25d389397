// The Clear Buffer dialog (frmClearBuffer): empties the sample buffer or
// drops one kind of samples from it. A dropped sample keeps its record and
// image but loses its image flag, so navigation, statistics and exports no
// longer see it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ClearBufferDialog {
public:
    enum Button : int16_t { OK = 0, Cancel = 1, Help = 2 };
    enum Option : int16_t { ClearAll = 0, DeleteSaved = 1, KeepSaved = 2, KeepWithImages = 3 };
    static constexpr const char* kHelpTopic = "Clear_Buffer_Command.htm";
    static constexpr int kHelpContext = 311;
    static constexpr const char* kOptionCaptions[4] = {"Clear &All Samples", "&Delete Samples Marked \"Saved\"",
                                                       "&Keep Samples Marked \"Saved \"",
                                                       "Keep Samples that have &Images"};

    // What Clear All also empties that belongs to the main window (the test
    // information and the window's layout); the main window hands it in.
    explicit ClearBufferDialog(std::function<void()> afterClearAll = {}) : afterClearAll_(std::move(afterClearAll)) {}

    void Load();

    const std::string& Directions() const { return directions_; }
    int16_t Chosen() const { return chosen_; }
    int HelpContext() const { return kHelpContext; }
    bool Closed() const { return closed_; }

    void OptionClick(int16_t option) { chosen_ = option; }
    void Click(int16_t button);

private:
    void Ok();

    std::function<void()> afterClearAll_;
    std::string directions_;
    int16_t chosen_ = ClearAll;
    bool closed_ = false;
};
