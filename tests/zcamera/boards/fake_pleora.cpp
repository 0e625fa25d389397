// A stand-in for the Ethernet video link's library.
#include <cstdint>
#include <cstring>

#include "fake_boards.h"

// Plays the link's library with one state that a test reaches through FakePleora(). The window set
// last decides the width, height and frame size reported afterwards, all 0 until then.
static FakePleoraState gState;

extern "C" {
FakePleoraState* FakePleora() { return &gState; }
uintptr_t CY_Open(const char* configuration) {
    // Another configuration name gives link 0.
    return std::strcmp(configuration, "grbpleora.xml") == 0 ? gState.Link : 0;
}
int32_t CY_SetWOI(uintptr_t, uint32_t width, uint32_t height) {
    gState.WoiWidth = width, gState.WoiHeight = height;
    return 1;
}
uint32_t CY_GetWidth(uintptr_t) { return gState.WoiWidth; }
uint32_t CY_GetHeight(uintptr_t) { return gState.WoiHeight; }
// Two bytes a pixel: 320 x 256 gives 163840.
uint32_t CY_GetFrameSizeInBytes(uintptr_t) { return gState.WoiWidth * gState.WoiHeight * 2; }
int32_t CY_GrabImage(uintptr_t, void* destination, uint32_t bytes) {
    if (gState.GrabResult) std::memset(destination, 4, bytes);
    return gState.GrabResult;
}
int32_t CY_Close(uintptr_t) { return 1; }
}
