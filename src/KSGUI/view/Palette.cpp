// The palettes of the colour styles: the files of the program folder, their
// compression into one half of the colours for the low and high intensity
// scales, the current view palette and the return from an imported one.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/Trace.h"
#include "core/ViewRecords.h"
#include "ksview32.h"
#include "view/View.h"

namespace View {
namespace {

struct PaletteFiles {
    const char* Screen;
    const char* Print;
};

constexpr PaletteFiles kPaletteFiles[] = {
    {"PSHARP.256", "PPRTSHRP.256"},
    {"PSMOOTH.256", "PPRTSMTH.256"},
    {"PMONO.256", "PPRTWB.256"},
    {"PPLUSOLD.256", "PPRTOLD.256"},
};

int16_t SendColours(uint8_t* triplets, int16_t count) {
    return int16_t(ZerudeHandler(gnVM_PALETTE_CONFIG, gnCONFIG_SET, reinterpret_cast<intptr_t>(triplets),
                                 reinterpret_cast<intptr_t>(&count)));
}

}  // namespace

std::string PaletteFileName(int16_t style, bool forPrint) {
    if (style < 0 || style >= int16_t(std::size(kPaletteFiles))) return "";
    return forPrint ? kPaletteFiles[style].Print : kPaletteFiles[style].Screen;
}

void LoadPalette(int16_t style, int16_t forPrint) {
    const std::string name = PaletteFileName(style, forPrint != 0);
    if (name.empty()) return;
    const std::string path = Globals::JoinPath(Brixel::gsProgramFolder, name);
    if (Globals::FileExists(path) != 0) {
        Globals::ShowInfoMessage("File Error",
                                 "The color palette file " + path + " was not found. Please reinstall software.");
        return;
    }
    DebugTrace("Loading:" + path);

    std::ifstream file(path, std::ios::binary);
    uint8_t bytes[kPaletteBytes] = {};
    file.read(reinterpret_cast<char*>(bytes), kPaletteBytes);
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff length = std::max<std::streamoff>(0, file.tellg());
    const int16_t count = length > 767 ? int16_t(256) : int16_t(std::lround(double(length) / 3.0));

    switch (Plot.ColorScale) {
        case 2:  // Low intensity: the file's colours in the lower half, white above.
            for (int i = 0; i < 128; ++i) std::copy_n(bytes + 6 * i, 3, CurrentPalette + 3 * i);
            std::fill(CurrentPalette + 384, CurrentPalette + kPaletteBytes, uint8_t(255));
            break;
        case 3:  // High intensity: black below, the file's colours in the upper half.
            std::fill(CurrentPalette, CurrentPalette + 384, uint8_t(0));
            for (int i = 0; i < 128; ++i) std::copy_n(bytes + 6 * i, 3, CurrentPalette + 384 + 3 * i);
            break;
        default: std::copy(std::begin(bytes), std::end(bytes), CurrentPalette); break;
    }

    uint8_t copy[kPaletteBytes];
    std::copy(std::begin(CurrentPalette), std::end(CurrentPalette), copy);
    const int16_t s = SendColours(copy, count);
    if (s != 0) Globals::ShowViewError(s);
}

void RestorePalette() {
    if (!gbImportedPaletteInUse) return;
    std::copy(std::begin(CurrentPalette), std::end(CurrentPalette), ImportedPalette);
    SendColours(ImportedPalette, 256);
    gbImportedPaletteInUse = false;
}

}  // namespace View
