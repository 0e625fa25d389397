/*
 * Keeps the number shown by the scroll bar, the up-down control and the text box in step with the
 * current sample of the ring. Load reads the range; each event puts its raw number into selected_,
 * and Synchronise clamps it, refreshes the shown value and text and passes it to
 * Sample::SetCurrentSample. SetImageID has to come after Synchronise, since it shows whatever
 * selected_ holds. With no samples the controls are disabled and their events change nothing.
 */
#include "capture/SampleNumberDialog.h"

#include <algorithm>
#include <cmath>

#include "capture/Sample.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "core/Units.h"

void SampleNumberDialog::Load() {
    selected_ = opening_ = Sample::GetCurrentSample();
    max_ = Sample::GetSampleCount();
    if (max_ <= 0) {
        value_ = min_ = 0;
        directions_ = "Sorry, No samples are available.";
        enabled_ = false;
        text_ = "None";
        return;
    }
    min_ = 1;
    value_ = std::clamp(selected_, min_, max_);
    directions_ = "Select the desired sample number for zerudeg:";
    enabled_ = true;
    Synchronise();
}

void SampleNumberDialog::Synchronise() {
    selected_ = std::clamp(selected_, min_, max_);
    value_ = selected_;
    text_ = std::to_string(selected_);
    selected_ = Sample::SetCurrentSample(selected_);
}

void SampleNumberDialog::SetImageID() {
    // The same sample shows the same figures whether it was stepped to or
    // picked here: the crosshair and aperture follow its tracked results.
    Sample::ShowSampleWithResults(selected_);
}

void SampleNumberDialog::ScrollChange(int16_t value) {
    if (!enabled_) return;
    selected_ = value;
    Synchronise();
    SetImageID();
}

// Dragging moves the current sample along but redraws nothing; ScrollChange does that.
void SampleNumberDialog::ScrollDrag(int16_t value) {
    if (!enabled_) return;
    selected_ = value;
    Synchronise();
}

bool SampleNumberDialog::ScrollKey(Key key) {
    if (!enabled_) return false;
    int32_t n = selected_;
    switch (key) {
        case PageUp: n += LargeChange(); break;
        case PageDown: n -= LargeChange(); break;
        case Up: n += SmallChange(); break;
        case Down: n -= SmallChange(); break;
        case Home: n = max_; break;
        case End: n = min_; break;
    }
    const bool changed = n != selected_;
    selected_ = int16_t(std::clamp<int32_t>(n, min_, max_));
    // Comparing the clamped values spares a redraw at the ends: at 20 of 20, PageUp asks for 25,
    // is held at 20 and leaves the view alone.
    const int16_t before = value_;
    Synchronise();
    // The scroll bar's own change shows the sample.
    if (value_ != before) SetImageID();
    return changed;
}

void SampleNumberDialog::SpinChange(int16_t value) {
    if (!enabled_) return;
    selected_ = value;
    Synchronise();
}

void SampleNumberDialog::SpinClick(int16_t value) {
    SpinChange(value);
    if (enabled_) SetImageID();
}

void SampleNumberDialog::KeyPress(int16_t& key) { Units::FilterIntegerKey(key); }

void SampleNumberDialog::LeaveText(const std::string& text) {
    textHasFocus_ = false;
    if (!enabled_) return;
    // Held within 0 to 1000 so that the int16_t conversion cannot overflow; Synchronise then
    // narrows it to the real range, so 0 becomes 1.
    const double typed = std::clamp(Globals::Val(text), 0.0, 1000.0);
    selected_ = int16_t(std::nearbyint(typed));
    Synchronise();
    SetImageID();
}

// A number still being typed is applied before the button acts, so OK keeps it and Cancel
// overrides it.
void SampleNumberDialog::Click(int16_t button, const std::string& text) {
    if (textHasFocus_) LeaveText(text);
    switch (button) {
        case OK: closed_ = true; break;
        case Cancel:
            selected_ = Sample::SetCurrentSample(opening_);
            if (enabled_) SetImageID();
            closed_ = true;
            break;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); break;
        default: break;
    }
}
