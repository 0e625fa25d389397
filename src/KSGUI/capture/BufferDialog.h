// The Capture Buffer dialog (frmBuffer): the sample buffer's size, whether
// capture wraps over old samples, when the calculations run and the folder
// of the spill file. Each control applies its value at once; OK empties the
// buffer when anything changed, Cancel puts back what changed and keeps the
// samples.
#pragma once

#include <cstdint>
#include <string>

class BufferDialog {
public:
    enum Button : int16_t { OK = 0, Cancel = 1, Help = 2 };
    static constexpr const char* kHelpTopic = "Buffer_Command.htm";
    static constexpr int kHelpContext = 331;
    static constexpr size_t kSizeMaxLength = 4;
    static constexpr const char* kCalcItems[2] = {"After Capturing EACH Sample", "After Capturing ALL Samples"};
    static constexpr const char* kNotFixedText = "Please select a Hard drive or a RAM drive.";
    static constexpr const char* kNotFixedTitle = "Not a Fixed Disk";
    static constexpr const char* kNoRoomText = "This drive does not have enough free space to hold an image buffer.";
    static constexpr const char* kNoRoomTitle = "No enough free space";

    void Load();

    // ---- what the form shows ----
    const std::string& SizeText() const { return sizeText_; }
    int16_t ScrollMin() const { return 1; }
    int16_t ScrollMax() const { return scrollMax_; }
    int16_t ScrollValue() const { return scrollValue_; }
    int16_t SmallChange() const { return 1; }
    int16_t LargeChange() const { return scrollMax_ <= 10 ? 1 : 5; }
    std::string MinLabel() const { return std::to_string(ScrollMin()); }
    std::string MaxLabel() const { return std::to_string(scrollMax_); }
    bool WrapTicked() const { return calcIndex_ != 1 && wrap_; }
    bool WrapEnabled() const { return calcIndex_ != 1; }
    int16_t CalcIndex() const { return calcIndex_; }
    const std::string& Folder() const { return folder_; }
    int HelpContext() const { return kHelpContext; }
    bool Closed() const { return closed_; }
    bool SizeHasFocus() const { return sizeHasFocus_; }

    // ---- events ----
    void ScrollChange(int16_t value);
    void FocusSize() { sizeHasFocus_ = true; }
    // A key typed into the size box; 0 when dropped.
    void KeyPress(int16_t& key);
    void LeaveSize(const std::string& text);
    void WrapClick(bool ticked);
    void CalcClick(int16_t index);
    // The folder chooser picked a folder; false when it is refused (the
    // previous folder stays).
    bool ChooseFolder(const std::string& folder);
    // A command button; sizeText is what the size box holds at the moment.
    void Click(int16_t button, const std::string& sizeText);

    // True when the dialog changed a setting.
    bool BufferChanged() const;

private:
    void Refresh();
    void ApplySize();
    void Ok();
    void CancelChanges();

    int16_t size_ = 1;
    bool wrap_ = true;
    std::string folder_;
    int16_t calcIndex_ = 0;
    int16_t scrollMax_ = 1;
    int16_t scrollValue_ = 1;
    std::string sizeText_;
    bool sizeHasFocus_ = false;
    bool closed_ = false;

    int16_t savedSize_ = 1;
    bool savedWrap_ = true;
    std::string savedFolder_;
    int16_t savedCalcSequence_ = 0;
};
