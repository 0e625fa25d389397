// What is plugged into the simulated bus: cameras and other devices, on
// which bus, behind which parent, with what boot memory, flash and scene.
// Tests build a scenario in code; the program reads one from the file that
// ZCAMERA_SIMULATOR names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "beam.h"

namespace sim::zcam {

enum class BootRecord {
    Programmed,    // 0xC2, the vendor and product below
    Unprogrammed,  // 0xC2 with one of the pairs that carry no camera identity yet
    None,          // no 0xC2 record: the bare controller 04B4:8613
};

enum class Endpoints {
    BulkInOut,  // 0x82 and 0x06
    BulkIn,     // 0x82 alone
    LoneOut6,   // a single end point, 0x06
};

enum class FlashContent {
    Blank,                   // every byte 0xFF
    Formatted,               // the standard directory, every entry empty
    FormattedWithLogic,      // the same with a camera logic in TTB1 marked default
    Factory,                 // formatted, with the user data a camera leaves the factory with
    Image,                   // the bytes of FlashImage from address 0
};

// Temperature sensors beyond the area sensor's converter kinds 0 to 4:
// the line-scan sensor's power laws, the "Trevalon 300" sensor's, the CEMVO
// sensor's table, and the QUNO cameras' diode and thermistor.
constexpr int kLineScanSensor = 5;
constexpr int kTrevalonSensor = 6;
constexpr int kCemvoSensor = 7;
constexpr int kQunoDiode = 8;
constexpr int kQunoThermistor = 9;
constexpr int kLastSensorKind = 9;

struct CameraSpec {
    BootRecord Boot = BootRecord::Programmed;
    uint16_t Vendor = 0x1593;
    uint16_t Product = 0x8640;
    uint32_t Serial = 0;
    bool SerialInQuorixBlock = false;  // the serial at bytes 16-19 of a "quorix" block at 127, else at 64
    Endpoints Ends = Endpoints::BulkInOut;
    int SensorWidth = 320, SensorHeight = 256;
    uint16_t RawTemperature = 30000;     // auxiliary register 0
    // A sensor that reads kelvin through a temperature converter of this
    // kind (0 to 4, as the model table numbers them, or one of the sensors
    // above; -1: RawTemperature as it is), at the ambient temperature less
    // the cooling of the cooler's drive (0..4095 of the full drive's cooling).
    int TemperatureKind = -1;
    uint16_t TemperatureProduct = 0x8640;  // kind 3's formulas differ by board
    double AmbientKelvin = 300;
    double CoolingAtFullDrive = 0;
    uint16_t IdentityWord = 0x0123;      // auxiliary register 4
    bool AuxiliaryRegisters = true;      // registers 4 and 5 answer as a camera that has them
    int FifoFrames = 2;                  // full-sensor frames the FIFO holds
    // The scene: the beam's signal at the reference integration time, the
    // dark level and the read noise, in 14-bit counts.
    sim::BeamSpec Beam;
    double DarkLevel = 1000;
    double Noise = 0;
    double ReferenceIntegrationUs = 1000;
    FlashContent Flash = FlashContent::Blank;
    std::vector<uint8_t> FlashImage;
    // Once it has made this many frames the camera leaves the bus, or, when
    // `LeavesSilently`, stays on it but answers nothing more (-1: never).
    int LeaveAfterFrames = -1;
    bool LeavesSilently = false;
    CameraSpec();
};

struct DeviceSpec {
    int Bus = 0;
    int Parent = -1;  // index of the device it hangs behind, or -1 for the bus itself
    std::optional<CameraSpec> Camera;  // none: a device that is not a camera
    uint16_t Vendor = 0x046D, Product = 0xC077;
    uint8_t DeviceClass = 0;
};

struct Scenario {
    int Busses = 1;
    std::vector<DeviceSpec> Devices;
    bool RealTime = false;
    // A file the bus writes a line to the first time a camera receives a
    // kind of transfer ("camera 0 A7", "camera 2 bulk in"); empty: none.
    std::string RequestsFile;
};

// A scenario file is a few lines; a flash image is at most the camera's
// whole flash. Anything larger, and anything that is not a regular file
// (the variable may name /dev/zero), is refused unread.
constexpr size_t kMostScenarioBytes = size_t(1) << 20;
constexpr size_t kMostFlashImageBytes = size_t(4096) * 512;

// Reads a scenario file: sections [camera] and [device] with key = value
// lines (see the simulator's sample scenarios). Empty with `error` set when
// the file cannot be read, is not a regular file or is too large, or a line
// is not understood (a flash image that cannot be had names its reason).
std::optional<Scenario> ReadScenario(const std::string& path, std::string* error);

}  // namespace sim::zcam
