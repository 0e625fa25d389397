// The logic image one camera model needs after every power-up.
#pragma once

#include <cstdint>

#include "DeviceContext.h"

namespace mqcam1 {

constexpr NTSTATUS STATUS_UNKNOWN_REVISION = kernel::Status(0xC0000058);

struct LogicImage {
    const uint8_t* data;
    uint32_t size;
    uint32_t selector;  // written to register 8 before the image
};

struct LogicImageRow {
    uint16_t idProduct;
    uint16_t bcdDevice;
    LogicImage image;
};

// The table of cameras that need an upload (one row).
const LogicImageRow& LogicImageTable();

NTSTATUS UploadFirmware(DeviceContext* context);

}  // namespace mqcam1
