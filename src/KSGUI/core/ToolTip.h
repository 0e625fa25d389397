// The self-closing tool tip that confirms a short action (a copy to the
// clipboard, say): the caller sets gsToolTipText and shows it modeless; it
// closes itself at the first tick of its timer.
#pragma once

#include <string>

extern std::string gsToolTipText;

class ToolTip {
public:
    static constexpr int kIntervalMs = 2000;
    static constexpr int kMargin = 4;  // window = label size + 4 pixels

    // Lets the results grid redraw and takes the text.
    void Load();
    // The timer's tick: the tool tip closes.
    void Tick() { closed_ = true; }

    const std::string& Text() const { return text_; }
    bool Closed() const { return closed_; }

private:
    std::string text_;
    bool closed_ = false;
};
