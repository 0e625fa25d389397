// One simulated infrared camera as the USB transport meets it: boot
// memory, logic upload, status and auxiliary registers, the command-word
// decoder, the frame FIFO fed from a beam scene, and the flash store. The
// line-scan cameras stream raw lines instead of frames, the QUNO cameras
// have a shutter, the DRUMEL cameras send their frames in the data mode
// last chosen and are triggered by control bit 7, and each family's sensor
// reads its own temperature curve.
// Not locked: the bus that holds it serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Scenario.h"
#include "SimClock.h"

namespace sim::zcam {

constexpr int kFlashPages = 4096;
constexpr int kFlashPageSize = 512;
constexpr int kBootMemorySize = 256;
constexpr int kStatusReplySize = 64;

// Negative codes as libusb 0.1 gives them on Linux.
constexpr int kErrIo = -5;
constexpr int kErrNoDevice = -19;
constexpr int kErrPipe = -32;
constexpr int kErrTimeout = -110;

// The camera families whose logic answers otherwise than the area sensor's.
enum class SimFamily { Area, Drumel, LineScan, Quno };
SimFamily FamilyOfProduct(uint16_t product);

// The line-scan sensor: a line of 512 pixels, each read once or twice.
constexpr int kLinePixels = 512;

struct Window {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const Window&) const = default;
};

// One frame the camera put into its FIFO, with what it should measure.
struct FrameRecord {
    uint64_t TimeUs = 0;
    Window Area;
    double IntegrationUs = 0;
    sim::BeamAnswer Answer;  // in the window's pixel coordinates, power scaled by the integration
};

// One write to a DAC channel and what the selects made of it.
struct DacWrite {
    char Channel = 'A';
    uint16_t Value = 0;
    std::string Target;  // "P", "I", "D", "settle", "PWM", "ADCVIN", "ADCVREF", "VDETCOM", "anasel n"
};

class SimCamera {
public:
    SimCamera(const CameraSpec& spec, Clock& clock);

    // Power comes on at plug-in: identity from the boot record, the logic
    // from flash when TTB1 holds a default entry, everything else reset.
    void PowerUp();
    uint16_t DescriptorVendor() const { return vendor_; }
    uint16_t DescriptorProduct() const { return product_; }
    const CameraSpec& Spec() const { return spec_; }

    // Vendor requests: bytes moved or a negative code.
    int Control(int requestType, int request, int value, int index, uint8_t* data, int size);
    // Command words arriving by end point 0x06.
    int BulkOut(const uint8_t* data, int size);
    // Frame data from the FIFO, as much as is there up to `size`; the bus
    // waits for frames on the clock before it asks.
    int TakeFromFifo(uint8_t* data, int size);
    // When the next frame is due (UINT64_MAX when none is coming).
    uint64_t NextFrameDue() const;
    // Makes the frames that are due by now.
    void ProduceDueFrames();
    void InjectTrigger();

    // What the camera has received and made.
    bool LogicRunning() const { return logicRunning_; }
    const std::vector<uint8_t>& MainLogic() const { return upload_[0]; }
    const std::vector<uint8_t>& VideoLogicUpload() const { return upload_[1]; }
    const std::vector<uint8_t>& VideoLogicStream() const { return videoStream_; }
    bool VideoStreamComplete() const { return videoStreamComplete_; }
    bool ControlBit(int bit) const { return (controlBits_ >> bit) & 1; }
    uint8_t ExtendedRegister(uint8_t n) const { return ext_[n]; }
    const std::vector<uint8_t>& ExtendedLongValue(uint8_t n) const { return extLong_[n]; }
    // The integration register as the logic reads it: ticks of 40 a
    // microsecond, or the CEMVO's extended code.
    double IntegrationUs() const;
    uint32_t IntegrationTicks() const { return integrationTicks_; }
    Window CurrentWindow() const { return window_; }
    uint16_t DataMode() const { return dataMode_; }
    const std::vector<uint32_t>& ReadoutWords() const { return readoutWords_; }
    const std::vector<DacWrite>& DacWrites() const { return dacWrites_; }
    const std::vector<uint16_t>& UnknownWords() const { return unknownWords_; }
    // Every command word received, in order (an upload's closing FD FF is not one).
    const std::vector<uint16_t>& ReceivedWords() const { return receivedWords_; }
    int CaptureAborts() const { return aborts_; }
    int EndpointResets() const { return endpointResets_; }
    uint64_t FramePeriodUs() const;
    uint32_t TriggerDelayUs() const;
    const std::vector<FrameRecord>& Frames() const { return frames_; }
    size_t FifoBytes() const { return fifo_.size() - fifoHead_; }
    size_t FifoCapacity() const;
    int DroppedFrames() const { return dropped_; }
    // Frames put into the FIFO since the camera was made.
    uint64_t FramesMade() const { return framesMade_; }
    std::array<uint8_t, kBootMemorySize>& BootMemory() { return boot_; }
    std::vector<uint8_t>& Flash() { return flash_; }
    uint16_t AuxiliaryRegister(uint8_t n) const;
    uint16_t StatusWord() const;
    void SetRawTemperature(uint16_t raw) { spec_.RawTemperature = raw; }
    // The sensor reads `kelvin` through converter `kind` (see CameraSpec).
    void SetTemperature(int kind, double kelvin, double coolingAtFullDrive = 0) {
        spec_.TemperatureKind = kind;
        spec_.AmbientKelvin = kelvin;
        spec_.CoolingAtFullDrive = coolingAtFullDrive;
    }
    // The raw word a converter of the kind gives at the temperature.
    static uint16_t RawForKelvin(int kind, uint16_t product, double kelvin);
    // The temperature a sensor of the new kinds (5 and above) reads for a raw word.
    static double KelvinForRaw(int kind, uint16_t raw);
    // The cooler's drive, 0..4095: the PWM value written, or what a CEMVO's
    // own loop drives towards its set point.
    uint16_t CoolerDrive() const;
    SimFamily Family() const { return family_; }

    // The line-scan camera: its lines come as a stream of raw lines of 512
    // values per sample; a read waits for as many as it asks.
    bool StreamsLines() const { return family_ == SimFamily::LineScan; }
    int SamplesPerPixel() const { return product_ == 0x8202 || product_ == 0x8203 ? 2 : 1; }
    // The mode of the logic's register 0 (0 blocked, 1 software trigger,
    // 2 burst, 3 and 5 continuous, 4 external trigger) and the lines a trigger gives.
    uint8_t LineMode() const { return ext_[0]; }
    int LinesPerFrame() const { return linesPerFrame_; }
    uint32_t LineTiming(int select) const { return lineTiming_[select & 7]; }
    uint32_t LinePeriodCycles() const { return linePeriod_; }
    uint32_t SettleTemperature() const { return settle_; }
    uint64_t LinesMade() const { return linesMade_; }
    // The noise-free value of raw pixel `pixel` of scene row `row`, sample 0 or 1.
    uint16_t LineValue(int row, int pixel, int sample) const;
    // The QUNO shutter, moved by its coil steps.
    bool ShutterOpen() const { return shutterOpen_; }

    // The DRUMEL sensor: 1280 x 1024 pixels read by a 12-bit converter, 16
    // frames a second (fewer when the integration is longer). Control bit 7
    // set, a frame per start word or trigger pulse; clear, the sensor runs
    // free. The data mode decides what a frame word carries (see DataWord).
    bool DrumelTriggered() const { return family_ == SimFamily::Drumel && ControlBit(7); }
    // The word a DRUMEL sends for a converter value in the current data mode.
    uint16_t DataWord(uint16_t value) const;

    // The flash as the library lays it out: the standard directory for the
    // sensor, and a logic kept in TTB1 (bit-reversed) marked default.
    void FormatFlash();
    void StoreLogicInFlash(const std::vector<uint8_t>& logic);
    // An entry's data as the library stores it (types other than logic and
    // correction data are kept as given); false when the entry is missing
    // or too small.
    bool StoreInFlash(uint8_t type, uint8_t sequence, const std::vector<uint8_t>& data);

private:
    void Word(uint16_t w);
    void ControlBitWord(uint16_t w);
    // The DRUMEL logic's words, true when taken.
    bool DrumelWord(uint16_t w);
    // The area sensor waits for a pulse while bit 2 is set, the DRUMEL while bit 7 is.
    bool AwaitsTrigger() const { return family_ == SimFamily::Drumel ? ControlBit(7) : ControlBit(2); }
    // The line-scan logic's words, true when taken.
    bool LineWord(uint16_t w);
    // The QUNO logic's words, true when taken.
    bool QunoWord(uint16_t w);
    void MakeLines(int count);
    uint64_t LinePeriodUs() const;
    size_t LineBytes() const { return size_t(kLinePixels) * 2 * SamplesPerPixel(); }
    void DacWord(char channel, bool high, uint8_t byte);
    void ApplyWindow();
    void MakeFrame(uint64_t at);
    void StartFrames();
    int FlashWrite(const uint8_t* packet, int size);
    int FlashReadRequest(const uint8_t* packet, int size);
    int FlashReadData(uint8_t* data, int size);
    bool LogicInFlash() const;

    CameraSpec spec_;
    Clock& clock_;
    uint16_t vendor_ = 0, product_ = 0;
    SimFamily family_ = SimFamily::Area;
    std::array<uint8_t, kBootMemorySize> boot_{};
    std::vector<uint8_t> flash_;

    // logic
    bool logicRunning_ = false;
    int uploadDestination_ = -1;  // -1: no upload open
    std::vector<uint8_t> upload_[2];
    bool mainUploaded_ = false;
    int resets_ = 0;
    std::vector<uint8_t> videoStream_;
    bool videoStreamOpen_ = false, videoStreamComplete_ = false;

    // command words
    uint32_t controlBits_ = 0;
    std::array<uint8_t, 256> ext_{};
    std::array<std::vector<uint8_t>, 256> extLong_;
    uint8_t extSelected_ = 0;
    uint8_t auxSelected_ = 0;
    uint8_t integrationBytes_[4] = {};
    uint32_t integrationTicks_ = 40000;
    uint16_t windowParts_[4] = {};  // first row, last row, first column, last column
    Window window_;
    uint16_t dataMode_ = 0xE788;
    uint8_t readoutBytes_[4] = {};
    std::vector<uint32_t> readoutWords_;
    uint8_t dacLow_[2] = {};
    uint8_t registerSelect_ = 255, anasel_ = 255, timingSelect_ = 0;
    std::vector<DacWrite> dacWrites_;
    uint16_t pwm_ = 0;
    std::vector<uint16_t> unknownWords_;
    std::vector<uint16_t> receivedWords_;
    int aborts_ = 0, endpointResets_ = 0;

    // frames
    std::vector<float> signal_;  // the beam at the reference integration, sensor size
    bool pumping_ = false;
    uint64_t nextFrameUs_ = 0;
    std::vector<uint8_t> fifo_;
    size_t fifoHead_ = 0;
    int dropped_ = 0;
    uint64_t framesMade_ = 0;
    uint32_t noiseState_ = 12345;
    std::vector<FrameRecord> frames_;
    sim::BeamAnswer sceneAnswer_;

    // line-scan logic
    int linesPerFrame_ = 512;
    uint32_t lineTiming_[8] = {};
    uint32_t linePeriod_ = 0, settle_ = 0;
    uint64_t linesMade_ = 0;
    uint16_t linePid_ = 0;  // the loop constant P of the line-scan cooler
    uint16_t previousWord_ = 0;

    // QUNO logic
    bool shutterOpen_ = true;
    uint8_t shutterStep_[2] = {};  // the close coil (0xE8) and the open coil (0xE9)

    // flash read
    uint32_t flashReadAddress_ = 0;
    int flashReadLength_ = 0;
};

}  // namespace sim::zcam
