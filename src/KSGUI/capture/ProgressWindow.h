// The progress window (frmProgress): a small modeless window with one bar
// that long operations show while they run. The operation shows it with a
// caption, updates it and unloads it; the wx form mirrors this presenter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ProgressWindow {
public:
    // Stores the caption and shows the window (not modal) with the bar at 0.
    void ShowBar(const std::string& caption);
    // A value above 100 becomes 100, in the caller's variable as well.
    void Update(int16_t& percent);
    void Unload();

    bool Shown() const { return shown_; }
    const std::string& Caption() const { return caption_; }
    int16_t Minimum() const { return 0; }
    int16_t Maximum() const { return 100; }
    int16_t Value() const { return value_; }

    // What the window shows is told to one view (the wx form); null: none.
    enum class Change { Shown, Value, Unloaded };
    using View = std::function<void(Change)>;
    void SetView(View view) { view_ = std::move(view); }

private:
    void Tell(Change change) {
        if (view_) view_(change);
    }
    std::string caption_;
    int16_t value_ = 0;
    bool shown_ = false;
    View view_;
};

// The program's one progress window.
ProgressWindow& frmProgress();
