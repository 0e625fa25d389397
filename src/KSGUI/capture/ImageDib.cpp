// The image as a packed bitmap and back, through the image operations
// library.
#include "capture/Image.h"
#include "capture/Options.h"
#include "core/ViewRecords.h"
#include "ksview32.h"

namespace Image {

ImgHandleRecord ImageToDib(const ImageRecord& image, bool usePalette) {
    // Zero-filled first, so the 24-bit request leaves the scaling, aspect and palette fields at
    // zero.
    DibOptions request{};
    if (usePalette) {
        request.BitCount = 8;
        request.GreyScaling = View::Plot.ColorScale;
        request.AspectCorrect = 1;
        request.PaletteCount = 256;
        request.Palette = View::CurrentPalette;
    } else {
        request.BitCount = 24;
    }
    ImgHandleRecord bitmap{};
    imgHandler(kImgExportDib, reinterpret_cast<intptr_t>(&image), reinterpret_cast<intptr_t>(&request), 0,
               reinterpret_cast<intptr_t>(&bitmap));
    return bitmap;
}

void* FreeDib(ImgHandleRecord& bitmap) {
    imgHandler(kImgFreeHandle, reinterpret_cast<intptr_t>(&bitmap), 0, 0, 0);
    // The handler receives the record's address, so the handle is read only after the call and
    // shows what the call left there.
    return bitmap.Handle;
}

int16_t ImportDib(ImageRecord& image, const ImgHandleRecord& bitmap, bool fixAspect) {
    const int16_t aspect = fixAspect ? 1 : 0;
    imgHandler(kImgImportDib, reinterpret_cast<intptr_t>(&image), reinterpret_cast<intptr_t>(&bitmap),
               reinterpret_cast<intptr_t>(&aspect), 0);
    // Passed by address: it goes in as 256, the number of palette entries asked for, and is read
    // again after the call. A count of zero or less leaves the view's palette alone.
    int32_t count = 256;
    const int16_t status = imgHandler(kImgReadPalette, reinterpret_cast<intptr_t>(&bitmap),
                                      reinterpret_cast<intptr_t>(View::ImportedPalette),
                                      reinterpret_cast<intptr_t>(&count), 0);
    if (count > 0 && Options::UsePalette > 0) {
        // The view's handler takes the address of a 16-bit count, so the 32-bit one is narrowed
        // into its own variable.
        int16_t colours = int16_t(count);
        ZerudeHandler(gnVM_PALETTE_CONFIG, gnCONFIG_SET, reinterpret_cast<intptr_t>(View::ImportedPalette),
                      reinterpret_cast<intptr_t>(&colours));
        View::gbImportedPaletteInUse = true;
    }
    return status;
}

}  // namespace Image
