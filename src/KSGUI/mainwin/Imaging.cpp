#include "mainwin/Imaging.h"

namespace Imaging {
namespace {

class NoImaging : public ImagingControl {
public:
    std::string LoadFile(const std::string&, std::vector<uint8_t>&) override {
        return "Graphic files cannot be read here.";
    }
    std::string SaveFile(const std::string&, const ImgHandleRecord&, int16_t, int16_t) override {
        return "Graphic files cannot be written here.";
    }
};

NoImaging gNone;
ImagingControl* gControl = nullptr;

}  // namespace

ImagingControl& Control() { return gControl ? *gControl : gNone; }
void SetControl(ImagingControl* control) { gControl = control; }

}  // namespace Imaging
