// The fgCapture and fgXfr commands over the buffer ring and the working frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ksfg32/FrameGrabber.h"

namespace ksfg {

// The low 16 bits of command choose the operation, and mode and record change meaning with it: a
// correction choice and a tag pointer for the grabs, a tag and a lock flag for the lock commands.
// singleFrame_ is cleared even when sticky_ then blocks the command, so the mark of an earlier
// single grab does not outlive the next call.
uint16_t FrameGrabber::Capture(int32_t command, intptr_t mode, void* record) {
    singleFrame_ = false;
    if (sticky_ != 0) return sticky_;
    switch (command & 0xFFFF) {
        case FGM_GRAB:
            // Modes 0 and 2 ask for corrected frames; other modes deliver them uncorrected. The
            // choice must reach the camera before Grab waits for the frame.
            cameras_->SetApplyCorrection((mode == 0 || mode == 2) ? 1 : 0);
            return Grab(record);
        case FGM_LOCK_BUFFER:
            // Here mode is the tag, and record is never read: non-null means lock, null means
            // unlock.
            return LockCommand(static_cast<uint32_t>(mode), record != nullptr, false);
        case FGM_GRAB_SINGLE:
            singleFrame_ = true;
            cameras_->SetApplyCorrection(0);
            return Grab(record);
        case FGM_LOCK_BUFFER_QUIET:
            return LockCommand(static_cast<uint32_t>(mode), record != nullptr, true);
        case FGM_STEP_BACK:
            ring_.PrevFreeBuffer();
            return 0;
        case 206:
            return 0;
        case FGM_REQUEST_PENDING:
            // The answer is a state, not an error code: 1 means a request is pending.
            return acquisition_.Events().RequestSet() ? 1 : 0;
        default:
            return FG_NOT_SUPPORTED;
    }
}

// Takes the next free slot before the wait and steps the ring back when the capture fails, so that
// a timeout does not use up a buffer. A lock-all mode (255) still in force is switched off first,
// which means that a grab ends it.
uint16_t FrameGrabber::Grab(void* tagOut) {
    if (grabMode_ == 255) SetGrabMode(0);
    const int slot = ring_.NextFreeBuffer();
    const uint16_t result = CaptureFrame(slot, static_cast<uint32_t*>(tagOut));
    if (result != 0) ring_.PrevFreeBuffer();
    return result;
}

// Makes the slot current and, outside live mode, places the byte offset at which ReadVirtualFrame
// finds the slot's frame. With a 368 x 242 row, slot 3 starts at 368 * 242 * 3 * 2 = 534336. The
// product is built in 64 bits so that large frames in high slots do not overflow an int.
void FrameGrabber::SelectBuffer(int slot) {
    ring_.SetCurrent(slot);
    if (virtualMode_ != FG_VIRTUAL_LIVE) {
        const GeometryRow row = geometry_.CurrentRow();
        virtualFrameOffset_ = int64_t(row.Width) * row.Height * slot * 2;
    }
}

// Selects the slot, waits in the way the timing mode demands, and tags the slot with the outcome.
// The analysis mode is refused before the slot is touched. A timing value without a case waits for
// nothing and counts as a success.
uint16_t FrameGrabber::CaptureFrame(int slot, uint32_t* tagOut) {
    if (virtualMode_ == FG_VIRTUAL_ANALYSIS) return FG_NOT_SUPPORTED;
    SelectBuffer(slot);
    uint16_t result = 0;
    switch (config_.ModeWord & kFgTimingModeMask) {
        case FG_TIMING_CW:
            result = acquisition_.WaitFrameFast();
            break;
        case FG_TIMING_AUTO:
            // The wait only brings a frame; AutoTriggerScan then decides by its content whether it
            // counts. Its FG_NOT_READY takes the same failure path as a timeout.
            result = acquisition_.WaitFrameFast();
            // The demo frames come without a trigger to qualify: each one serves.
            if (result == 0 && virtualMode_ != FG_VIRTUAL_DEMO) result = AutoTriggerScan();
            break;
        case FG_TIMING_SYNC:
        case FG_TIMING_ASYNC:
            result = acquisition_.WaitFrame();
            break;
        case FG_TIMING_ONESHOT:
            result = acquisition_.WaitFrameRequest();
            break;
        default:
            break;
    }
    // Tag 0 marks the slot as holding no frame, so the tag it carried before cannot be used to
    // fetch one.
    if (result != 0) {
        if (tagOut) *tagOut = 0;
        ring_.SetTag(slot, 0);
        return result;
    }
    // The tag is drawn only after the wait succeeded, so failed captures consume no tag numbers.
    const uint32_t tag = ring_.NewTag();
    if (tagOut) *tagOut = tag;
    ring_.SetTag(slot, tag);
    return 0;
}

// Tag 0 with an unlock means all buffers. Both lock commands release them; the plain one still
// answers FG_BAD_MODE afterwards, the quiet one 0. Tag 0 with a lock goes to the ring like any
// other tag.
uint16_t FrameGrabber::LockCommand(uint32_t tag, bool lock, bool quietUnlockAll) {
    if (tag == 0 && !lock) {
        ring_.UnlockAllBuffers();
        return quietUnlockAll ? 0 : FG_BAD_MODE;
    }
    return ring_.LockBuffer(tag, lock);
}

// Decides whether the working frame triggers: some sample on a coarse grid over the capture window
// must reach the trigger level. In pulse count mode PulseCount such frames are needed. With 5,
// four hits answer FG_NOT_READY, and the fifth returns 0 and restarts the count.
uint16_t FrameGrabber::AutoTriggerScan() {
    const uint16_t level = static_cast<uint16_t>(config_.TriggerLevel & 0xFFFF);
    const uint32_t needed = (config_.ModeWord & kFgIntervalMask) == kFgIntervalPulseCount ? config_.PulseCount : 1;
    const CaptureRoi& roi = geometry_.CurrentRoi();
    int x0, y0, xEnd, yEnd;
    // A full array scans between the limits of the record, otherwise the window counts. The ends
    // are exclusive in both cases.
    if (roi.FullArray) {
        x0 = roi.MinX;
        y0 = roi.MinY;
        xEnd = roi.MaxX;
        yEnd = roi.MaxY;
    } else {
        x0 = roi.WinX;
        y0 = roi.WinY;
        xEnd = roi.WinX + roi.WinWidth;
        yEnd = roi.WinY + roi.WinHeight;
    }
    // A window narrower than four samples would divide by zero: step by one.
    auto step = [](int span) {
        // Four samples or more give a step between 4 and 7: a span of 640 has a quarter of 160 and
        // steps by 4, a span of 7 has a quarter of 1 and steps by 7.
        const int quarter = static_cast<int>(span * 0.25);
        return quarter > 0 ? std::max(span / quarter, 1) : 1;
    };
    const int dx = step(xEnd - x0);
    int dy = step(yEnd - y0);
    // An odd row step makes the visited rows alternate between even and odd, which the frame
    // resolution below depends on. A step of 4 becomes 3; with 4, each visited row would have the
    // parity of y0 and one field would never be seen.
    if (dy % 2 == 0) dy = std::max(dy - 1, 1);
    // Clipped after the steps were taken, so the grid spacing follows the window as configured
    // while the reads stay inside the working frame.
    xEnd = std::min(xEnd, kWorkFrameWidth);
    yEnd = std::min(yEnd, kWorkFrameHeight);

    // Held until the method returns, since the scan reads the working frame in place rather than
    // from a copy.
    const auto frameGuard = acquisition_.LockFrame();
    const uint16_t* frame = workingFrame_.data();
    auto hit = [&](int row, int col) {
        // A window with a negative origin yields negative positions; they count as misses and are
        // not read. The upper ends were clipped above.
        return row >= 0 && col >= 0 && frame[size_t(row) * kWorkFrameWidth + size_t(col)] >= level;
    };
    bool found = false;
    // In frame resolution both fields must show a hit, one on an even row and one on an odd row. A
    // single hit is enough otherwise.
    if (geometry_.Resolution() == 2) {
        bool even = false, odd = false;
        for (int row = y0 + dy; row < yEnd && !(even && odd); row += dy) {
            for (int col = x0 + dx; col < xEnd; col += dx) {
                if (hit(row, col)) {
                    (row % 2 == 0 ? even : odd) = true;
                    // One hit settles the parity of this row, so further columns can add nothing.
                    break;
                }
            }
        }
        found = even && odd;
    } else {
        for (int row = y0 + dy; row < yEnd && !found; row += dy) {
            for (int col = x0 + dx; col < xEnd && !found; col += dx) found = hit(row, col);
        }
    }
    if (!found) return FG_NOT_READY;
    // Frames without a hit leave the counter as it is, so the hits that add up need not be
    // consecutive.
    if (++hitCounter_ < needed) return FG_NOT_READY;
    hitCounter_ = 0;
    return 0;
}

// ---------------------------------------------------------------- fgXfr

uint16_t FrameGrabber::Xfr(int32_t command, intptr_t mode, FrameTransfer* record) {
    if (sticky_ != 0) return sticky_;
    const int32_t code = command & 0xFFFF;
    // The range must be checked before the switch, whose default runs the preview for what the
    // named cases leave over.
    if (code < FGM_XFR_FRAME || code > FGM_XFR_PREVIEW) return FG_NOT_SUPPORTED;
    if (!record) return FG_BAD_RECORD;
    switch (code) {
        case FGM_XFR_FRAME:
            return XfrFrame(mode, record, true);
        case FGM_XFR_LINE:
            return XfrLine(mode, record);
        case FGM_XFR_FLIPPED:
            return XfrFrame(mode, record, false);
        case FGM_XFR_CLEAR:
            return XfrClear(mode, record);
        default:
            return XfrPreview(mode, record);
    }
}

// Serves the frame and the flipped command, which differ here only in SET: the frame command may
// register a tag, the flipped one may not.
uint16_t FrameGrabber::XfrFrame(intptr_t mode, FrameTransfer* record, bool setAllowed) {
    // The tag of a failed capture (0) stands for no frame: the working frame
    // may be in the worker's hands then.
    const bool inRing = ring_.FindFrame(static_cast<uint32_t>(record->FrameTag)) != BufferRing::kNone;
    switch (mode) {
        case FG_GET:
            if (inRing) return TransferFrame(record);
            // The buffer is zeroed along with the error, so a caller that ignores the result does
            // not go on showing its previous image.
            ClearBuffer(record);
            return FG_BAD_RECORD;
        case FG_SET:
            if (!setAllowed) return FG_NOT_SUPPORTED;
            RegisterTag(record);
            return 0;
        case FG_QUERY:
            return inRing ? 0 : FG_BAD_RECORD;
        default:
            return FG_BAD_MODE;
    }
}

// Copies the whole working frame in one block. Capacity counts samples, not bytes.
uint16_t FrameGrabber::TransferFrame(FrameTransfer* record) {
    if (!record->Buffer) return FG_BAD_RECORD;
    size_t offset = 0;
    const CaptureRoi& roi = geometry_.CurrentRoi();
    if (roi.FullArray) {
        // A height of 0 would divide by zero below, and a negative limit would turn into a huge
        // offset when cast to size_t.
        if (roi.FullHeight <= 0 || roi.MinX < 0 || roi.MinY < 0) return FG_BAD_RECORD;
        // The row pitch of the caller's buffer is derived from its size. With Capacity 1320960 and
        // FullHeight 1024 the pitch is 1290, so MinY 2 and MinX 4 start the copy at sample 2584.
        offset = size_t(record->Capacity / uint32_t(roi.FullHeight)) * size_t(roi.MinY) + size_t(roi.MinX);
    }
    // The whole frame must fit behind the offset.
    if (offset + kWorkFrameSamples > record->Capacity) return FG_BAD_RECORD;
    const auto frameGuard = acquisition_.LockFrame();
    std::memcpy(record->Buffer + offset, workingFrame_.data(), kWorkFrameSamples * sizeof(uint16_t));
    return 0;
}

// Puts a tag on a buffer without capturing anything, so that later transfers can name it.
void FrameGrabber::RegisterTag(FrameTransfer* record) {
    uint32_t tag = static_cast<uint32_t>(record->FrameTag);
    int slot;
    if (tag == 0) {
        // Tag 0 asks for a fresh one. It is written back to the record, which is how the caller
        // learns the number to use later.
        tag = ring_.NewTag();
        record->FrameTag = static_cast<int32_t>(tag);
        slot = ring_.NextFreeBuffer();
        SelectBuffer(slot);
    } else if (ring_.FindTag(tag) == BufferRing::kNone || ring_.Current() == BufferRing::kNone) {
        // A tag the ring does not know gets a slot of its own; the same happens when no buffer is
        // current, as there is then no slot to mark.
        slot = ring_.NextFreeBuffer();
        SelectBuffer(slot);
    } else {
        slot = ring_.Current();
    }
    ring_.SetTag(slot, tag);
}

uint16_t FrameGrabber::XfrLine(intptr_t mode, FrameTransfer* record) {
    switch (mode) {
        case FG_GET: {
            // FrameTag carries a row number here, not a tag. The unsigned cast lets the single
            // upper check refuse negative rows too.
            const uint32_t row = static_cast<uint32_t>(record->FrameTag);
            if (row >= uint32_t(kWorkFrameHeight) || !record->Buffer || record->Capacity < uint32_t(kWorkFrameWidth)) {
                return FG_BAD_RECORD;
            }
            const auto frameGuard = acquisition_.LockFrame();
            std::memcpy(record->Buffer, workingFrame_.data() + size_t(row) * kWorkFrameWidth,
                        kWorkFrameWidth * sizeof(uint16_t));
            return 0;
        }
        case FG_SET:
            return FG_NOT_SUPPORTED;
        case FG_QUERY:
            return 0;
        default:
            return FG_BAD_MODE;
    }
}

uint16_t FrameGrabber::XfrClear(intptr_t mode, FrameTransfer* record) {
    switch (mode) {
        case FG_GET:
            // A record without a buffer also answers 0, because ClearBuffer then returns without
            // doing anything.
            ClearBuffer(record);
            return 0;
        case FG_SET:
            return FG_NOT_SUPPORTED;
        case FG_QUERY:
            return 0;
        default:
            return FG_BAD_MODE;
    }
}

void FrameGrabber::ClearBuffer(FrameTransfer* record) {
    if (!record->Buffer) return;
    const CaptureRoi& roi = geometry_.CurrentRoi();
    const int32_t rows = roi.FullArray ? roi.FullHeight : roi.WinHeight;
    size_t samples = record->Capacity;
    // Only whole rows are cleared. A Capacity of 1000 with 242 rows gives 4 samples a row, so 968
    // are zeroed and the last 32 stay. Without a usable row count the whole buffer is cleared.
    if (rows > 0) samples = size_t(record->Capacity / uint32_t(rows)) * size_t(rows);
    std::fill_n(record->Buffer, samples, uint16_t(0));
}

// Delivers a quarter-size image of a tagged frame, read from the virtual frame file rather than
// from the working frame.
uint16_t FrameGrabber::XfrPreview(intptr_t mode, FrameTransfer* record) {
    const int slot = ring_.FindFrame(static_cast<uint32_t>(record->FrameTag));
    switch (mode) {
        case FG_GET: {
            if (slot == BufferRing::kNone) {
                ClearBuffer(record);
                return FG_BAD_RECORD;
            }
            const GeometryRow frameRow = geometry_.Row(3);
            // Rows in the caller's buffer lie an even number of samples apart. A width of 736
            // gives pitch 184 and 184 samples; 1300 gives 325 samples on a pitch of 326, one
            // sample of each row left unwritten.
            int pitch = static_cast<int>(frameRow.Width * 0.25);
            if (pitch % 2 != 0) ++pitch;
            const int samples = frameRow.Width / 4;
            const int rows = frameRow.Height / 4;
            // Must come before the read, which relies on the file offset set here. The previewed
            // buffer stays current afterwards.
            SelectBuffer(slot);
            const size_t delivered = ReadVirtualFrame(record->Buffer, record->Capacity, pitch, samples, rows,
                                                      geometry_.CurrentRoi().FlipY != 0);
            // A partly read frame counts as a success; only a preview without a single row is a
            // failure.
            return delivered > 0 ? 0 : FG_CAMERA_FAILED;
        }
        case FG_SET:
            return FG_NOT_SUPPORTED;
        case FG_QUERY:
            return slot != BufferRing::kNone ? 0 : FG_BAD_RECORD;
        default:
            return FG_BAD_MODE;
    }
}

// Shrinks one frame of the file by picking nearest rows and columns, without averaging, and
// returns the number of rows written. The column table and the line buffer are members, so two
// reads must not overlap.
size_t FrameGrabber::ReadVirtualFrame(uint16_t* dest, size_t capacity, int pitch, int samples, int rows,
                                      bool flipY) {
    const GeometryRow row = geometry_.CurrentRow();
    const int width = row.Width;
    // These limits keep the column table, the line buffer and dest within their sizes and the
    // divisions below away from zero. They are checked before the file is opened, so no early
    // return has to close it.
    if (virtualFramePath_.empty() || !dest || rows <= 0 || samples <= 0 || samples > pitch ||
        samples > kWorkFrameWidth || width <= 0 || width > kWorkFrameWidth ||
        size_t(pitch) * size_t(rows) > capacity) {
        return 0;
    }
    std::FILE* file = std::fopen(virtualFramePath_.c_str(), "rb");
    if (!file) return 0;
    const int step = row.Height / rows;
    std::array<int, kWorkFrameWidth>& columns = previewColumns_;
    for (int j = 0; j < samples; ++j) {
        // The source column is rounded to the nearest: with width 368 and 184 samples, j = 1 gives
        // 2.5 and takes column 2. The clamp holds the last column inside the line.
        const int c = static_cast<int>(static_cast<float>(width) / static_cast<float>(samples) * float(j) + 0.5f);
        columns[size_t(j)] = std::min(c, width - 1);
    }
    size_t delivered = 0;
    for (int i = 1; i <= rows; ++i) {
        // Rows step, 2 step, ... n step: the last of them lies one past the
        // frame when the height divides evenly, so it stays on the frame's
        // last row rather than reading the next slot's frame.
        const int64_t source = std::min<int64_t>(int64_t(i) * step, row.Height - 1);
        const int64_t position = source * 2 * width + virtualFrameOffset_;
        std::fseek(file, static_cast<long>(position), SEEK_SET);
        // A short read ends the loop; the rows written so far stay in dest and are counted.
        if (std::fread(previewLine_.data(), 2, size_t(width), file) != size_t(width)) break;
        // i starts at 1, so the first row read goes to row 0, or to row rows - 1 when flipped.
        uint16_t* out = dest + size_t(flipY ? rows - i : i - 1) * size_t(pitch);
        for (int j = 0; j < samples; ++j) out[j] = previewLine_[size_t(columns[size_t(j)])];
        ++delivered;
    }
    std::fclose(file);
    return delivered;
}

}  // namespace ksfg
