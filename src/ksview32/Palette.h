// The logical palette: the system's static colours at 0..9 and 246..255, the
// program's colours from index 10, and the RGB table the window picture is
// converted through.
#pragma once

#include <array>
#include <cstdint>

#include "ksview32.h"

namespace ksview {

constexpr int kFirstProgramColor = 10;
constexpr int kMaxProgramColors = 220;
constexpr int kMaxColorList = 256;

// Overlay colours among the static entries.
constexpr uint8_t kBlackIndex = 0;
constexpr uint8_t kWhiteIndex = 255;

struct Palette {
    bool Created = false;
    // The program's colour list, red first, and its count (at most 220 once set).
    std::array<uint8_t, 3 * kMaxColorList> Colors{};
    int Count = 0;
    // The 256 entries as 0x00RRGGBB.
    std::array<uint32_t, 256> Rgb{};
};

// Reduces a list of more than 220 colours to 220 in place; shorter lists are
// left alone. Returns the new count.
int ResampleColors(uint8_t* rgb, int count);

// Places the static colours and the program colours into Rgb.
void BuildPaletteEntries(Palette& palette);

// The colours used at open, until the program sends its own: 256 entries.
void DefaultColorList(uint8_t* rgb256);

// The 20 static colours: entries 0..9 and 246..255.
uint32_t StaticColor(int index);

// Commands.
uint16_t viewOpenPalette();  // open step 5
uint16_t viewRealizePalette();
uint16_t viewPaletteConfig(int selector, uint8_t* rgb, int16_t* count);
uint16_t viewSetDC(intptr_t otherContext);
uint16_t viewGetSystemPalette(SystemPaletteRecord* record);
uint16_t viewCopyToClipboard();
void viewReleasePalette();

}  // namespace ksview
