// The imaging control over wxImage.
#pragma once

#include "mainwin/Imaging.h"

namespace WxImaging {

class Control : public Imaging::ImagingControl {
public:
    std::string LoadFile(const std::string& path, std::vector<uint8_t>& dib) override;
    std::string SaveFile(const std::string& path, const ImgHandleRecord& dib, int16_t formatCode,
                         int16_t bits) override;
};

// Installs the one control (and wx's image handlers).
void Install();
void Uninstall();

}  // namespace WxImaging
