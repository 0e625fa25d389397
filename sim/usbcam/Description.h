// What a simulated USB camera is: read from a small description file of
// "key = value" lines ('#' starts a comment). Keys:
//   vendor, product (the model id), bcd          numbers (0x.. hex)
//   serial, manufacturer, model                  texts of the string descriptors
//   sensor = W x H, bitdepth = n                 sensor size and bits (register 416)
//   code = c, codes = c1, c2, ...                current video pixel-format word and the codes offered
//   rates = r1, r2, ...                          words answered by the rate register, one per read
//   pins = 1 | 2, highspeed = 0 | 1              still pin, 512- or 64-byte bulk packets
//   beam = cx, cy, sigma, peak | pattern         frame content
//   beam = cx, cy, sigmaX, sigmaY, angle, peak   an elliptical beam rotated by `angle`
//                                                degrees (counter-clockwise, y down)
//   eeprom = 0xA0, 0xA2 ...                      I2C EEPROM chips (8-bit addresses), 32 KiB each
//   logic = present | missing                    whether the camera holds its logic image
//   logic_bytes = n                              the size of the logic image it accepts
//   frame_interval_ms = n                        time between frame starts
//   made_ahead = 0 | 1                           1: a frame's bytes are made once and sent
//                                                again while the mode stays (benchmarks)
//   eeprom_hex.A = hex bytes                     contents of EEPROM A from chip address 0
//   presence = path                              the camera leaves the bus when that file
//                                                no longer exists (a path relative to the
//                                                description file's folder)
//   dark = f                                     level of a pixel without light, a fraction
//                                                of full scale (0 unless given)
//   response = exposure_us, gain                 the exposure and gain at which the beam has
//                                                its peak: the signal above the dark level
//                                                follows both in proportion, up to full
//                                                scale (without it the beam never changes)
//   removal = told | silent                      told: the host hears of the camera's
//                                                leaving from the simulator; silent: only
//                                                from transfers that fail for want of the
//                                                device, as on a real bus
//   bus = simulated | real                       real: the host offers the camera as a real
//                                                one, which the driver never sends a logic
//                                                image of its own making
//   reg.N = v                                    any 32-bit register (N decimal or 0x hex)
//
// The camera API's choices the camera follows: the permanent buffer lives at
// chip address 0 of EEPROM 0xAE (list it under `eeprom`), register 0x4E48 = 1
// sends one video frame per trigger pulse, registers 0x4E00 to 0x4E3C are
// the analogue bank and 0x4E40 / 0x4E44 the output select and value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct UsbCamDescription {
    uint16_t vendorId = 0x2E5C;
    uint16_t productId = 0x009A;
    uint16_t bcdDevice = 0x0100;
    std::string serial = "00012345";
    std::string manufacturer = "Pravenka";
    std::string model = "Vexam camera";
    uint32_t sensorWidth = 1280, sensorHeight = 1024;
    uint32_t bitDepth = 12;
    uint32_t formatWord = 5;
    std::vector<uint32_t> codes{5};
    std::vector<uint32_t> rates{40, 20, 10};
    int pins = 1;
    bool highSpeed = true;
    bool pattern = false;
    double beamX = 640, beamY = 512, beamSigma = 100, beamPeak = 0.8;  // peak as a fraction of full scale
    double beamSigmaY = -1, beamAngle = 0;  // sigmaY < 0: round
    std::map<uint8_t, std::vector<uint8_t>> eepromContents;
    std::string presencePath;
    std::vector<uint8_t> eeproms{0xA0, 0xA2, 0xA8};
    bool logicPresent = true;
    uint32_t logicBytes = 158224;
    uint32_t frameIntervalMs = 0;
    bool madeAhead = false;
    bool silentRemoval = false;
    bool realBus = false;
    double dark = 0;
    double responseExposureUs = 0, responseGain = 1;  // 0: the signal does not follow
    std::map<uint32_t, uint32_t> registers;
};

// A description is a few lines; a larger file, or one that is not a
// regular file (the variable may name /dev/zero), is refused unread.
constexpr size_t kMostDescriptionBytes = size_t(1) << 20;

// Parses the text; false with a message naming the line on a bad line.
bool ParseDescription(const std::string& text, UsbCamDescription& out, std::string* error);
bool LoadDescription(const std::string& path, UsbCamDescription& out, std::string* error);

// The 512 bytes of a Zentacam-QX permanent buffer as the camera API reads
// it: the two analogue bytes, the model code, the serial (8 characters) and
// two straight correction curves (32 points x = y on the 10-bit scale).
std::vector<uint8_t> ZentacamPermanentBuffer(uint8_t model, const std::string& serial, uint8_t analog9,
                                             uint8_t analog10);
// Bytes as hexadecimal digits, for `eeprom_hex` lines.
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace sim
