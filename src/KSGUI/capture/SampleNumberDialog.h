// The Sample Number dialog (frmSampleNumber): picks a stored sample by its
// number. Every change of the number shows that sample at once (its results
// and view); Cancel shows the sample that was current at the opening again.
#pragma once

#include <cstdint>
#include <string>

class SampleNumberDialog {
public:
    enum Button : int16_t { OK = 0, Cancel = 1, Help = 2 };
    // Keys of the scroll bar's key handler.
    enum Key : int16_t { PageUp, PageDown, Up, Down, Home, End };
    static constexpr const char* kHelpTopic = "Sample_Number_Command.htm";
    static constexpr int kHelpContext = 323;
    static constexpr size_t kMaxLength = 3;

    void Load();

    // ---- what the form shows ----
    const std::string& Directions() const { return directions_; }
    bool Enabled() const { return enabled_; }
    const std::string& Text() const { return text_; }
    int16_t ScrollMin() const { return min_; }
    int16_t ScrollMax() const { return max_; }
    int16_t ScrollValue() const { return value_; }
    int16_t SmallChange() const { return 1; }
    int16_t LargeChange() const { return 5; }
    std::string MinLabel() const { return enabled_ ? std::to_string(min_) : std::string(); }
    std::string MaxLabel() const { return enabled_ ? std::to_string(max_) : std::string(); }
    int16_t Selected() const { return selected_; }
    int HelpContext() const { return kHelpContext; }
    bool Closed() const { return closed_; }
    bool TextHasFocus() const { return textHasFocus_; }

    // ---- events ----
    // The scroll bar's Change (shows the sample) and Scroll while dragging.
    void ScrollChange(int16_t value);
    void ScrollDrag(int16_t value);
    // A key on the scroll bar; true when it changed the number (swallowed).
    bool ScrollKey(Key key);
    // The up-down control's Change, and its up or down click.
    void SpinChange(int16_t value);
    void SpinClick(int16_t value);
    void FocusText() { textHasFocus_ = true; }
    void KeyPress(int16_t& key);
    void LeaveText(const std::string& text);
    void Click(int16_t button, const std::string& text);

private:
    void Synchronise();
    void SetImageID();

    std::string directions_;
    std::string text_;
    bool enabled_ = false;
    int16_t min_ = 0;
    int16_t max_ = 0;
    int16_t value_ = 0;
    int16_t selected_ = 0;
    int16_t opening_ = 0;
    bool textHasFocus_ = false;
    bool closed_ = false;
};
