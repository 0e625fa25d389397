/*
 * Answers name and pixel-pitch queries from a constant table of USB camera models searched by
 * model code. The infrared model stands outside that table, with a code and fixed values of its
 * own. Nothing here needs an open camera or any set-up.
 */
#include "ksfg32/ModelTables.h"

namespace ksfg {

namespace {

struct UsbModel {
    int32_t Code;
    const char* Name;
    float Pitch;
};

constexpr UsbModel kUsbModels[] = {
    {170, "Zentacam-QX", 6.7f},
    {171, "Zentacam-QX", 6.7f},
    {172, "Zentacam-QX-II-1/2", 4.65f},
    {173, "Zentacam-QX-II-2/3", 6.45f},
    {186, "Zentacam-QX-UV", 6.7f},
    {187, "Zentacam-QX-IR", 6.7f},
    {188, "Zentacam-QX-II-1/2-UV", 4.65f},
    {189, "Zentacam-QX-II-1/2-IR", 4.65f},
    {190, "Zentacam-QX-II-2/3-UV", 6.45f},
    {191, "Zentacam-QX-II-2/3-IR", 6.45f},
};

// Null for a code without a row, such as 174 to 185, so callers test the result and supply their
// own fallback.
const UsbModel* FindUsbModel(int32_t code) {
    for (const UsbModel& m : kUsbModels) {
        if (m.Code == code) return &m;
    }
    return nullptr;
}

}  // namespace

bool IsUsbCameraModel(int32_t code) { return FindUsbModel(code) != nullptr; }

bool IsSupportedModel(int32_t code) { return IsUsbCameraModel(code) || code == kInfraredModelCode; }

std::string UsbModelNameByCode(int32_t code) {
    const UsbModel* m = FindUsbModel(code);
    return m ? m->Name : "";
}

float UsbPixelPitchByCode(int32_t code) {
    const UsbModel* m = FindUsbModel(code);
    return m ? m->Pitch : 6.45f;
}

std::string InfraredModelName() { return "Zentacam-QX-InGaAs"; }

float InfraredPixelPitch() { return 7.5f; }

}  // namespace ksfg
