#include "Firmware.h"

#include <array>

#include "UsbTransport.h"

namespace mqcam1 {
using namespace kernel;

namespace {
constexpr uint16_t kRegisterLogic = 8;
constexpr uint32_t kLogicPresent = 0x20;
constexpr uint32_t kLogicBusy = 0x40;
constexpr uint32_t kUploadPiece = 262144;
constexpr uint32_t kImageBytes = 158224;  // a multiple of 4

// The camera's own image is not ours to carry; a placeholder of its size,
// made when the driver is compiled, stands in for it.
constexpr std::array<uint8_t, kImageBytes> MakePlaceholder() {
    std::array<uint8_t, kImageBytes> image{};
    uint32_t x = 0x2545F491u;
    for (uint32_t i = 0; i < kImageBytes; i += 4) {  // a word per round keeps compilers' step limits
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = static_cast<uint8_t>(x);
        image[i + 1] = static_cast<uint8_t>(x >> 8);
        image[i + 2] = static_cast<uint8_t>(x >> 16);
        image[i + 3] = static_cast<uint8_t>(x >> 24);
    }
    return image;
}
constexpr std::array<uint8_t, kImageBytes> kPlaceholder = MakePlaceholder();

NTSTATUS SendImage(DeviceContext* context, const LogicImage& image) {
    NTSTATUS status = WriteRegister(context, kRegisterLogic, image.selector);
    if (!NT_SUCCESS(status)) return status;
    for (uint32_t offset = 0; offset < image.size;) {
        uint32_t n = std::min(kUploadPiece, image.size - offset);
        // A failed piece ends this image; the busy poll below decides.
        if (!NT_SUCCESS(BulkTransfer(context, const_cast<uint8_t*>(image.data) + offset, n, context->outPipe, false)))
            return STATUS_UNSUCCESSFUL;
        offset += n;
    }
    for (int read = 0; read < 3; ++read) {
        uint32_t value = 0;
        status = ReadRegister(context, kRegisterLogic, &value);
        if (!NT_SUCCESS(status)) return status;
        if (!(value & kLogicBusy)) return STATUS_SUCCESS;
        if (read < 2) Sleep(Milliseconds(1));
    }
    return STATUS_UNSUCCESSFUL;
}
}  // namespace

const LogicImageRow& LogicImageTable() {
    static const LogicImageRow row{0x0057, 0x0010, {kPlaceholder.data(), kImageBytes, 0xFF}};
    return row;
}

NTSTATUS UploadFirmware(DeviceContext* context) {
    if (context->outPipe == -1 || !context->deviceDescriptor) return STATUS_SUCCESS;
    const uint8_t* d = context->deviceDescriptor;
    uint16_t product = static_cast<uint16_t>(d[10] | d[11] << 8), bcd = static_cast<uint16_t>(d[12] | d[13] << 8);
    const LogicImageRow& row = LogicImageTable();
    if (row.idProduct != product || row.bcdDevice != bcd) return STATUS_UNKNOWN_REVISION;
    uint32_t value = 0;
    NTSTATUS status = ReadRegister(context, kRegisterLogic, &value);
    if (!NT_SUCCESS(status)) return status;
    if (value & kLogicPresent) return STATUS_SUCCESS;
    int32_t previous = context->currentAltSetting;
    bool changed = previous != context->outAltSetting;
    if (changed) {
        status = SelectAlternateSetting(context, context->outAltSetting);
        if (!NT_SUCCESS(status)) return status;
    }
    bool ended = false;  // register 8 already written 0
    status = PipeReset(context, context->outPipe);
    if (NT_SUCCESS(status)) status = SendImage(context, row.image);
    if (NT_SUCCESS(status)) {
        ended = true;
        status = WriteRegister(context, kRegisterLogic, 0);
        if (NT_SUCCESS(status)) status = ReadRegister(context, kRegisterLogic, &value);
        if (NT_SUCCESS(status) && !(value & kLogicPresent)) status = STATUS_UNSUCCESSFUL;
    }
    if (!ended) WriteRegister(context, kRegisterLogic, 0);
    if (changed) {
        NTSTATUS back = SelectAlternateSetting(context, previous);
        if (NT_SUCCESS(status)) status = back;
    }
    return status;
}

}  // namespace mqcam1
