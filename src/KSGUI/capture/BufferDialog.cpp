/*
 * Edits the sample buffer's settings directly in Sample and keeps a copy of the starting values
 * for undoing them. Load takes that copy before Refresh refits the size to the disk limit. From
 * then on each size, whether scrolled, typed or refitted, goes through ApplySize, which adopts
 * what Sample accepted. Click ends the dialog: Ok reopens the buffer if BufferChanged finds a
 * difference, while CancelChanges compares Sample's values with the copy and sets back those that
 * differ.
 */
#include "capture/BufferDialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "capture/Capture.h"
#include "capture/FrameGrabber.h"
#include "capture/Sample.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/Ports.h"
#include "core/Tools.h"
#include "core/Units.h"
#include "ksfg32.h"

namespace {

// A folder that is not there is taken as the data folder.
std::string ExistingFolder(const std::string& folder) {
    // The error_code overload does not throw, so a path that cannot be examined counts as missing
    // and gives the data folder.
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(folder, ec) ? folder : Brixel::gsDataFolder;
}

}  // namespace

void BufferDialog::Load() {
    Ports::Ui().SetBusyCursor(true);
    calcIndex_ = savedCalcSequence_ = Sample::GetCalcSequence();
    scrollMax_ = int16_t(Globals::Val(Sample::GetBufferLimitText()));
    size_ = savedSize_ = Sample::GetBufferSize();
    scrollValue_ = size_;
    wrap_ = savedWrap_ = Sample::GetBufferWrap();
    folder_ = ExistingFolder(Sample::GetBufferPath());
    // The copy is the folder after the fallback, so Cancel leaves Sample with an existing folder
    // even when its path was missing at Load.
    savedFolder_ = folder_;
    Refresh();
    Ports::Ui().SetBusyCursor(false);
}

void BufferDialog::Refresh() {
    calcIndex_ = Sample::GetCalcSequence();
    // The limit is kept at 1 or more because std::clamp in ApplySize needs its lower bound not
    // above its upper one.
    scrollMax_ = std::max<int16_t>(int16_t(Globals::Val(Sample::GetDiskBufferLimitText())), ScrollMin());
    sizeText_ = std::to_string(size_);
    ApplySize();
}

void BufferDialog::ApplySize() {
    // SetBufferSize returns the size in force, which may differ from the one asked for. With a
    // limit of 40, a size of 50 is asked for as 40 and a size of 0 as 1.
    size_ = Sample::SetBufferSize(std::clamp(size_, ScrollMin(), scrollMax_));
    scrollValue_ = std::clamp(size_, ScrollMin(), scrollMax_);
    sizeText_ = std::to_string(size_);
}

void BufferDialog::ScrollChange(int16_t value) {
    scrollValue_ = std::clamp(value, ScrollMin(), scrollMax_);
    size_ = scrollValue_;
    ApplySize();
}

void BufferDialog::KeyPress(int16_t& key) { Units::FilterIntegerKey(key); }

void BufferDialog::LeaveSize(const std::string& text) {
    sizeHasFocus_ = false;
    const double value = Globals::Val(text);
    // Clamped while still a double, since converting a value outside the 16-bit range would be
    // undefined. ApplySize then narrows it to the buffer's own limits.
    const int16_t typed = int16_t(std::clamp<double>(value, -32768, 32767));
    if (typed != size_) {
        size_ = typed;
        ApplySize();
    }
    // Written back even when the number did not change, so text that only looks different is
    // replaced by the plain number.
    sizeText_ = std::to_string(size_);
}

void BufferDialog::WrapClick(bool ticked) {
    if (!WrapEnabled()) return;
    wrap_ = ticked;
    Sample::SetBufferWrap(wrap_);
}

void BufferDialog::CalcClick(int16_t index) {
    // The buffer is emptied at OK, not here: a cancelled dialog keeps the
    // samples.
    calcIndex_ = Sample::SetCalcSequence(index, false);
    Refresh();
}

bool BufferDialog::ChooseFolder(const std::string& chosen) {
    const std::string folder = ExistingFolder(chosen);
    switch (Sample::CheckBufferFolder(folder)) {
        case Sample::FolderRefusal::NotFixedDisk:
            Ports::MsgBox(kNotFixedText, Ports::vbInformation, kNotFixedTitle);
            return false;
        case Sample::FolderRefusal::NoRoom:
            Ports::MsgBox(kNoRoomText, Ports::vbInformation, kNoRoomTitle);
            return false;
        case Sample::FolderRefusal::None: break;
    }
    folder_ = folder;
    // The size that comes with the new path is set first. Refresh then applies the dialog's own
    // size_ again, cut to the limit it has just reread.
    Sample::SetBufferSize(Sample::SetBufferPath(folder_));
    Refresh();
    return true;
}

bool BufferDialog::BufferChanged() const {
    return folder_ != savedFolder_ || size_ != savedSize_ || calcIndex_ != savedCalcSequence_ || wrap_ != savedWrap_;
}

void BufferDialog::Click(int16_t button, const std::string& sizeText) {
    // A number still being typed is applied before the button acts, so OK includes it and Cancel
    // can undo it.
    if (sizeHasFocus_) LeaveSize(sizeText);
    switch (button) {
        case OK:
            if (gbSettingsLocked && !Tools::AuthorizeProtectedAction())
                CancelChanges();
            else
                Ok();
            closed_ = true;
            break;
        case Cancel:
            CancelChanges();
            closed_ = true;
            break;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); break;
        default: break;
    }
}

void BufferDialog::Ok() {
    const int16_t stored =
        int16_t(fgConfig(FGM_SETTINGS_FILE, FG_SET, const_cast<char*>(Brixel::gsMainIniPath.c_str())));
    if (stored != 0) FrameGrabber::ShowFrameGrabberError(stored);
    // Compared before ApplySize, which may change size_ and so the outcome of the comparison.
    if (BufferChanged()) Sample::OpenSampleBuffer(false);
    ApplySize();
    // Without wrap the next Run or Burst starts with an empty buffer; the
    // samples of earlier runs are not counted in meanwhile.
    if (!Sample::GetBufferWrap() && Capture::gnCaptureState != Capture::Live) Sample::gBuffer.BufferFull = true;
}

void BufferDialog::CancelChanges() {
    // The sequence first: while it is 1 wrap cannot be put back on.
    if (Sample::GetCalcSequence() != savedCalcSequence_) Sample::SetCalcSequence(savedCalcSequence_, false);
    if (Sample::GetBufferPath() != savedFolder_) Sample::SetBufferPath(savedFolder_);
    if (Sample::GetBufferSize() != savedSize_) Sample::SetBufferSize(savedSize_);
    if (Sample::GetBufferWrap() != savedWrap_) Sample::SetBufferWrap(savedWrap_);
}
