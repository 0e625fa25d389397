// The boot-memory tool: reads, and on request rewrites, a camera's USB
// boot record without building a camera object.
#include <cstring>

#include "zcamera/ZLog.h"
#include "zcamera/ZPause.h"
#include "zcamera/usb/ZccTransport.h"
#include "zcamera.h"

namespace zcam {

namespace {

constexpr int kBootBlock = 64;
constexpr int kBootImageWritten = 32;
constexpr int kBootWritePasses = 6;
constexpr uint8_t kBootRecordMarker = 0xC2;

// Anything but a full 64-byte transfer counts as a failure.
bool ReadBoot(ZCC_Handle* h, int address, uint8_t* block) {
    return ZCC_ControlMsg(h, kVendorIn, ZCC_REQ_BOOT_READ, 0, address, block, kBootBlock) == kBootBlock;
}

// Low byte first: 78 56 34 12 gives 0x12345678. The top byte is widened before the shift so that
// it cannot run into an int's sign bit.
uint32_t ReadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

uint32_t RegisterCamera(uint32_t index, uint16_t newProduct, uint16_t* product, uint32_t* serial) {
    if (!product) return ZC_ERR_FAILED;
    DebugOutput("Z-Camera: Scanning camera #%d\r\n", static_cast<int>(index));
    // An index above INT32_MAX would not fit the cast, so it is answered as not found.
    ZCC_Handle* h = index <= INT32_MAX ? ZCC_Open(static_cast<int32_t>(index)) : nullptr;
    if (!h) return ZC_ERR_NOT_FOUND;
    DebugOutput("Z-Camera: Opened camera #%d\r\n", static_cast<int>(index));
    uint8_t image[kBootBlock] = {};
    uint32_t result = ZC_ERR_NOT_FOUND;
    // Outputs are written only from bytes actually received.
    if (ReadBoot(h, 0, image) && image[0] == kBootRecordMarker) {
        // Both identifiers are stored low byte first: 47 05 02 10 after the marker gives vendor
        // 0x0547 and product 0x1002, one of the two pairs answered with ZC_ERR_NOT_INITIALISED.
        const uint16_t vendor = static_cast<uint16_t>(image[1] | image[2] << 8);
        const uint16_t found = static_cast<uint16_t>(image[3] | image[4] << 8);
        DebugOutput("Z-Camera: Camera #%d VID: 0x%x PID: 0x%x\r\n", static_cast<int>(index), vendor, found);
        const bool unprogrammed = (vendor == 0x0547 && found == 0x1002) || (vendor == 0x1593 && found == 0x8000);
        result = unprogrammed ? ZC_ERR_NOT_INITIALISED : ZC_OK;
        bool writeFailed = false;
        if (newProduct != 0) {
            image[3] = static_cast<uint8_t>(newProduct);
            image[4] = static_cast<uint8_t>(newProduct >> 8);
            // Each pass sends the first 32 bytes one at a time; the pauses alone take 6 x (10 + 32
            // x 10) = 1980 ms. A failed byte does not stop the rest but is remembered for the
            // result.
            for (int pass = 0; pass < kBootWritePasses; ++pass) {
                PauseMs(10);
                for (int address = 0; address < kBootImageWritten; ++address) {
                    PauseMs(10);
                    uint8_t data[3] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                       image[address]};
                    if (ZCC_ControlMsg(h, kVendorOut, ZCC_REQ_BOOT_WRITE, 0, 0, data, 3) != 3) writeFailed = true;
                }
            }
        }
        bool readFailed = false;
        uint32_t foundSerial = 0;
        if (serial) {
            uint8_t block[kBootBlock] = {};
            // A block at 127 that starts with the tag holds the serial at offset 16; without the
            // tag the serial is the first four bytes at 64.
            if (!ReadBoot(h, 127, block))
                readFailed = true;
            else if (std::memcmp(block, "quorix", 6) == 0)
                foundSerial = ReadU32(block + 16);
            else if (ReadBoot(h, 64, block))
                foundSerial = ReadU32(block);
            else
                readFailed = true;
        }
        // A failed serial read outranks a failed write and leaves both outputs untouched.
        // Otherwise the product reported is the one read before the rewrite.
        if (readFailed) {
            result = ZC_ERR_NOT_FOUND;
        } else {
            *product = found != 0 ? found : 0x8500;
            if (serial) *serial = foundSerial;
            if (writeFailed) result = ZC_ERR_FAILED;
        }
    }
    ZCC_Close(h);
    return result;
}

}  // namespace

}  // namespace zcam

// Exceptions end here as an error code, since they must not cross the C interface.
extern "C" ZC_EXPORT uint32_t ZC_RegCam(uint32_t index, uint16_t newProduct, uint16_t* product, uint32_t* serial) {
    try {
        return zcam::RegisterCamera(index, newProduct, product, serial);
    } catch (...) {
        return ZC_ERR_FAILED;
    }
}
