#include "capture/Averaging.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "capture/ImageSelection.h"
#include "capture/ProgressWindow.h"
#include "capture/Sample.h"
#include "core/EventPump.h"
#include "core/GlobalsWindows.h"
#include "ksfg32.h"
#include "ksfile32.h"
#include "ksimg32.h"
#include "ksimg32_frames.h"
#include "ksview32.h"
#include "core/Trace.h"

namespace Image {
namespace {

// The two sum records. They hold buffers only during one averaging; the
// records themselves stay, since the image module keeps the address of
// every transfer record it attached a buffer to.
ImageRecord gHigh{};
ImageRecord gLow{};
FrameTransfer gHighTransfer{};
FrameTransfer gLowTransfer{};

intptr_t Arg(const void* p) { return reinterpret_cast<intptr_t>(p); }

bool BuildRecord(ImageRecord& image, FrameTransfer& transfer) {
    if (AttachImageBuffer(image, transfer) != 0 || !image.Pixels) return false;
    return InitImageRecord(image, &transfer) == 0;
}

// Adds every row of the current image into the sum records.
bool AccumulateCurrentImage(int16_t rows) {
    for (int16_t y = 0; y < rows; ++y) {
        ImgHandleRecord row{};
        if (imgHandler(kImgRowAddress, Arg(&CurrentImage), Arg(&row), y, 0) != 0 || !row.Handle) return false;
        if (imgHandler(kImgAccumulateRow, Arg(&gHigh), Arg(&gLow), Arg(row.Handle), y) != 0) return false;
    }
    return true;
}

// The frame of sample n where the store keeps it in memory, read in place
// rather than copied into the current image; null when it lies elsewhere
// or does not hold the rows.
const uint16_t* StoredFrame(int16_t n, int16_t rows, int32_t stride) {
    const int32_t id = Sample::GetSampleImageId(n);
    const uint16_t* frame = nullptr;
    int32_t bytes = 0;
    if (id <= 0 || fileBufPeek(id, &frame, &bytes) != kFileOk || !frame) return nullptr;
    return int64_t(bytes) >= int64_t(rows) * stride * 2 ? frame : nullptr;
}

// Frames summed together, each read once, band by band (ksimg32_frames.h).
constexpr size_t kGroupSamples = 32;

bool AccumulateFrames(const std::vector<const uint16_t*>& frames, int32_t stride) {
    return imgAccumulateFrames(&gHigh, &gLow, frames.data(), int32_t(frames.size()), stride) == 0;
}

void StoreAverage(int16_t summed) {
    imgHandler(kImgAverage, Arg(&gHigh), Arg(&gLow), summed, 0);
    // The camera library gives the new frame its tag.
    gLowTransfer.FrameTag = 0;
    fgXfr(FGM_XFR_FRAME, FG_SET, &gLowTransfer);
    gLow.FrameTag = gLowTransfer.FrameTag;
    StampNow(gLow);
    std::memset(gLow.Text, 0, sizeof gLow.Text);
    std::memcpy(gLow.Text, "Average", 7);
    Sample::StoreSample(gLow);

    Capture::CaptureLinks& services = Capture::Links();
    Sample::ShowSample(Sample::GetCurrentSample());
    services.ShowSampleResults();
    services.AccumulateStatistics();
    services.UpdatePolarStatistics();
    if (services.IsStatsOn()) services.ShowStatistics();
    const int16_t drawn = int16_t(ZerudeHandler(gnVM_VIEW_SHOW, Arg(&CurrentImage), 0, 0));
    if (drawn != 0) Globals::ShowViewError(drawn);
}

}  // namespace

int16_t AverageImages(bool remote) {
    ImageSelection& selection = frmImage();
    if (remote) {
        selection.LoadAverage();
        selection.SelectAll(true);
    } else {
        selection.ShowAverage(1);
    }
    if (selection.SelectCount() == 0) {
        selection.Unload();
        return 0;
    }
    EventPump::Pump();

    int16_t summed = 0;
    bool added = false;
    if (BuildRecord(gHigh, gHighTransfer)) {
        View::DebugTrace("   frmImage:AverageImages allocating AvgImg Buffer");
        if (BuildRecord(gLow, gLowTransfer) && imgHandler(kImgClear, Arg(&gHigh), 0, 0, 0) == 0 &&
            imgHandler(kImgClear, Arg(&gLow), 0, 0, 0) == 0) {
            ProgressWindow& progress = frmProgress();
            progress.ShowBar("Averaging Images ...");
            const int16_t rows = CurrentImage.Height;
            const int32_t stride = CurrentImage.Stride;
            const int16_t count = selection.ListCount();
            // Samples kept in memory are summed a group at a time, band by
            // band; the progress of a group's icons is told once it is summed.
            std::vector<const uint16_t*> group;
            std::vector<int16_t> told;
            auto sumGroup = [&] {
                if (!group.empty()) {
                    added = AccumulateFrames(group, stride);
                    if (added) summed = int16_t(summed + group.size());
                    group.clear();
                }
                for (int16_t i : told) {
                    int16_t percent = int16_t((int32_t(i) * 100 + count / 2) / count);
                    progress.Update(percent);
                }
                told.clear();
            };
            for (int16_t i = 1; i <= count; ++i) {
                if (selection.Selected(i)) {
                    const int16_t n = selection.Value(i);
                    if (const uint16_t* frame = StoredFrame(n, rows, stride)) {
                        group.push_back(frame);
                    } else {
                        bool found = false;
                        // A sample whose image cannot be had adds nothing and
                        // is not counted in the divisor.
                        sumGroup();
                        if (Sample::ShowSample(n, &found) > 0 && found) {
                            added = AccumulateCurrentImage(rows);
                            if (added) ++summed;
                        }
                    }
                }
                told.push_back(i);
                if (group.size() >= kGroupSamples) sumGroup();
            }
            sumGroup();
            progress.Unload();
            EventPump::Pump();
            if (added && summed > 0) StoreAverage(summed);
        }
    }
    ReleaseImageBuffer(gLow);
    ReleaseImageBuffer(gHigh);
    selection.Unload();
    return added ? summed : int16_t(0);
}

}  // namespace Image
