/*
 * Keeps the list of samples that can be picked for averaging or saving, and the page of icons that
 * shows part of it. An opener sets the mode through LoadAverage, ShowAverage or ShowSave; Load
 * then builds the entries, lays out the page and sets the texts. Clicks and scrolling change the
 * shared entries, selection count and page start, and the opener reads the result after the dialog
 * hides. The entries last until Unload, so reading must come before it. Entry positions count from
 * 1, while icon numbers count from 0 on the page.
 */
#include "capture/ImageSelection.h"

#include <algorithm>

#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/IniFiles.h"
#include "core/Ports.h"

namespace {

ImageSelection::Shower gShower;

constexpr const char* kFileSection = "File";
constexpr const char* kPngTypeKey = "PNGType";

}  // namespace

void ImageSelection::SetShower(Shower shower) { gShower = std::move(shower); }

ImageSelection& frmImage() {
    static ImageSelection dialog;
    return dialog;
}

void ImageSelection::LoadAverage() {
    mode_ = Averaging;
    defaultSample_ = 0;
    // Load does nothing on a loaded form, so an earlier list must be dropped first to get fresh
    // entries and the averaging texts.
    if (loaded_) Unload();
    Load();
}

void ImageSelection::ShowAverage(int16_t /*modal*/) {
    LoadAverage();
    Show();
}

void ImageSelection::ShowSave(int16_t /*modal*/) {
    mode_ = Selection;
    // A form that is still loaded keeps its old list, picks and texts here; unloading it
    // beforehand gives a fresh one.
    Load();
    Show();
}

void ImageSelection::Show() {
    visible_ = true;
    // The shower must return only once the dialog is done, because the form counts as hidden right
    // after it.
    if (gShower) gShower(*this);
    visible_ = false;
}

bool ImageSelection::Selected(int16_t i) const {
    return i >= 1 && i <= ListCount() && entries_[size_t(i - 1)].Selected;
}

int16_t ImageSelection::Value(int16_t i) const {
    return i >= 1 && i <= ListCount() ? entries_[size_t(i - 1)].Sample : int16_t(-1);
}

void ImageSelection::SelectAll(bool select) {
    for (Entry& e : entries_) e.Selected = select;
    selectCount_ = select ? ListCount() : int16_t(0);
}

void ImageSelection::Load() {
    if (loaded_) return;
    loaded_ = true;
    warningShown_ = false;
    warningText_.clear();
    scrollEnabled_ = false;
    lastClicked_ = 0;
    // A stored type other than 16 (new installations store none) is the
    // 8-bit choice; nothing is written back until the operator confirms.
    const int16_t pngType = IniFiles::ReadInteger(kFileSection, kPngTypeKey, 0, Brixel::gsMainIniPath, 0, 0);
    pngChoice_ = pngType == 16 ? kPng16Bit : kPng8Bit;
    // The list comes first: the layout, the warning and the paging below all work from its length.
    BuildList();
    LayOut();
    if (mode_ == Averaging) {
        caption_ = "Image Averaging";
        instructions_ =
            "Select the images to average by clicking the Sample number icons. Use the Select All button to "
            "average all available images.";
        helpContext_ = 373;
        ShowWarning();
    } else {
        caption_ = "Image Select";
        instructions_ =
            "Select the images to save by clicking the Sample number icons. Use the Select All button to save "
            "all available images.";
        helpContext_ = 370;
    }
    if (ListCount() > kIcons) {
        // Opens on the page holding the default sample. With 30 entries and the default at
        // position 14, (13 / 12) * 12 + 1 gives 13, and the row is (13 + 3) / 4 = 4. With no
        // default, position 0 also gives 1.
        firstShown_ = int16_t(((defaultPosition_ - 1) / kIcons) * kIcons + 1);
        const int16_t row = int16_t((firstShown_ + 3) / kIconsPerRow);
        scrollValue_ = row > 2 ? std::min(row, scrollMax_) : ScrollMin();
        scrollEnabled_ = true;
    }
}

void ImageSelection::Unload() {
    loaded_ = false;
    visible_ = false;
    entries_.clear();
    selectCount_ = 0;
    shownCount_ = 0;
    firstShown_ = 1;
    lastClicked_ = 0;
    scrollEnabled_ = false;
    scrollValue_ = 1;
    pngFrameVisible_ = true;
}

void ImageSelection::BuildList() {
    entries_.clear();
    selectCount_ = 0;
    defaultPosition_ = 0;
    // Only the samples the buffer counts can be shown again.
    const int16_t count = std::min(Sample::GetSampleCount(), Sample::kTableSize);
    for (int16_t n = 1; n <= count && ListCount() < kMaxEntries; ++n) {
        const int32_t id = Sample::gSamples[n].ImageId;
        // Skipped samples make positions and sample numbers differ: if sample 3 has no image,
        // entry 3 holds sample 4.
        if (!Sample::ImageExists(id)) continue;
        Entry e{id, n, false};
        entries_.push_back(e);
        if (n == defaultSample_) {
            entries_.back().Selected = true;
            ++selectCount_;
            defaultPosition_ = ListCount();
        }
    }
}

void ImageSelection::LayOut() {
    shownCount_ = std::min<int16_t>(ListCount(), kIcons);
    firstShown_ = 1;
    // The highest top row that still fills three rows: 30 entries take 33 / 4 = 8 rows, so the
    // limit is 6. It never falls below ScrollMin, which the clamp in ScrollChange relies on.
    scrollMax_ = std::max<int16_t>(int16_t((ListCount() + 3) / kIconsPerRow - 2), ScrollMin());
    scrollValue_ = ScrollMin();
}

void ImageSelection::ShowWarning() {
    const int16_t capacity = std::min(Sample::ComputeDiskBufferLimit(), Sample::GetBufferSize());
    warningShown_ = ListCount() >= capacity;
    if (!warningShown_) {
        warningText_.clear();
        return;
    }
    warningText_ = "WARNING: Since the buffer is full and can only contain " + std::to_string(capacity) +
                   " images, the averaged image will replace image #" + std::to_string(Sample::GetWriteSlot()) +
                   ". Image #" + std::to_string(Sample::FindOldestUnsavedImage()) + " will be discarded.";
}

bool ImageSelection::IconVisible(int16_t k) const {
    return k >= 0 && k < shownCount_ && firstShown_ + k <= ListCount();
}

std::string ImageSelection::IconLabel(int16_t k) const {
    return IconVisible(k) ? std::to_string(Value(int16_t(firstShown_ + k))) : std::string();
}

bool ImageSelection::IconSelected(int16_t k) const { return IconVisible(k) && Selected(int16_t(firstShown_ + k)); }

void ImageSelection::ScrollChange(int16_t value) {
    if (!scrollEnabled_) return;
    scrollValue_ = std::clamp(value, ScrollMin(), scrollMax_);
    // Turns a row into its first entry: row 1 starts at 1, row 4 at 13.
    firstShown_ = int16_t(scrollValue_ * kIconsPerRow - 3);
}

void ImageSelection::Toggle(int16_t first, int16_t last) {
    // The range is cut to the list, and one whose first exceeds its last changes nothing.
    for (int16_t i = std::max<int16_t>(first, 1); i <= last && i <= ListCount(); ++i) {
        Entry& e = entries_[size_t(i - 1)];
        e.Selected = !e.Selected;
        selectCount_ = int16_t(selectCount_ + (e.Selected ? 1 : -1));
    }
}

void ImageSelection::ClickIcon(int16_t k, bool shift) {
    if (!IconVisible(k)) return;
    const int16_t clicked = int16_t(firstShown_ + k);
    // A Shift-click leaves out the icon clicked before, which already had its toggle. After 3, a
    // Shift-click on 6 flips 4 to 6; one on 2 then flips 2 to 5. With no earlier click the range
    // starts at entry 1.
    if (!shift)
        Toggle(clicked, clicked);
    else if (clicked > lastClicked_)
        Toggle(int16_t(lastClicked_ + 1), clicked);
    else
        Toggle(clicked, int16_t(lastClicked_ - 1));
    lastClicked_ = clicked;
}

void ImageSelection::Click(int16_t button) {
    switch (button) {
        case Ok: {
            const int16_t type = pngChoice_ == kPng8Bit ? 8 : 16;
            IniFiles::WriteInteger(kFileSection, kPngTypeKey, type, Brixel::gsMainIniPath);
            visible_ = false;
            break;
        }
        case Cancel:
            // Clearing the picks is how the opener learns of the cancel: SelectCount is then 0.
            SelectAll(false);
            visible_ = false;
            break;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); break;
        case SelectAllButton: SelectAll(true); break;
        case ClearAllButton: SelectAll(false); break;
        default: break;
    }
}
