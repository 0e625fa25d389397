// The exported entries of ksimg32: the two handlers, each a switch over
// its command codes, and the whole-frame entries. Nothing thrown inside
// crosses them.
#include <cstring>

#include "ksimg32/Background.h"
#include "ksimg32/Bitmap.h"
#include "ksimg32/FrameSums.h"
#include "ksimg32/ImageOps.h"
#include "ksimg32/LibraryState.h"
#include "ksimg32.h"
#include "ksimg32_frames.h"

using namespace ksimg32;

namespace {

// The arguments arrive as plain integers, and the command code alone decides what each one points
// to. The cast checks nothing, so each case has to test for null before it dereferences.
template <typename T>
T* As(intptr_t v) {
    return reinterpret_cast<T*>(v);
}

// What the result means depends on the command: the bitmap import and the palette read return 0
// for success and 1 for failure, the two run-length commands return 1 for success and 0 for
// failure, and an unknown code returns 1.
int16_t RunImg(int16_t command, intptr_t a, intptr_t b, intptr_t p, intptr_t out) {
    auto* img = As<ImageRecord>(a);
    switch (command) {
        case kImgNop:
        case kImgNop6:
            return 0;
        case kImgClear:
            if (img) Clear(*img);
            return 0;
        case kImgSubtract:
            // SubtractBackground stores the raw flag itself, so both branches leave it set from p.
            // Without an image or a background the command only switches the mode.
            if (img && b) SubtractBackground(*img, *As<const ImageRecord>(b), p != 0);
            else State().rawSubtraction = p != 0;
            return 0;
        case kImgAccumulateRow:
            // The row index is cut to 16 signed bits: 40000 becomes -25536, which AccumulateRow
            // rejects without adding anything.
            if (img && b) AccumulateRow(*img, *As<ImageRecord>(b), As<const uint16_t>(p), int16_t(out));
            return 0;
        case kImgAverage:
            // The averages replace the samples of the low image, b. A divisor below 1 after the
            // cut to 16 bits changes nothing.
            if (img && b) Average(*img, *As<ImageRecord>(b), int16_t(p), int32_t(out));
            return 0;
        case kImgAutoBias:
            if (img && b) *As<uint16_t>(b) = AutoBiasLevel(*img, State().settings.AutoBiasPrcnt);
            return 0;
        case kImgAddBias:
            if (img && b) AddBias(*img, *As<const int16_t>(b));
            return 0;
        case kImgExportDib: {
            auto* result = As<ImgHandleRecord>(out);
            if (result == nullptr) return 0;
            // Cleared before the export, so a missing argument or a throw leaves the caller a null
            // handle and not a stale one.
            result->Handle = nullptr;
            result->Bytes = 0;
            if (img && b) ExportBitmap(*img, *As<const DibOptions>(b), *result);
            return 0;
        }
        case kImgFreeHandle:
            if (a) FreeBitmap(*As<ImgHandleRecord>(a));
            return 0;
        case kImgImportDib: {
            if (!img || !b) return 1;
            // Here p is the address of a 16-bit flag, not the flag itself as in kImgSubtract; null
            // counts as off.
            const bool aspect = p != 0 && *As<const int16_t>(p) != 0;
            return ImportBitmap(*img, *As<const ImgHandleRecord>(b), aspect) ? 0 : 1;
        }
        case kImgReadPalette:
            if (!a) return 1;
            return ReadPalette(*As<const ImgHandleRecord>(a), As<uint8_t>(b), As<int32_t>(p)) ? 0 : 1;
        case kImgRowAddress: {
            auto* record = As<ImgHandleRecord>(b);
            if (!img || !record) return 0;
            // Stride counts 16-bit samples: with a stride of 1280, row 3 starts 3840 samples, or
            // 7680 bytes, after Pixels. Bytes in the record is left as it was.
            const int16_t row = int16_t(p);
            // A row outside the image has no address to hand out.
            record->Handle = (img->Pixels && row >= 0 && row < img->Height)
                                 ? img->Pixels + size_t(row) * size_t(img->Stride > 0 ? img->Stride : 0)
                                 : nullptr;
            return 0;
        }
        case kImgRleEncode: {
            // Read as the room in 16-bit words, then overwritten with the words written, or 0 when
            // encoding fails.
            auto* capacity = As<uint32_t>(p);
            if (!img || !capacity) return 0;
            return RleEncode(*img, As<uint16_t>(b), *capacity) ? 1 : 0;
        }
        case kImgRleDecode:
            if (!img) return 0;
            // The length p counts bytes for depths up to 8 bits and 16-bit words above that. A run
            // that would pass the end of the buffer stops decoding, with the earlier runs already
            // written.
            return RleDecode(*img, As<const void>(b), int64_t(p), int32_t(out)) ? 1 : 0;
        case kImgWiden8:
            if (img) Widen8(*img, As<const uint8_t>(b));
            return 0;
        case kImgCopyBytes:
            // The two ranges may overlap, which memmove allows.
            if (a && b && p > 0) std::memmove(As<void>(a), As<const void>(b), size_t(p));
            return 0;
        default:
            return 1;
    }
}

// Only kBgmMeasure has a result to return; the other commands, and unknown codes, return 0.
int16_t RunBgm(int16_t command, intptr_t p) {
    switch (command) {
        case kBgmLoadSettings:
        case kBgmReloadSettings:
            LoadBackgroundSettings(As<const char>(p));
            return 0;
        case kBgmMeasure:
            return p ? MeasureNoise(*As<const ImageRecord>(p)) : 0;
        case kBgmSetRegion:
            if (p) {
                BgmRegion r;
                // Copying the bytes out means p need not be aligned for BgmRegion.
                std::memcpy(&r, As<const void>(p), sizeof(r));
                SetCheckRegion(r);
            }
            return 0;
        case kBgmSetLevelTable:
            if (p) SetLevelTable(As<const uint16_t>(p));
            return 0;
        default:
            return 0;
    }
}

}  // namespace

// Only the low 16 bits of the command select the case, so 65537 runs as 1.
KS_EXPORT int16_t imgHandler(int32_t command, intptr_t a, intptr_t b, intptr_t p, intptr_t out) {
    try {
        return RunImg(int16_t(command), a, b, p, out);
    } catch (...) {
        return 1;
    }
}

KS_EXPORT int16_t bgmHandler(int32_t command, intptr_t p, intptr_t arg) {
    (void)arg;
    try {
        return RunBgm(int16_t(command), p);
    } catch (...) {
        return 0;
    }
}

// The working buffers are sized before any sum is changed, so a failed allocation returns 1 with
// both images untouched.
KS_EXPORT int16_t imgAccumulateFrames(ImageRecord* high, ImageRecord* low, const uint16_t* const* frames,
                                      int32_t count, int32_t frameStride) {
    if (!high || !low) return 1;
    try {
        return AccumulateFrames(*high, *low, frames, count, frameStride) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// PixelDigest does not check the record, so it is tested here first. It allocates nothing, which
// is why no try block is needed.
KS_EXPORT int16_t imgPixelDigest(const ImageRecord* image, uint64_t* digest) {
    if (!image || !digest || !Usable(*image)) return 1;
    *digest = PixelDigest(*image);
    return 0;
}
