// The logic image one camera model needs after every power-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mqcam1/DeviceContext.h"

namespace mqcam1 {

constexpr NTSTATUS STATUS_UNKNOWN_REVISION = kernel::Status(0xC0000058);
constexpr uint32_t kLogicImageBytes = 158224;

struct LogicImage {
    const uint8_t* data;
    uint32_t size;
    uint32_t selector;  // written to register 8 before the image
};

struct LogicImageRow {
    uint16_t idProduct;
    uint16_t bcdDevice;
    LogicImage image;  // the made-up image a simulated camera is sent
};

// The table of cameras that need an upload (one row).
const LogicImageRow& LogicImageTable();

// The file holding the camera maker's logic image, which a real camera of
// the table's row is sent (only when it is exactly the image's size); empty
// or missing: a real camera is sent nothing. Set by the driver's host.
void SetLogicImageFile(const std::string& path);
// Receives a line for each thing the driver could not do for a camera
// (an empty function: none).
void SetProblemSink(std::function<void(const std::string&)> sink);

// STATUS_NOT_FOUND, with `logicWithheld` set, when a real camera needs its
// image and none was supplied.
NTSTATUS UploadFirmware(DeviceContext* context);

}  // namespace mqcam1
