#include "capture/Options.h"

#include "core/IniFiles.h"

namespace Options {

int16_t VGAPixels = 1;
int16_t Compress = 0;
int16_t UsePalette = 0;

void SetDefaultOptions() {
    VGAPixels = 1;
    Compress = 0;
    UsePalette = 0;
}

int16_t LoadOptions(const std::string& iniPath) {
    VGAPixels = IniFiles::ReadInteger("Options", "VGAPixels", VGAPixels, iniPath, 0, 0);
    Compress = IniFiles::ReadInteger("Options", "Compress", Compress, iniPath, 0, 0);
    UsePalette = IniFiles::ReadInteger("Options", "UsePalette", UsePalette, iniPath, 0, 0);
    return 0;
}

}  // namespace Options
