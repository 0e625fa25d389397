// The value-entry dialog of the front-end optics: the scale factor (item 0)
// or the focal length (item 1) of the current camera. OK stores the value in
// the camera description and the image record and recomputes everything
// that depends on the unit factors.
#pragma once

#include <cstdint>
#include <string>

#include "core/ValueEntry.h"

// Which value the dialog edits: 0 scale factor, 1 focal length; set by the
// Setup menu before the dialog opens.
extern int16_t gnFrontEndItem;

class FrontEndDialog {
public:
    enum Button : int16_t { OK = 0, Cancel = 1, Help = 2 };
    enum Item : int16_t { ScaleFactorItem = 0, FocalLengthItem = 1 };

    static constexpr size_t kMaxLength = 10;
    static constexpr const char* kHelpTopic = "Setup_Command.htm";

    // One item's label, help context, directions and value with its unit and
    // range, from the camera's current scale factor and focal length. The
    // remote commands for these values use the same items.
    struct ItemSpec {
        std::string Label;
        int HelpContext = 0;
        std::string Directions;
        ValueEntry Entry;
    };
    static ItemSpec MakeItem(int16_t item, float scaleFactor, float focalLength);

    explicit FrontEndDialog(int16_t item = gnFrontEndItem);

    void Load();
    // The value box got the focus (the form selects its text).
    void FocusValue();
    // A key typed into the value box; 0 when dropped.
    void KeyPress(int16_t& key);
    // The value box lost the focus with this text.
    void LeaveValue(const std::string& text);
    // A command button; text is what the value box holds at the moment.
    void Click(int16_t button, const std::string& text);

    int16_t ItemNumber() const { return item_; }
    const std::string& Caption() const { return spec_.Label; }
    const std::string& Label() const { return spec_.Label; }
    std::string UnitsLabel() const { return spec_.Entry.UnitName(); }  // Windows-1252
    const std::string& Directions() const { return spec_.Directions; }
    int HelpContext() const { return spec_.HelpContext; }
    const std::string& ValueText() const { return spec_.Entry.Text(); }
    const ValueEntry& Entry() const { return spec_.Entry; }
    bool ValueHasFocus() const { return valueHasFocus_; }
    bool Closed() const { return closed_; }

private:
    void Ok();

    int16_t item_;
    ItemSpec spec_;
    bool valueHasFocus_ = false;
    bool closed_ = false;
};
