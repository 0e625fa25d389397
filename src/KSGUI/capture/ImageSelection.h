// The image selection dialog (frmImage): every stored sample that still has
// its image is a numbered icon, twelve to a page, four to a row; a click
// toggles one, a Shift-click a range. The dialog only collects the choice;
// its opener reads it through the public methods once the dialog has hidden
// itself, and unloads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ImageSelection {
public:
    enum Button : int16_t { Ok = 0, Cancel = 1, Help = 2, SelectAllButton = 3, ClearAllButton = 4 };
    enum Mode : int16_t { Averaging = 1, Selection = 2 };
    static constexpr int16_t kIcons = 12;
    static constexpr int16_t kIconsPerRow = 4;
    static constexpr int16_t kMaxEntries = 1024;
    static constexpr const char* kHelpTopic = "Average_Images_Command.htm";
    static constexpr int16_t kPngNone = -1, kPng8Bit = 0, kPng16Bit = 1;

    // ---- public methods of the dialog ----
    // Mode 1, no default sample; shows the dialog. The program shows it
    // modally only (modal 1), so the flag changes nothing.
    void ShowAverage(int16_t modal);
    // Mode 1, no default sample, loaded but not shown (for a choice made
    // through the public methods alone).
    void LoadAverage();
    // Mode 2 with the default sample set before; shows the dialog (modally,
    // as ShowAverage).
    void ShowSave(int16_t modal);
    void DefaultSelect(int16_t sample) { defaultSample_ = sample; }
    int16_t ListCount() const { return int16_t(entries_.size()); }
    int16_t SelectCount() const { return selectCount_; }
    // The entry's selected flag (1-based); false beyond the list.
    bool Selected(int16_t i) const;
    // The entry's sample number; -1 beyond the list.
    int16_t Value(int16_t i) const;
    // true selects every entry, false clears every entry; icons not redrawn.
    void SelectAll(bool select);

    // Loads the form (as its first use does); a loaded form stays as it is.
    void Load();
    void Unload();
    bool Loaded() const { return loaded_; }
    bool Visible() const { return visible_; }

    // ---- what the form shows ----
    const std::string& Caption() const { return caption_; }
    const std::string& Instructions() const { return instructions_; }
    int HelpContext() const { return helpContext_; }
    int16_t ShownCount() const { return shownCount_; }
    int16_t FirstShown() const { return firstShown_; }
    // Icon k (0-based on the page): shown, its label and whether it is lit.
    bool IconVisible(int16_t k) const;
    std::string IconLabel(int16_t k) const;
    bool IconSelected(int16_t k) const;
    bool ScrollEnabled() const { return scrollEnabled_; }
    int16_t ScrollMin() const { return 1; }
    int16_t ScrollMax() const { return scrollMax_; }
    int16_t ScrollValue() const { return scrollValue_; }
    int16_t SmallChange() const { return 1; }
    int16_t LargeChange() const { return 3; }
    std::string CountText() const { return "Images selected: " + std::to_string(selectCount_); }
    bool OkEnabled() const { return selectCount_ > 0; }
    int16_t PngChoice() const { return pngChoice_; }
    bool PngFrameVisible() const { return pngFrameVisible_; }
    void SetPngFrameVisible(bool visible) { pngFrameVisible_ = visible; }
    bool WarningShown() const { return warningShown_; }
    const std::string& WarningText() const { return warningText_; }

    // ---- events ----
    void ScrollChange(int16_t value);
    // Icon k clicked; shift: Shift was held at the click.
    void ClickIcon(int16_t k, bool shift);
    void PngClick(int16_t choice) { pngChoice_ = choice; }
    void Click(int16_t button);

    // How the program shows the dialog and waits until it hides; without
    // one (headless) the dialog hides at once with what was chosen.
    using Shower = std::function<void(ImageSelection&)>;
    static void SetShower(Shower shower);

private:
    struct Entry {
        int32_t ImageId = 0;
        int16_t Sample = 0;
        bool Selected = false;
    };
    void BuildList();
    void LayOut();
    void ShowWarning();
    void Toggle(int16_t first, int16_t last);
    void Show();

    std::vector<Entry> entries_;
    int16_t selectCount_ = 0;
    int16_t shownCount_ = 0;
    int16_t firstShown_ = 1;
    int16_t lastClicked_ = 0;
    int16_t mode_ = Averaging;
    int16_t defaultSample_ = 0;
    int16_t defaultPosition_ = 0;
    bool loaded_ = false;
    bool visible_ = false;
    std::string caption_;
    std::string instructions_;
    int helpContext_ = 0;
    bool scrollEnabled_ = false;
    int16_t scrollMax_ = 1;
    int16_t scrollValue_ = 1;
    int16_t pngChoice_ = kPngNone;
    bool pngFrameVisible_ = true;
    bool warningShown_ = false;
    std::string warningText_;
};

// The program's one image selection dialog.
ImageSelection& frmImage();
