// Feeds the colour-profile reader with any file: the bytes become the
// profile a camera loads in colour mode 3, for an 8-bit to a 16-bit camera.
// The palette must come out whole: grey, a profile of 256 entries or one
// entry per pixel value, or the red ramp; never more than it has room for.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zcamera/ZDisplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string path = "/tmp/zcam-profile-fuzz-" + std::to_string(getpid());
    const uint32_t bits = 8 + data[0] % 9;  // 8 to 16 bits per pixel
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    zcam::ZDisplay display;
    display.Build(64, 32, (1u << bits) - 1);
    display.SetProfilePath(path);
    display.SetColourMode(zcam::ZColourProfile, (1u << bits) - 1);
    const uint32_t length = display.PaletteLength();
    if (display.ColourMode() != zcam::ZColourProfile) std::abort();
    if (length != 256 && length != (1u << bits)) std::abort();
    if (length > zcam::kPaletteRoom) std::abort();
    if (display.LargePalette() != (length != 256)) std::abort();
    std::remove(path.c_str());
    return 0;
}
