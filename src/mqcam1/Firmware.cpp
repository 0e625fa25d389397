/*
 * Loads a logic image into a camera whose register 8 shows that it has none. UploadFirmware
 * matches the device descriptor against the one-row table, takes the placeholder for a simulated
 * camera or the operator's file for a real one, and switches to the alternate setting of the out
 * pipe. SendImage then sends the bytes, after which register 8 is read again to prove the result
 * and the earlier setting is restored. The file's path and the problem sink are shared by all
 * devices and guarded by gSettingsLock.
 */
#include "mqcam1/Firmware.h"

#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "mqcam1/UsbTransport.h"

namespace mqcam1 {
using namespace kernel;

namespace {
constexpr uint16_t kRegisterLogic = 8;
constexpr uint32_t kLogicPresent = 0x20;
constexpr uint32_t kLogicBusy = 0x40;
// The 158224-byte image fits in one piece; an image of 300000 bytes would go as 262144 and then
// 37856.
constexpr uint32_t kUploadPiece = 262144;
constexpr uint32_t kImageBytes = kLogicImageBytes;  // a multiple of 4

// The camera's own image is not ours to carry; a placeholder of its size,
// made when the driver is compiled, stands in for it on a simulated camera
// only: made-up bytes in a real camera's programmable logic could harm it.
constexpr std::array<uint8_t, kImageBytes> MakePlaceholder() {
    std::array<uint8_t, kImageBytes> image{};
    // Xorshift must not start at 0, since each round would then yield 0 again.
    uint32_t x = 0x2545F491u;
    for (uint32_t i = 0; i < kImageBytes; i += 4) {  // a word per round keeps compilers' step limits
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Low byte first, written out by shifts, so the bytes do not depend on the host's byte
        // order.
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
    // The busy bit is read up to three times with a millisecond's sleep between reads; a camera
    // still busy at the third fails the upload.
    for (int read = 0; read < 3; ++read) {
        uint32_t value = 0;
        status = ReadRegister(context, kRegisterLogic, &value);
        if (!NT_SUCCESS(status)) return status;
        if (!(value & kLogicBusy)) return STATUS_SUCCESS;
        if (read < 2) Sleep(Milliseconds(1));
    }
    return STATUS_UNSUCCESSFUL;
}
std::mutex gSettingsLock;
std::string gLogicFile;
std::function<void(const std::string&)> gProblemSink;

void Problem(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(gSettingsLock);
        // Copied under the lock but called after its release, so that a sink may itself call
        // SetProblemSink without a deadlock.
        sink = gProblemSink;
    }
    if (sink) sink(text);
}

// The operator's image for a real camera; false, with the reason told,
// when there is none of the right size.
bool OperatorImage(std::vector<uint8_t>* image) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(gSettingsLock);
        path = gLogicFile;
    }
    if (path.empty()) {
        Problem("the camera's logic image was not supplied (no file is named for it)");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Problem("the camera's logic image was not supplied (" + path + " cannot be read)");
        return false;
    }
    // One byte more than the image is enough to know the file is too long.
    image->resize(kImageBytes + 1);
    // A file of the right size ends before the spare byte is filled, which puts the stream in a
    // failed state; the count of bytes read is what decides.
    in.read(reinterpret_cast<char*>(image->data()), std::streamsize(image->size()));
    image->resize(size_t(in.gcount()));
    if (image->size() != kImageBytes) {
        Problem("the camera's logic image was not supplied (" + path + " is not " + std::to_string(kImageBytes) +
                " bytes long)");
        return false;
    }
    return true;
}
}  // namespace

void SetLogicImageFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gLogicFile = path;
}

void SetProblemSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    gProblemSink = std::move(sink);
}

const LogicImageRow& LogicImageTable() {
    static const LogicImageRow row{0x0057, 0x0010, {kPlaceholder.data(), kImageBytes, 0xFF}};
    return row;
}

NTSTATUS UploadFirmware(DeviceContext* context) {
    // A camera without a bulk out pipe has no way to take an image, and that counts as success.
    if (context->outPipe == -1 || !context->deviceDescriptor) return STATUS_SUCCESS;
    const uint8_t* d = context->deviceDescriptor;
    // Both fields are little-endian: bytes 57 00 10 00 from offset 10 give product 0x0057 and
    // revision 0x0010, which is the table's row.
    uint16_t product = static_cast<uint16_t>(d[10] | d[11] << 8), bcd = static_cast<uint16_t>(d[12] | d[13] << 8);
    const LogicImageRow& row = LogicImageTable();
    if (row.idProduct != product || row.bcdDevice != bcd) return STATUS_UNKNOWN_REVISION;
    uint32_t value = 0;
    NTSTATUS status = ReadRegister(context, kRegisterLogic, &value);
    if (!NT_SUCCESS(status)) return status;
    if (value & kLogicPresent) {
        context->logicWithheld = false;
        return STATUS_SUCCESS;
    }
    LogicImage image = row.image;
    // Declared out here because image.data points into it while SendImage runs.
    std::vector<uint8_t> supplied;
    // Without a lower device the camera is taken for a real one, so the placeholder is not sent.
    const bool simulated = context->lowerDevice && context->lowerDevice->Simulated;
    if (!simulated) {
        context->logicWithheld = !OperatorImage(&supplied);
        if (context->logicWithheld) return STATUS_NOT_FOUND;
        image.data = supplied.data();
    }
    int32_t previous = context->currentAltSetting;
    bool changed = previous != context->outAltSetting;
    if (changed) {
        status = SelectAlternateSetting(context, context->outAltSetting);
        if (!NT_SUCCESS(status)) return status;
    }
    bool ended = false;  // register 8 already written 0
    status = PipeReset(context, context->outPipe);
    if (NT_SUCCESS(status)) status = SendImage(context, image);
    if (NT_SUCCESS(status)) {
        ended = true;
        status = WriteRegister(context, kRegisterLogic, 0);
        if (NT_SUCCESS(status)) status = ReadRegister(context, kRegisterLogic, &value);
        if (NT_SUCCESS(status) && !(value & kLogicPresent)) status = STATUS_UNSUCCESSFUL;
    }
    // After a failed reset or send, register 8 is still written 0; that write's result is dropped
    // so that the first error is the one returned.
    if (!ended) WriteRegister(context, kRegisterLogic, 0);
    if (changed) {
        NTSTATUS back = SelectAlternateSetting(context, previous);
        // A failure to go back is reported when nothing failed earlier.
        if (NT_SUCCESS(status)) status = back;
    }
    return status;
}

}  // namespace mqcam1
