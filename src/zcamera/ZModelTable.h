// The camera models the library knows, searched in order by the USB
// product identifier of the camera's boot memory; row 0 stands for an
// unknown product.
#pragma once

#include <cstdint>

namespace zcam {

enum ZFamily : int32_t { ZFamilyArea = 0, ZFamilyQUNO = 1, ZFamilyDRUMEL = 2, ZFamilyLine = 3 };

struct ZModelRow {
    uint32_t ProductId;
    const char* LogicFile;
    const char* ModelName;
    const char* InterfaceName;
    int32_t OutputFactor;
    int32_t TemperatureConverter;
    int32_t ReadoutSelector;
    int32_t Continuous;
    int32_t BitsPerPixel;
    int32_t ImageSourceSwitch;
    int32_t Width, Height;
    int32_t NeedsBoard;
    int32_t Family;
    uint8_t Flash;
    uint8_t HardwareInversion;
    const char* BoardLogic;
    const char* BoardName;
    uint8_t ReadoutPolarity;
    uint8_t SoftwareInversion;
    double MaxFrameRate;
    double DefaultFrameRate;
    int32_t Samples;
};

constexpr int kModelRows = 81;
extern const ZModelRow kModelTable[kModelRows];

// The first row whose product identifier matches (low 16 bits), else row 0.
const ZModelRow* FindModelRow(uint32_t product, int* rowIndex = nullptr);

}  // namespace zcam
