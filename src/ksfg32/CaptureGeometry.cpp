/*
 * Keeps the frame sizes of the video standards and one capture window record for each of three
 * resolutions, and derives the field select from them. The selected table supplies the sizes,
 * RebuildRoiDefaults or ApplyTableToRecords carries them into the records, and StoreRoi takes a
 * caller's window and scales it between the half and full records. ValidateRoi has to run before
 * StoreRoi, which indexes by the record's resolution and stores what it is given. The resolution
 * and the field select are also published through the parity inputs, so DeriveFieldSelect must run
 * again after the resolution, the field alignment or the timing changes.
 */
#include "ksfg32/CaptureGeometry.h"

namespace ksfg {

namespace {

// RowOfResolution maps resolutions 0, 1 and 2 to rows 0, 1 and 3, so row 2 is reached only by
// asking for it directly.
constexpr GeometryRow kRs170Rows[4] = {{184, 121}, {368, 242}, {736, 242}, {736, 484}};
constexpr GeometryRow kCcirRows[4] = {{184, 142}, {368, 286}, {720, 286}, {720, 574}};

// The clamps of the analogue standards on one axis.
void ClampAxis(int16_t& min, int16_t& max, int16_t& win, int16_t& size) {
    if (max < min) max = min;
    if (win < min) win = min;
    // An overrunning window first moves back to min and shrinks only if it is still too long. With
    // limits 0 to 736, a window at 200 of size 640 moves to 0 and keeps its size, while one of
    // 1280 is cut to 736.
    if (win + size > max) {
        win = min;
        if (win + size > max) size = static_cast<int16_t>(max - min);
    }
}

// Takes the limits from FullWidth and FullHeight, so both must be set before the call.
void ApplyAnalogueLimits(CaptureRoi& roi) {
    roi.MinX = 0;
    roi.MinY = 0;
    roi.MaxX = roi.FullWidth;
    roi.MaxY = roi.FullHeight;
    ClampAxis(roi.MinX, roi.MaxX, roi.WinX, roi.WinWidth);
    ClampAxis(roi.MinY, roi.MaxY, roi.WinY, roi.WinHeight);
}

// Aligns a window origin to its step and clamps it to [min, max].
void AlignAndClamp(int16_t& win, int16_t step, int16_t min, int16_t max) {
    if (step > 0) {
        // Rounds to the nearest step, with the exact half going down: at step 8, 13 becomes 16 and
        // 12 becomes 8. The clamp follows, so a limit that is no multiple of the step wins over
        // the alignment.
        const int r = win % step;
        win = static_cast<int16_t>(r > step / 2 ? win - r + step : win - r);
    }
    if (win < min) {
        win = min;
    } else if (win > max) {
        win = max;
    }
}

}  // namespace

GeometryTable CaptureGeometry::TableOfStandard(uint32_t standard) {
    switch (standard & kFgVideoStandardMask) {
        case kFgVideoCcir:
            return kTableCcir;
        case kFgVideoRs170:
            return kTableRs170;
        default:
            return kTableDigital;
    }
}

GeometryRow CaptureGeometry::Row(int row) const {
    // An index outside the table yields a 0 x 0 row, which callers that divide or read by it have
    // to expect.
    if (row < 0 || row > 3) return {};
    switch (table_) {
        case kTableRs170:
            return kRs170Rows[row];
        case kTableCcir:
            return kCcirRows[row];
        default:
            return digital_[size_t(row)];
    }
}

void CaptureGeometry::SetRow(int row) { row_ = row; }

void CaptureGeometry::RebuildRoiDefaults() {
    for (int r = 0; r < 3; ++r) {
        CaptureRoi& roi = roi_[size_t(r)];
        const GeometryRow row = Row(RowOfResolution(r));
        roi = CaptureRoi{};
        roi.RecordSize = sizeof(CaptureRoi);
        roi.Resolution = static_cast<uint16_t>(r);
        roi.StepX = 8;
        roi.StepY = 1;
        roi.WinWidth = r == 0 ? 640 : 1280;
        roi.WinHeight = r == 0 ? 512 : 1024;
        roi.FlipY = 1;
        roi.FullWidth = static_cast<int16_t>(row.Width);
        roi.FullHeight = static_cast<int16_t>(row.Height);
        // Cuts the default window to the table: for RS-170 at resolution 0 the 640 x 512 window
        // becomes 184 x 121.
        ApplyAnalogueLimits(roi);
    }
}

void CaptureGeometry::ApplyTableToRecords() {
    for (int r = 0; r < 3; ++r) {
        CaptureRoi& roi = roi_[size_t(r)];
        const GeometryRow row = Row(RowOfResolution(r));
        roi.FullWidth = static_cast<int16_t>(row.Width);
        roi.FullHeight = static_cast<int16_t>(row.Height);
        if (table_ != kTableDigital) ApplyAnalogueLimits(roi);
    }
}

bool CaptureGeometry::ValidateRoi(CaptureRoi& roi) {
    // Validity is judged before the alignment, but the window is changed in either case, so a
    // refused record may come back altered.
    const bool valid = roi.RecordSize == int32_t(sizeof(CaptureRoi)) && roi.StepX > 0 && roi.StepY > 0;
    AlignAndClamp(roi.WinX, roi.StepX, roi.MinX, roi.MaxX);
    AlignAndClamp(roi.WinY, roi.StepY, roi.MinY, roi.MaxY);
    return valid;
}

// Resolution must be 0 to 2 here, as it indexes the records unchecked. The half and full windows
// follow each other by a factor of two; a frame window changes neither.
int32_t CaptureGeometry::StoreRoi(const CaptureRoi& roi, int32_t cameraFlipY) {
    const int r = roi.Resolution;
    roi_[size_t(r)] = roi;
    if (r == 0) {
        CaptureRoi& full = roi_[1];
        full.WinX = static_cast<int16_t>(roi.WinX * 2);
        full.WinY = static_cast<int16_t>(roi.WinY * 2);
        full.WinWidth = static_cast<int16_t>(roi.WinWidth * 2);
        full.WinHeight = static_cast<int16_t>(roi.WinHeight * 2);
        ValidateRoi(full);
    } else if (r == 1) {
        CaptureRoi& half = roi_[0];
        half.WinX = static_cast<int16_t>(roi.WinX / 2);
        half.WinY = static_cast<int16_t>(roi.WinY / 2);
        half.WinWidth = static_cast<int16_t>(roi.WinWidth / 2);
        half.WinHeight = static_cast<int16_t>(roi.WinHeight / 2);
        // Halving can break the alignment, so the result is aligned again: a full WinX of 104
        // gives 52, which goes to 48 at step 8.
        ValidateRoi(half);
    }
    for (int other = 0; other < 3; ++other) {
        if (other == r) continue;
        // The other records keep the flip the camera had before this call; only the stored record
        // carries the new one.
        roi_[size_t(other)].FlipY = static_cast<uint16_t>(cameraFlipY);
        roi_[size_t(other)].FullArray = roi.FullArray;
    }
    return roi_[size_t(r)].FlipY != 0 ? 1 : 0;
}

void CaptureGeometry::SetResolution(int32_t resolution) {
    resolution_ = resolution;
    parity_.FrameResolution.store(resolution == 2);
}

// In frame resolution the result is 1 for each alignment. Otherwise even gives 2 and odd gives 3,
// while auto gives 3 in continuous timing and 1 in the rest.
void CaptureGeometry::DeriveFieldSelect(uint32_t timingBits) {
    const bool frame = resolution_ == 2;
    int32_t select = 1;
    switch (fieldAlign_) {
        case 0:  // auto
            select = (!frame && timingBits == FG_TIMING_CW) ? 3 : 1;
            break;
        case 2:  // even
            select = frame ? 1 : 2;
            break;
        case 3:  // odd
            select = frame ? 1 : 3;
            break;
        default:  // next
            select = 1;
            break;
    }
    parity_.FieldSelect.store(select);
}

}  // namespace ksfg
