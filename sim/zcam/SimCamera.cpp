/*
 * Plays the camera's end of the USB link, taking control requests and 16-bit command words and
 * answering with status words, flash contents and image data. Control handles uploads, boot memory
 * and flash, and passes command words to BulkOut, which gives them one at a time to Word; the
 * camera family's own handler sees a word before the common decoding. Images are made from a scene
 * computed once in the constructor and queued as bytes in a FIFO that TakeFromFifo drains. Running
 * cameras have no thread: they hold a next due time, and ProduceDueFrames catches up with the
 * clock when called. Nothing is imaged until the logic runs, either from flash at PowerUp or after
 * a complete main upload and three reset words.
 */
#include "SimCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "CalibrationScene.h"
#include "LogicImage.h"

namespace sim::zcam {

namespace {

static_assert(kMostFlashImageBytes == size_t(kFlashPages) * kFlashPageSize, "an image fills the flash at most");

constexpr int kDirectoryAddress = kFlashPageSize;  // page 1
constexpr int kDirectoryEntries = 32;
// An entry holds its type in byte 0, sequence in byte 1, usage in byte 2, data length in bytes 4-7
// and start page in bytes 8-9, low byte first. A type of 0 marks the end of the used entries for
// StoreInFlash.
constexpr int kEntrySize = 16;
constexpr uint8_t kTypeTtb1 = 1;
// LogicInFlash starts the camera from a type 1 entry with this usage mark; StoreInFlash writes 1
// instead, so data stored through it is not taken as start-up logic.
constexpr uint8_t kUsageDefault = 2;
// Area and QUNO levels stop at 14 bits, which leaves bits 15 and 14 of a word free for the
// first-pixel and last-pixel marks of MakeFrame.
constexpr uint16_t kPixelMax = 0x3FFF;
// Frames a clock jump makes at once; the rest are counted as dropped.
constexpr uint64_t kMostFramesAtOnce = 8;
// Lines a clock jump makes at once, the same for a line-scan camera.
constexpr uint64_t kMostLinesAtOnce = 4096;
// The line-scan logic counts 25 clock cycles a microsecond.
constexpr uint64_t kLineClockPerUs = 25;
// The CEMVO sensor's reading at every tenth kelvin from 203 K to 303 K; the
// sensor's curve runs straight between them.
constexpr uint16_t kCemvoReadings[] = {64540, 63733, 62363, 60081, 56616, 51763,
                                       45581, 38601, 31436, 24772, 19214};
// Raw words below which the QUNO thermistor's curve falls as the raw word rises.
constexpr uint16_t kThermistorLastFalling = 7672;
// The DRUMEL sensor: its size, its 12-bit converter and its frame period at 16 frames a second.
constexpr int kDrumelWidth = 1280, kDrumelHeight = 1024;
constexpr uint16_t kDrumelPixelMax = 0x0FFF;
constexpr uint64_t kDrumelFramePeriodUs = 62500;

// The top byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
// overflow a signed int.
uint32_t ReadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The user data a camera leaves the factory with: identity curves on the
// 16-bit scale, model code CA, the serial in eight digits, a map name and
// the end line.
std::vector<uint8_t> FactoryUserData(uint32_t serial) {
    std::string text;
    // Four runs of 32 lines, two axes for two curves. The integer division gives 0, 2114, 4227 and
    // so on, and exactly 65535 at i = 31.
    for (int curve = 0; curve < 2; ++curve)
        for (int axis = 0; axis < 2; ++axis)
            for (int i = 0; i < 32; ++i) text += std::to_string(i * 65535 / 31) + "\r\n";
    char serialText[16];
    // The remainder keeps the text at eight digits: serial 123456789 becomes 23456789, and serial
    // 42 becomes 00000042.
    std::snprintf(serialText, sizeof serialText, "%08u", serial % 100000000u);
    text += std::string("CA\r\n") + serialText + "\r\nQXMAP\r\n1A\r\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// The ranges do not overlap. A product outside them counts as an area camera, and so does 0x8613,
// the id PowerUp uses when boot memory holds no valid record.
SimFamily FamilyOfProduct(uint16_t product) {
    if (product == 0x8500 || product == 0x8501) return SimFamily::Drumel;
    if (product >= 0x8200 && product <= 0x8215) return SimFamily::LineScan;
    if (product >= 0x8116 && product <= 0x8120) return SimFamily::Quno;
    return SimFamily::Area;
}

// The constructor of SimCamera replaces the beam's size, offset, tilt, noise and top level, but
// leaves centre, widths and peak alone. On a model with a larger sensor the beam therefore stays
// around column 160 and row 128 unless the scenario moves it.
CameraSpec::CameraSpec() {
    Beam.Width = SensorWidth;
    Beam.Height = SensorHeight;
    Beam.CenterX = 160;
    Beam.CenterY = 128;
    Beam.SigmaX = 30;
    Beam.SigmaY = 24;
    Beam.Peak = 8000;
    Beam.MaxLevel = 65535;
}

// Builds what outlasts a power cycle: the adjusted spec, boot memory, flash and the scene. Flash
// starts as 0xFF throughout, and the chosen content is laid over it.
SimCamera::SimCamera(const CameraSpec& spec, Clock& clock)
    : spec_(spec), clock_(clock), flash_(size_t{kFlashPages} * kFlashPageSize, 0xFF) {
    // The line-scan scene is 512 lines of the sensor's 512 pixels, scrolled
    // through line by line; a QUNO or DRUMEL sensor has its model's size.
    switch (FamilyOfProduct(spec_.Product)) {
        case SimFamily::Drumel:
            spec_.SensorWidth = kDrumelWidth;
            spec_.SensorHeight = kDrumelHeight;
            break;
        case SimFamily::LineScan:
            spec_.SensorWidth = spec_.SensorHeight = kLinePixels;
            break;
        case SimFamily::Quno:
            spec_.SensorWidth = spec_.Product == 0x8118 || spec_.Product == 0x8120 ? 384 : 320;
            spec_.SensorHeight = spec_.Product == 0x8118 || spec_.Product == 0x8120 ? 288 : 240;
            break;
        default:
            break;
    }
    // Window command words carry 12-bit coordinates, so a sensor held to 4095 a side can be
    // addressed in full, and a side of at least 1 keeps the scene from being empty.
    spec_.SensorWidth = std::clamp(spec_.SensorWidth, 1, 4095);
    spec_.SensorHeight = std::clamp(spec_.SensorHeight, 1, 4095);
    // With room for one full sensor frame, a frame of a valid window fits an empty FIFO; with
    // none, MakeFrame would drop each frame.
    spec_.FifoFrames = std::max(1, spec_.FifoFrames);
    boot_.fill(0xFF);
    if (spec_.Boot != BootRecord::None) {
        // The first byte 0xC2 is what PowerUp looks for before it believes the ids, stored low
        // byte first. Without a record the bytes stay 0xFF and the fallback ids apply.
        boot_[0] = 0xC2;
        boot_[1] = static_cast<uint8_t>(spec_.Vendor);
        boot_[2] = static_cast<uint8_t>(spec_.Vendor >> 8);
        boot_[3] = static_cast<uint8_t>(spec_.Product);
        boot_[4] = static_cast<uint8_t>(spec_.Product >> 8);
    }
    if (spec_.SerialInQuorixBlock) {
        // The text takes bytes 127-132 and the serial bytes 143-146, low byte first. The plain
        // layout below has the serial at bytes 64-67 instead.
        std::memcpy(&boot_[127], "quorix", 6);
        WriteU32(&boot_[127 + 16], spec_.Serial);
    } else {
        WriteU32(&boot_[64], spec_.Serial);
    }
    switch (spec_.Flash) {
        case FlashContent::Blank:
            break;
        case FlashContent::Formatted:
            FormatFlash();
            break;
        case FlashContent::FormattedWithLogic:
            // Formatting has to come first: the store looks up its place in the directory and
            // writes nothing when there is no entry for it.
            FormatFlash();
            StoreLogicInFlash(MakeLogicImage(4096, spec_.Product));
            break;
        case FlashContent::Factory:
            FormatFlash();
            // Sequence 3 is the type 13 entry of the third of the four groups FormatFlash lays
            // out.
            StoreInFlash(13, 3, FactoryUserData(spec_.Serial));
            break;
        case FlashContent::Image:
            // A shorter image leaves the rest of the flash at 0xFF, and a longer one is cut at the
            // end of the flash.
            std::copy_n(spec_.FlashImage.begin(), std::min(spec_.FlashImage.size(), flash_.size()), flash_.begin());
            break;
    }
    // The scene's signal at the reference integration time, made once.
    sim::BeamSpec beam = spec_.Beam;
    beam.Width = spec_.SensorWidth;
    beam.Height = spec_.SensorHeight;
    // Offset, tilt and noise are taken out here because MakeFrame and LineValue add the dark level
    // and scale the signal with the integration time. An offset left in the scene would wrongly
    // grow with that time.
    beam.Offset = 0;
    beam.BackgroundTilt = 0;
    beam.GaussianNoise = 0;
    beam.PoissonNoise = false;
    beam.MaxLevel = 65535;
    sim::Frame f = sim::Generate(beam);
    // One value a sensor pixel, row after row; the readers index it with the full sensor width
    // even when a window is set.
    signal_.assign(f.Pixels.begin(), f.Pixels.end());
    sceneAnswer_ = f.Answer;
    // This needs boot memory and flash in place, since it takes the ids from one and looks for
    // start-up logic in the other.
    PowerUp();
}

// Returns the volatile state to that of a camera just powered, while boot memory and flash keep
// their contents. The ids and family are read again here, so ids written with request 0xA6 do not
// count until the next power-up.
void SimCamera::PowerUp() {
    if (boot_[0] == 0xC2) {
        vendor_ = static_cast<uint16_t>(boot_[1] | boot_[2] << 8);
        product_ = static_cast<uint16_t>(boot_[3] | boot_[4] << 8);
    } else {
        vendor_ = 0x04B4;
        product_ = 0x8613;
    }
    family_ = FamilyOfProduct(product_);
    uploadDestination_ = -1;
    upload_[0].clear();
    upload_[1].clear();
    mainUploaded_ = false;
    resets_ = 0;
    videoStream_.clear();
    videoStreamOpen_ = videoStreamComplete_ = false;
    controlBits_ = 0;
    ext_.fill(0);
    for (auto& v : extLong_) v.clear();
    extSelected_ = auxSelected_ = 0;
    // At 40 ticks a microsecond this is 1000 us. Product 0x8501 reads the same word as a decimal
    // code, 40000 x 10^-1, which makes 4000 us.
    integrationTicks_ = 40000;
    window_ = {0, 0, spec_.SensorWidth, spec_.SensorHeight};
    dataMode_ = 0xE788;
    readoutWords_.clear();
    dacWrites_.clear();
    unknownWords_.clear();
    receivedWords_.clear();
    // 255 stands for nothing selected; DacWord tests for it before it falls back to control bits 4
    // and 5.
    registerSelect_ = anasel_ = 255;
    pumping_ = false;
    fifo_.clear();
    fifoHead_ = 0;
    frames_.clear();
    dropped_ = aborts_ = endpointResets_ = 0;
    linesPerFrame_ = kLinePixels;
    std::fill(std::begin(lineTiming_), std::end(lineTiming_), 0u);
    // A line period of 0 means none has been set, and LinePeriodUs then derives one from the
    // integration time.
    linePeriod_ = settle_ = 0;
    linesMade_ = 0;
    linePid_ = 0;
    previousWord_ = 0;
    shutterOpen_ = true;
    shutterStep_[0] = shutterStep_[1] = 0;
    // A camera with complete default logic in flash is ready at once, with no upload and no
    // resets.
    logicRunning_ = LogicInFlash();
}

// Bit 7 of the request type gives the direction, set for a read. The result is the number of bytes
// moved, or kErrPipe for an unknown request, a wrong direction or a size the request does not
// take.
int SimCamera::Control(int requestType, int request, int value, int index, uint8_t* data, int size) {
    const bool in = (requestType & 0x80) != 0;
    if (size < 0 || (size > 0 && !data)) return kErrPipe;
    switch (request) {
        case 0xA4:  // start a logic upload
            if (in || (value != 0 && value != 1)) return kErrPipe;
            // Destination 0 is the main logic and 1 the video logic; -1 means that no upload is
            // open and makes a block request fail. Starting again discards the blocks already sent
            // to that destination.
            uploadDestination_ = value;
            upload_[value].clear();
            if (value == 0) {
                // A new main upload stops the running logic immediately, so a streaming camera
                // makes no more frames until the new image is complete and the resets are counted
                // afresh.
                logicRunning_ = false;
                mainUploaded_ = false;
                resets_ = 0;
            }
            return 0;
        case 0xA5:  // a logic block
            if (in || uploadDestination_ < 0) return kErrPipe;
            // Blocks are joined in the order they arrive and are not examined until the upload is
            // closed.
            upload_[uploadDestination_].insert(upload_[uploadDestination_].end(), data, data + size);
            return size;
        case 0xA6:  // boot memory write: address high, address low, data
            if (in || size != 3) return kErrPipe;
            // The address comes high byte first, unlike the flash packets: 0x00 0x40 is byte 64,
            // where the plain layout keeps the low byte of the serial.
            if (int address = data[0] << 8 | data[1]; address < kBootMemorySize)
                boot_[address] = data[2];
            else
                return kErrPipe;
            return 3;
        case 0xA7: {  // boot memory read from the offset in the index
            if (!in) return kErrPipe;
            int n = std::min(size, 64);
            // Offsets past the end of boot memory read as 0xFF rather than failing, so a read that
            // straddles the end still returns its full count.
            for (int i = 0; i < n; ++i) data[i] = index + i < kBootMemorySize ? boot_[index + i] : 0xFF;
            return n;
        }
        case 0xA8:
            if (in) return kErrPipe;
            // FD FF closes an open main upload; otherwise these are command words.
            if (uploadDestination_ == 0 && size == 2 && data[0] == 0xFD && data[1] == 0xFF) {
                // The closing bytes FD FF are also the reset word 0xFFFD. The first pair after the
                // blocks ends up here and is not counted; with the destination now -1, later pairs
                // go through BulkOut to Word and count as the three resets.
                mainUploaded_ = IsCompleteLogic(upload_[0]);
                uploadDestination_ = -1;
                return 2;
            }
            return BulkOut(data, size);
        case 0xA9: {  // status: the word at bytes 8-9
            if (!in) return kErrPipe;
            // Overdue frames are made before the word is built, so that the FIFO flags in it match
            // the clock at the time of the read.
            ProduceDueFrames();
            uint8_t reply[kStatusReplySize] = {};
            uint16_t word = StatusWord();
            reply[8] = static_cast<uint8_t>(word);
            reply[9] = static_cast<uint8_t>(word >> 8);
            // A shorter read cuts the reply, and one below 10 bytes misses part or all of the
            // status word.
            int n = std::min(size, kStatusReplySize);
            std::memcpy(data, reply, n);
            return n;
        }
        case 0xAA:  // reset the data end point; closes a video logic upload
            if (in) return kErrPipe;
            // A main upload stays open through this request; its own closing bytes end it.
            if (uploadDestination_ == 1) uploadDestination_ = -1;
            ++endpointResets_;
            return 0;
        case 0xB0:
            if (in) return kErrPipe;
            return FlashWrite(data, size);
        case 0xB1:
            if (in) return kErrPipe;
            return FlashReadRequest(data, size);
        case 0xB2:
            if (!in) return kErrPipe;
            return FlashReadData(data, size);
        default:
            return kErrPipe;
    }
}

// Splits the bytes into words, low byte first, so 0x80 0xFF is the start word 0xFF80. An odd last
// byte is ignored but still counted in the result.
int SimCamera::BulkOut(const uint8_t* data, int size) {
    for (int i = 0; i + 1 < size; i += 2) {
        const uint16_t w = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
        receivedWords_.push_back(w);
        Word(w);
        // Set after the word is handled, because LineWord compares the present word with the one
        // before it.
        previousWord_ = w;
    }
    return size;
}

// Until the logic runs, the status reads 0xFFFF whatever register is selected.
uint16_t SimCamera::StatusWord() const { return logicRunning_ ? AuxiliaryRegister(auxSelected_) : 0xFFFF; }

uint16_t SimCamera::AuxiliaryRegister(uint8_t n) const {
    switch (n) {
        case 0:
            // A negative kind returns the scenario's fixed raw word. Otherwise the sensor sits
            // below ambient in proportion to the cooler's drive, the whole of CoolingAtFullDrive
            // at 4095, and the result is turned into the raw word of that sensor kind.
            if (spec_.TemperatureKind < 0) return spec_.RawTemperature;
            return RawForKelvin(spec_.TemperatureKind, spec_.TemperatureProduct,
                                spec_.AmbientKelvin - spec_.CoolingAtFullDrive * CoolerDrive() / 4095.0);
        case 2: {
            // Bit 15 says that another whole frame or line would not fit, bit 14 that the FIFO is
            // empty. The capacity is at least one full frame, so the two are not set together.
            uint16_t bits = 0;
            const size_t frameBytes = StreamsLines() ? LineBytes() : size_t(window_.Width) * window_.Height * 2;
            if (FifoBytes() + frameBytes > FifoCapacity()) bits |= 0x8000;
            if (FifoBytes() == 0) bits |= 0x4000;
            return bits;
        }
        case 4:
            // An identity has its top three bits clear, so 0xE000 cannot be mistaken for one on a
            // camera without these registers.
            return spec_.AuxiliaryRegisters ? (spec_.IdentityWord & 0x1FFF) : 0xE000;
        case 5:
            return spec_.AuxiliaryRegisters ? 0xAAAA : 0;
        case 8:  // the cooler's drive as the camera applies it
            return CoolerDrive();
        default:
            return 0;
    }
}

// Decodes one command word. A family handler that returns true has finished with the word; one
// that returns false may still have changed state, as QunoWord does for the shutter. The exact
// words 0xFFFC, 0xFFFD and 0xFFF6 must be tested before the range from 0xFFC0, where they would
// otherwise switch control bits 30 and 27.
void SimCamera::Word(uint16_t w) {
    if (family_ == SimFamily::LineScan && LineWord(w)) return;
    if (family_ == SimFamily::Quno && QunoWord(w)) return;
    if (family_ == SimFamily::Drumel && DrumelWord(w)) return;
    if (w == 0xFF80) {
        StartFrames();
    } else if (w == 0xFFFC) {
        // Stops continuous running but leaves the frames already queued to be read; word 0xFFF6 is
        // what empties the FIFO.
        pumping_ = false;
        ++aborts_;
    } else if (w == 0xFFFD) {
        // The logic runs after a complete main upload and three resets.
        if (mainUploaded_ && ++resets_ >= 3) logicRunning_ = true;
    } else if (w == 0xFFF6) {
        fifo_.clear();
        fifoHead_ = 0;
    } else if (w >= 0xFFC0) {
        ControlBitWord(w);
    } else if ((w & 0xFF00) == 0xFC00) {
        // Selecting a register also drops its long bytes, so a new run of 0xFE words replaces the
        // old value instead of extending it. Selecting 0xE7 opens the video stream, and 0xE8
        // closes it if it is open.
        extSelected_ = static_cast<uint8_t>(w);
        extLong_[extSelected_].clear();
        if (extSelected_ == 0xE7) {
            videoStream_.clear();
            videoStreamOpen_ = true;
            videoStreamComplete_ = false;
        } else if (extSelected_ == 0xE8 && videoStreamOpen_) {
            videoStreamOpen_ = false;
            videoStreamComplete_ = true;
        }
    } else if ((w & 0xFF00) == 0xFD00) {
        uint8_t v = static_cast<uint8_t>(w);
        ext_[extSelected_] = v;
        // Register 0xFF picks what the status request returns: 0xFCFF followed by 0xFD02 makes it
        // report the FIFO flags of auxiliary register 2.
        if (extSelected_ == 0xFF) auxSelected_ = v;
        if (extSelected_ == 0xE7 && videoStreamOpen_) videoStream_.push_back(v);
    } else if ((w & 0xFF00) == 0xFE00) {
        // Long values build up a byte at a time, low byte first, and CoolerDrive reads the first
        // two as a word.
        extLong_[extSelected_].push_back(static_cast<uint8_t>(w));
    } else if (w >= 0x8000 && w < 0xC000) {
        // The top digit 8, 9, A or B picks first row, last row, first column or last column, and
        // the low 12 bits are the position: 0x9064 makes row 100 the last. A line-scan camera
        // never gets here with 0x9, as LineWord takes it for the frame length.
        windowParts_[(w >> 12) - 8] = w & 0xFFF;
    } else if (w == 0xC001) {
        // the first half of the window latch; the window applies at 0xD001
    } else if (w == 0xD001) {
        // The four window parts take effect together here, so frames made while they are being
        // sent still use the old window.
        ApplyWindow();
    } else {
        const uint8_t high = static_cast<uint8_t>(w >> 8), low = static_cast<uint8_t>(w);
        switch (high) {
            case 0xE0:
            case 0xE1:
            case 0xE2:
            case 0xE3:
                integrationBytes_[high - 0xE0] = low;
                // The low byte, 0xE0, latches the whole value, so the three higher bytes have to
                // be sent before it. The readout word works the same way with 0xF6.
                if (high == 0xE0) integrationTicks_ = ReadU32(integrationBytes_);
                break;
            case 0xE7:
                dataMode_ = w;
                break;
            case 0xE8:
            case 0xE9:
                DacWord('A', high == 0xE9, low);
                break;
            case 0xEA:
            case 0xEB:
                DacWord('B', high == 0xEB, low);
                break;
            case 0xED:
                timingSelect_ = low;
                break;
            case 0xEE:
                registerSelect_ = low;
                break;
            case 0xF0:
                anasel_ = low;
                break;
            case 0xF6:
            case 0xF7:
            case 0xF8:
            case 0xF9:
                readoutBytes_[high - 0xF6] = low;
                if (high == 0xF6) readoutWords_.push_back(ReadU32(readoutBytes_));
                break;
            default:
                // An undecoded word is kept for inspection and does not fail the transfer.
                unknownWords_.push_back(w);
                break;
        }
    }
}

void SimCamera::ControlBitWord(uint16_t w) {
    // Bits 1-5 of the word number the control bit and bit 0 is its new state: 0xFFC3 sets bit 1
    // and 0xFFC2 clears it.
    const int bit = (w >> 1) & 0x1F;
    const bool on = w & 1;
    if (on)
        controlBits_ |= 1u << bit;
    else
        controlBits_ &= ~(1u << bit);
    // The DRUMEL's bits 1 and 2 are its flash and unity gain; bit 7 clear lets its sensor run free.
    if (family_ == SimFamily::Drumel) {
        if (bit != 7) return;
        if (on) {
            pumping_ = false;
        } else if (logicRunning_ && !pumping_) {
            // The first frame comes one full period later. A pump already running is left alone,
            // so repeating the word does not shift the schedule.
            pumping_ = true;
            nextFrameUs_ = clock_.NowUs() + FramePeriodUs();
        }
        return;
    }
    if (bit == 1 && !on) pumping_ = false;  // free run off stops the frame pump
    // A QUNO camera runs continuously while its bit 2 is set.
    if (family_ == SimFamily::Quno && bit == 2) {
        if (on && logicRunning_ && !pumping_) {
            pumping_ = true;
            nextFrameUs_ = clock_.NowUs() + FramePeriodUs();
        } else if (!on) {
            pumping_ = false;
        }
    }
}

// The gain word, the window-change word and the set-up word 0xD510 are the
// logic's own: taken, the scene is the same with them.
bool SimCamera::DrumelWord(uint16_t w) {
    return (w & 0xFF00) == 0xE400 || w == 0xFA00 || w == 0xD510;
}

// The data modes of the DRUMEL logic: 0xE788 sends the converter's 12 bits
// in each word; 0xE7F8, 0xE7E8 and 0xE7C8 send 8 of them, from bit 11, 10
// or 9 down, held at 255.
uint16_t SimCamera::DataWord(uint16_t value) const {
    int shift = 0;
    switch (dataMode_) {
        case 0xE7F8: shift = 4; break;
        case 0xE7E8: shift = 3; break;
        case 0xE7C8: shift = 2; break;
        default: return value;
    }
    // In mode 0xE7E8 a level of 1000 becomes 1000 >> 3 = 125, while 4095 would give 511 and is
    // held at 255.
    return static_cast<uint16_t>(std::min(value >> shift, 255));
}

double SimCamera::IntegrationUs() const {
    if (product_ != 0x8501) return integrationTicks_ / 40.0;
    // The CEMVO's extended code: a decimal exponent e in the top byte and a
    // mantissa m below it stand for m x 10^(e - 1) microseconds.
    const uint32_t e = integrationTicks_ >> 24, m = integrationTicks_ & 0xFFFFFF;
    // For example 0x04000019 has e = 4 and m = 25, which is 25 x 10^3 = 25000 us.
    return m * std::pow(10.0, static_cast<double>(e) - 1);
}

// Register 0 holds the trigger mode; the Y-end word the lines of a frame
// (the logic takes a Y-end of 0 right after another Y-end word as the start
// of a frame, not as one line); timing registers by their select; the DAC
// banks below.
bool SimCamera::LineWord(uint16_t w) {
    const uint8_t high = static_cast<uint8_t>(w >> 8), low = static_cast<uint8_t>(w);
    if ((w & 0xF000) == 0x9000) {
        // After 0x91FF a frame has 512 lines; a 0x9000 straight after it leaves that number alone,
        // while 0x9000 after some other word sets one line.
        if (!((previousWord_ & 0xF000) == 0x9000 && (w & 0xFFF) == 0))
            linesPerFrame_ = std::clamp((w & 0xFFF) + 1, 1, kLinePixels);
        return true;
    }
    if (high == 0xFD && extSelected_ == 0) {
        // Changing the trigger mode stops a continuous run, which then needs a new start word.
        // Writing the same mode again leaves it running.
        if (low != ext_[0]) pumping_ = false;
        ext_[0] = low;
        return true;
    }
    if (high >= 0xE0 && high <= 0xE3) {
        integrationBytes_[high - 0xE0] = low;
        if (high == 0xE0) {
            const uint32_t v = ReadU32(integrationBytes_);
            // The select from word 0xED decides which timing register the value goes to; the mask
            // keeps the index within 0-7. Select 0 is also the integration time.
            lineTiming_[timingSelect_ & 7] = v;
            if (timingSelect_ == 0) integrationTicks_ = v;
        }
        return true;
    }
    if (high >= 0xF6 && high <= 0xF9) {
        readoutBytes_[high - 0xF6] = low;
        if (high == 0xF6) {
            const uint32_t v = ReadU32(readoutBytes_);
            readoutWords_.push_back(v);
            if (timingSelect_ == 0) linePeriod_ = v;
            // Besides being recorded, this value serves as the cooler's set point: CoolerDrive
            // multiplies it by 4 to get a raw sensor reading.
            if (timingSelect_ == 1) settle_ = v;
        }
        return true;
    }
    return false;
}

// The shutter's two coils, each stepped 0xC0, 0x80, 0x40 under analogue
// select 4: the open coil (0xE9) opens it, the close coil (0xE8) closes it.
// The integration register counts down from 320.
bool SimCamera::QunoWord(uint16_t w) {
    const uint8_t high = static_cast<uint8_t>(w >> 8), low = static_cast<uint8_t>(w);
    if ((high == 0xE8 || high == 0xE9) && anasel_ == 4) {
        uint8_t& step = shutterStep_[high - 0xE8];
        // Each coil keeps its own progress, and a byte out of sequence sets it back to the start,
        // so an interrupted pulse does not move the shutter.
        if (low == 0xC0) step = 1;
        else if (low == 0x80 && step == 1) step = 2;
        else if (low == 0x40 && step == 2) step = 0, shutterOpen_ = high == 0xE9;
        else step = 0;
        return false;  // a DAC write all the same
    }
    if (high == 0xE0 || high == 0xE1) {
        integrationBytes_[high - 0xE0] = low;
        // Here the high byte latches, the reverse of the common order, so 0xE0 has to be sent
        // first. 0xE02C then 0xE101 gives register 300, hence 20 x 40 = 800 ticks or 20 us; from
        // 320 upwards the time is 0.
        if (high == 0xE1) {
            const int reg = integrationBytes_[0] | integrationBytes_[1] << 8;
            integrationTicks_ = static_cast<uint32_t>(std::max(0, 320 - reg)) * 40;
        }
        return true;
    }
    return false;
}

double SimCamera::KelvinForRaw(int kind, uint16_t raw) {
    // A raw word of 0 is read as 1, since the curves with a negative power have no value at 0.
    const double r = std::max<double>(raw, 1);
    switch (kind) {
        case kLineScanSensor:
            if (r <= 6036) return 535.34 * std::pow(r, -0.0889);
            if (r <= 12464) return 677.3 * std::pow(r, -0.1158);
            return 259.67 - 0.0026 * r;
        case kTrevalonSensor:
            return 655.23 * std::pow(r, -0.0974);
        case kCemvoSensor: {
            // A reading one below a tabled reading is that row's kelvin.
            constexpr size_t rows = std::size(kCemvoReadings);
            if (r >= kCemvoReadings[0] - 1) return 203;
            for (size_t i = 0; i + 1 < rows; ++i) {
                const double hi = kCemvoReadings[i] - 1.0, lo = kCemvoReadings[i + 1] - 1.0;
                // Raw 63732 lies at the low end of the first span, 64539 down to 63732, and gives
                // 203 + 10 = 213 K. Readings beyond either end of the table hold at 203 K or 303
                // K.
                if (r <= hi && r >= lo) return 203 + 10.0 * i + 10.0 * (hi - r) / (hi - lo);
            }
            return 303;
        }
        case kQunoDiode:
            // The raw word is a voltage on a 2.048 V scale; 1.73 V is 303.15 K, and a higher
            // voltage means a colder sensor.
            return 30 - (r * 2.048 / 65535 - 1.73) * 155.03875968992247 + 273.15;
        case kQunoThermistor: {
            const double v = 3.0 * r / 65536;
            const double c = 100000 * v / (3 - v) / 1000;
            return 0.0090033392 * std::pow(c, 4) - 0.3185549 * std::pow(c, 3) + 4.209303 * c * c - 27.554163 * c +
                   362.831162;
        }
        default:
            return 0;
    }
}

// The converters' curves solved for the raw word, held to 16 bits.
uint16_t SimCamera::RawForKelvin(int kind, uint16_t product, double t) {
    if (kind >= kLineScanSensor && kind <= kLastSensorKind) {
        // Each of these curves falls as the raw word rises: the first raw
        // word that reads t or colder.
        uint32_t lo = 1, hi = kind == kQunoThermistor ? kThermistorLastFalling : 65535;
        // Halving works because the curve falls throughout the searched range. A temperature
        // warmer than the whole curve ends at raw 1, and one colder than all of it ends at the
        // upper limit.
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (KelvinForRaw(kind, static_cast<uint16_t>(mid)) <= t) hi = mid;
            else lo = mid + 1;
        }
        return static_cast<uint16_t>(lo);
    }
    double raw = 0;
    switch (kind) {
        // At 60 K this is 1133.5 x 6.5536 = 7428.5, which the final cast cuts to 7428.
        case 0: raw = (1133 - (t - 60) * 1.6 + 0.5) * 6.5536; break;
        case 1: raw = ((1133 - (t - 50) * 1.6 + 0.5) * 4.6 - 2866) * 65536 / 2500; break;
        case 2: raw = t; break;
        case 3:
            if (product == 0x8711 || product == 0x8712)
                raw = ((t + 0.5 - 557.95) / -462.9 - 0.553) / (2.048 * 4.623946029301946e-06);
            else
                raw = ((295 - t - 0.5) / 500 + 0.015) / 9.46969696969697e-06;
            break;
        case 4: {
            // The ratio r is 1 at 292.5 K, where t + 0.5 is 293, and gives the middle raw word,
            // 32768.
            const double r = std::exp((1 / (t + 0.5) - 0.0034129692832764505) / 0.00025157232704402514);
            raw = 65536 * r / (1 + r);
            break;
        }
        default: break;
    }
    // Clamping comes before the cast because converting an out-of-range double to 16 bits is
    // undefined. An unknown kind gives 0.
    return static_cast<uint16_t>(std::clamp(raw, 0.0, 65535.0));
}

uint16_t SimCamera::CoolerDrive() const {
    // A loop with a set point drives as hard as the set point needs, up to the full drive.
    auto towards = [&](double setPoint) -> uint16_t {
        // With ambient 295 K, a set point of 275 K and 40 K of cooling at full drive, the drive is
        // 20 / 40 x 4095, cut to 2047. A set point at or above ambient needs none.
        const double lift = spec_.AmbientKelvin - setPoint;
        if (lift <= 0) return 0;
        if (spec_.CoolingAtFullDrive <= 0) return 4095;
        return static_cast<uint16_t>(std::clamp(lift / spec_.CoolingAtFullDrive * 4095, 0.0, 4095.0));
    };
    auto word = [&](uint8_t n) -> uint16_t {
        const auto& v = extLong_[n];
        // A value with fewer than two bytes sent counts as 0, so a half-sent word does not switch
        // the loop on.
        return v.size() >= 2 ? static_cast<uint16_t>(v[0] | v[1] << 8) : 0;
    };
    if (product_ == 0x8501) {
        // CEMVO: its own loop, on while P is not 0, towards the set-point word (a quarter reading).
        if (word(0xF7) == 0 || extLong_[0xF1].size() < 2) return 0;
        return towards(KelvinForRaw(kCemvoSensor, static_cast<uint16_t>(std::min(word(0xF1) * 4, 65535))));
    }
    // The line-scan loop takes over when both its P value and its set point are non-zero;
    // otherwise the drive is the last value written to the PWM DAC.
    if (family_ == SimFamily::LineScan && linePid_ != 0 && settle_ != 0)
        return towards(KelvinForRaw(kLineScanSensor, static_cast<uint16_t>(std::min<uint64_t>(settle_ * 4ull, 65535))));
    return pwm_;
}

void SimCamera::DacWord(char channel, bool high, uint8_t byte) {
    const int c = channel - 'A';
    // The low byte waits here, separately for channels A and B, and the high byte completes the
    // write. A high byte sent alone is joined to the channel's last low byte.
    if (!high) {
        dacLow_[c] = byte;
        return;
    }
    DacWrite d{channel, static_cast<uint16_t>(dacLow_[c] | byte << 8), {}};
    if (family_ == SimFamily::LineScan) {
        // The line-scan logic's DAC banks: the bank's select, then its two DACs.
        struct Bank {
            uint8_t Select;
            const char *A, *B;
        };
        static constexpr Bank kBanks[] = {{0, "VREFT", "VREFB"},         {1, "test top", "test bottom"},
                                          {2, "PWM", "VDETCOM"},         {3, "ADCVIN", "ADCVREF"},
                                          {4, "VCOMMON16", "ADCVREF16"}, {0x80, "P", "I"},
                                          {0x81, "D", "none"}};
        d.Target = "none";
        for (const Bank& b : kBanks)
            if (b.Select == registerSelect_) d.Target = c == 0 ? b.A : b.B;
        // PWM and P are the targets that change the camera's behaviour, through CoolerDrive; the
        // rest are recorded under their names.
        if (d.Target == "PWM") pwm_ = d.Value;
        if (d.Target == "P") linePid_ = d.Value;
        dacWrites_.push_back(std::move(d));
        return;
    }
    // Register select 0 or 1 wins over the analogue select, and control bits 4 and 5 count when
    // neither applies. The cooler's PWM is therefore reached with bit 4 clear, bit 5 set and
    // channel A.
    if (registerSelect_ == 0)
        d.Target = c == 0 ? "P" : "I";
    else if (registerSelect_ == 1)
        d.Target = c == 0 ? "D" : "settle";
    else if (anasel_ != 255)
        d.Target = "anasel " + std::to_string(anasel_);
    else {
        const bool b4 = ControlBit(4), b5 = ControlBit(5);
        if (!b4 && !b5)
            d.Target = c == 0 ? "ADCVIN" : "ADCVREF";
        else if (b4 && !b5)
            d.Target = "VDETCOM";
        else if (!b4 && b5) {
            d.Target = c == 0 ? "PWM" : "none";
            if (c == 0) pwm_ = d.Value;
        }
        else
            d.Target = "none";
    }
    dacWrites_.push_back(std::move(d));
}

void SimCamera::ApplyWindow() {
    const int firstRow = windowParts_[0], lastRow = windowParts_[1];
    const int firstColumn = windowParts_[2], lastColumn = windowParts_[3];
    // Both ends are inclusive: rows 10 to 19 make a height of 10.
    Window w{firstColumn, firstRow, lastColumn - firstColumn + 1, lastRow - firstRow + 1};
    // A window the sensor does not hold is not taken.
    if (w.Width < 1 || w.Height < 1 || w.X + w.Width > spec_.SensorWidth || w.Y + w.Height > spec_.SensorHeight) {
        // The refused latch word is noted and the previous window stays in force, so window_
        // always lies within the sensor and MakeFrame can index the scene without checks of its
        // own.
        unknownWords_.push_back(0xD001);
        return;
    }
    window_ = w;
}

// Never returns 0, which ProduceDueFrames relies on when it divides by the period.
uint64_t SimCamera::FramePeriodUs() const {
    // A DRUMEL integration longer than 62500 us stretches the frame period to match.
    if (family_ == SimFamily::Drumel)
        return std::max<uint64_t>(kDrumelFramePeriodUs, static_cast<uint64_t>(std::llround(IntegrationUs())));
    uint8_t high = 0xC0, low = 0xBF, enable = 0xBE;
    if (product_ == 0x8640) {
        high = 0xC3;
        low = 0xC2;
        enable = 0xC1;
    } else if (product_ == 0x8638) {
        high = 0xB9;
        low = 0xB8;
        enable = 0xBA;
    }
    // High 0x4E and low 0x20 make 0x4E20 = 20000 us, or 50 frames a second. The delay counts when
    // the enable register is exactly 1.
    uint32_t delay = uint32_t{ext_[high]} << 8 | ext_[low];
    if (ext_[enable] == 1 && delay > 0) return delay;
    return 10000;  // the sensor's own 100 Hz
}

// Four registers from 0xB2 to 0xB5, low byte first, in microseconds.
uint32_t SimCamera::TriggerDelayUs() const {
    return ext_[0xB2] | ext_[0xB3] << 8 | ext_[0xB4] << 16 | uint32_t{ext_[0xB5]} << 24;
}

uint64_t SimCamera::LinePeriodUs() const {
    // With no period set, a line takes its integration time plus 100 us: 40000 ticks give 1100 us.
    // A set period of 25000 clock cycles gives 1000 us. The floor of 1 keeps the division in
    // ProduceDueFrames valid.
    if (linePeriod_ == 0) return std::max<uint64_t>(1, integrationTicks_ / 40 + 100);
    return std::max<uint64_t>(1, linePeriod_ / kLineClockPerUs);
}

// The room is counted in bytes for full sensor frames, so a smaller window lets more frames queue
// up.
size_t SimCamera::FifoCapacity() const {
    if (StreamsLines()) return size_t(spec_.FifoFrames) * kLinePixels * LineBytes();
    return size_t(spec_.FifoFrames) * spec_.SensorWidth * spec_.SensorHeight * 2;
}

void SimCamera::StartFrames() {
    if (!logicRunning_) return;
    if (StreamsLines()) {
        // Software trigger: a frame's lines at once; continuous: one line a line period.
        if (LineMode() == 1) {
            MakeLines(linesPerFrame_);
        } else if ((LineMode() == 3 || LineMode() == 5) && !pumping_) {
            pumping_ = true;
            nextFrameUs_ = clock_.NowUs() + LinePeriodUs();
        }
        return;
    }
    if (family_ == SimFamily::Drumel) {
        // Triggered, a start word is a trigger; running free, it changes nothing.
        if (ControlBit(7)) MakeFrame(clock_.NowUs());
        return;
    }
    // Control bit 1 chooses free run, begun by the start word. With bit 1 clear and bit 2 set, the
    // start word makes no frame.
    if (ControlBit(1)) {
        if (!pumping_) {
            pumping_ = true;
            nextFrameUs_ = clock_.NowUs() + FramePeriodUs();
        }
    } else if (!ControlBit(2)) {
        MakeFrame(clock_.NowUs());  // software trigger: one frame per start
    }
}

void SimCamera::InjectTrigger() {
    if (StreamsLines()) {
        if (logicRunning_ && (LineMode() == 2 || LineMode() == 4)) MakeLines(linesPerFrame_);
        return;
    }
    // The frame goes into the FIFO at once; the trigger delay shows up in its recorded time and
    // does not hold it back.
    if (logicRunning_ && AwaitsTrigger()) MakeFrame(clock_.NowUs() + TriggerDelayUs());
}

uint64_t SimCamera::NextFrameDue() const {
    // The largest time value means that no frame is scheduled.
    return pumping_ && logicRunning_ ? nextFrameUs_ : std::numeric_limits<uint64_t>::max();
}

// Makes what has fallen due since the last call, stamping frames with their scheduled times and
// not with the time of the call.
void SimCamera::ProduceDueFrames() {
    if (!pumping_ || !logicRunning_) return;
    const uint64_t now = clock_.NowUs();
    if (nextFrameUs_ > now) return;
    const bool lines = StreamsLines();
    const uint64_t period = lines ? LinePeriodUs() : FramePeriodUs();
    const uint64_t most = lines ? kMostLinesAtOnce : kMostFramesAtOnce;
    // With the next frame due at 10000, a period of 10000 and the clock at 35000, this is 2 + 1 =
    // 3 frames, at 10000, 20000 and 30000.
    uint64_t due = (now - nextFrameUs_) / period + 1;
    if (due > most) {
        dropped_ += static_cast<int>(std::min<uint64_t>(due - most, INT32_MAX));
        // The oldest ones are skipped: with 20 frames due, 12 count as dropped, the schedule moves
        // on by 12 periods and the latest 8 are made.
        nextFrameUs_ += (due - most) * period;
        due = most;
    }
    if (lines) {
        MakeLines(static_cast<int>(due));
        nextFrameUs_ += due * period;
        return;
    }
    for (uint64_t i = 0; i < due; ++i) {
        MakeFrame(nextFrameUs_);
        nextFrameUs_ += period;
    }
}

void SimCamera::MakeFrame(uint64_t at) {
    const Window w = window_;
    const size_t count = size_t(w.Width) * w.Height;
    const size_t bytes = count * 2;
    // A frame that does not fit is dropped whole, so the FIFO never holds part of a frame that was
    // cut short for lack of room.
    if (FifoBytes() + bytes > FifoCapacity()) {
        ++dropped_;
        return;
    }
    ++framesMade_;
    // Bytes already read are removed once they make up half of the buffer, which keeps the cost of
    // moving the rest low. This happens before the write position is taken, because both the erase
    // and the resize can move the data.
    if (fifoHead_ > 0 && fifoHead_ >= fifo_.size() / 2) {
        fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<long>(fifoHead_));
        fifoHead_ = 0;
    }
    // A closed QUNO shutter leaves the sensor in the dark.
    const double scale = family_ == SimFamily::Quno && !shutterOpen_ ? 0.0 : IntegrationUs() / spec_.ReferenceIntegrationUs;
    // The area sensor complements its words unless its bit 7 (invert) is set.
    const bool straight = family_ != SimFamily::Area || ControlBit(7);
    const bool drumel = family_ == SimFamily::Drumel;
    const long most = drumel ? long{kDrumelPixelMax} : long{kPixelMax};
    const CalibrationScene* scene = SceneOf(this);
    const size_t start = fifo_.size();
    fifo_.resize(start + bytes);
    uint8_t* out = fifo_.data() + start;
    for (int y = 0; y < w.Height; ++y) {
        const float* row = signal_.data() + size_t(w.Y + y) * spec_.SensorWidth + w.X;
        for (int x = 0; x < w.Width; ++x) {
            // The signal grows linearly with the integration time and the dark level does not:
            // 8000 at half the reference time adds 4000.
            double v = spec_.DarkLevel + row[x] * scale;
            double noise = spec_.Noise;
            if (scene) {
                const size_t i = size_t(w.Y + y) * spec_.SensorWidth + size_t(w.X + x);
                // A calibration scene replaces the beam altogether, with its own level and noise
                // for the sensor pixel, counted over the full sensor rather than the window.
                v = ExpectedLevel(scene->Truth, scene->Pattern, i, scene->Scene, scene->Level, IntegrationUs(),
                                  spec_.ReferenceIntegrationUs);
                noise = scene->Truth.Noise[i];
            }
            if (noise > 0) {
                // a cheap normal deviate: the sum of four uniforms, scaled
                double sum = 0;
                for (int k = 0; k < 4; ++k) {
                    // The xorshift steps make the noise a fixed sequence for a given starting
                    // state; a state of 0 would stay 0.
                    noiseState_ ^= noiseState_ << 13;
                    noiseState_ ^= noiseState_ >> 17;
                    noiseState_ ^= noiseState_ << 5;
                    sum += noiseState_ * (1.0 / 4294967296.0);
                }
                // The sum has a mean of 2 and a variance of 4/12, so the square root of 3 brings
                // it to unit deviation. The noise cannot go beyond about 3.46 deviations.
                v += (sum - 2.0) * 1.7320508 * noise;
            }
            uint16_t p = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, most));
            // Complementing follows the clamp, so the result stays in 14 bits: a level of 100 is
            // sent as 16283.
            if (!straight) p = static_cast<uint16_t>(kPixelMax - p);
            if (drumel) p = DataWord(p);
            // The marks go on last, after the complement and the data mode, which would otherwise
            // change or discard them. A window of one pixel carries both.
            if (y == 0 && x == 0) p |= 0x8000;
            if (y == w.Height - 1 && x == w.Width - 1) p |= 0x4000;
            *out++ = static_cast<uint8_t>(p);
            *out++ = static_cast<uint8_t>(p >> 8);
        }
    }
    FrameRecord r{at, w, IntegrationUs(), sceneAnswer_};
    // The expected positions are moved to the window's coordinates, to compare directly with what
    // a reader finds in the frame; they can fall outside it if the window misses the beam.
    r.Answer.CentroidX -= w.X;
    r.Answer.CentroidY -= w.Y;
    r.Answer.PeakX -= w.X;
    r.Answer.PeakY -= w.Y;
    r.Answer.Power *= scale;
    frames_.push_back(r);
}

// A raw line: the sensor's dark level with a pattern of 32 steps along the
// line, and the scene's row; sampled twice, the first sample is the dark
// level alone and the second adds the scene. Held to the selected converter.
uint16_t SimCamera::LineValue(int row, int pixel, int sample) const {
    // The clamps keep the index within the 512 by 512 scene.
    row = std::clamp(row, 0, kLinePixels - 1);
    pixel = std::clamp(pixel, 0, kLinePixels - 1);
    const double dark = spec_.DarkLevel + pixel % 32;
    const double scene = signal_[size_t(row) * kLinePixels + size_t(pixel)] * IntegrationUs() / spec_.ReferenceIntegrationUs;
    const double v = SamplesPerPixel() == 2 && sample == 0 ? dark : dark + scene;
    const long most = ControlBit(5) ? 65535L : 4095L;  // bit 5: the 16-bit converter
    return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, most));
}

// Lines are queued as plain words, without the first-pixel and last-pixel marks that frames carry.
void SimCamera::MakeLines(int count) {
    const int samples = SamplesPerPixel();
    for (int n = 0; n < count; ++n) {
        if (FifoBytes() + LineBytes() > FifoCapacity()) {
            ++dropped_;
            // A dropped line still counts, so the scene goes on scrolling and the next line that
            // fits comes from the row it would have had anyway.
            ++linesMade_;
            continue;
        }
        if (fifoHead_ > 0 && fifoHead_ >= fifo_.size() / 2) {
            fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<long>(fifoHead_));
            fifoHead_ = 0;
        }
        const int row = static_cast<int>(linesMade_ % kLinePixels);
        const size_t start = fifo_.size();
        fifo_.resize(start + LineBytes());
        uint8_t* out = fifo_.data() + start;
        // With two samples a pixel, the whole line of first samples comes before the whole line of
        // second ones; they are not interleaved.
        for (int s = 0; s < samples; ++s)
            for (int f = 0; f < kLinePixels; ++f) {
                uint16_t v = LineValue(row, f, s);
                if (spec_.Noise > 0) {
                    noiseState_ ^= noiseState_ << 13;
                    noiseState_ ^= noiseState_ >> 17;
                    noiseState_ ^= noiseState_ << 5;
                    // A single uniform here, scaled by the square root of 12 to unit deviation, so
                    // line noise stays within about 1.73 deviations.
                    const double d = (noiseState_ * (1.0 / 4294967296.0) - 0.5) * 3.4641016 * spec_.Noise;
                    v = static_cast<uint16_t>(std::clamp(std::lround(v + d), 0L, 65535L));
                }
                *out++ = static_cast<uint8_t>(v);
                *out++ = static_cast<uint8_t>(v >> 8);
            }
        ++linesMade_;
    }
}

// Hands out bytes without regard to frame limits, so a frame can be split over several reads. An
// empty FIFO or a negative size gives 0.
int SimCamera::TakeFromFifo(uint8_t* data, int size) {
    const size_t n = std::min(FifoBytes(), static_cast<size_t>(std::max(size, 0)));
    std::memcpy(data, fifo_.data() + fifoHead_, n);
    // Reading moves the head and leaves the bytes in place; the buffer is emptied when the head
    // reaches its end, or compacted when the next frame or line is made.
    fifoHead_ += n;
    if (fifoHead_ == fifo_.size()) {
        fifo_.clear();
        fifoHead_ = 0;
    }
    return static_cast<int>(n);
}

// A packet is always 64 bytes: the address in bytes 0-3, the length in byte 4 and up to 59 bytes
// of data from byte 5.
int SimCamera::FlashWrite(const uint8_t* packet, int size) {
    if (size != 64) return kErrPipe;
    const uint32_t address = ReadU32(packet);
    const int length = packet[4];
    if (length == 0) return 64;  // the closing packet
    // The sum is done in 64 bits, because an address near the top of 32 bits would wrap round and
    // pass the check.
    if (length > 59 || uint64_t{address} + length > flash_.size()) return kErrPipe;
    std::memcpy(flash_.data() + address, packet + 5, length);
    return 64;
}

// Remembers the range for the read that follows and returns no data itself. The full 64 bytes can
// be asked for, as the reply has no header.
int SimCamera::FlashReadRequest(const uint8_t* packet, int size) {
    if (size != 64) return kErrPipe;
    const uint32_t address = ReadU32(packet);
    const int length = packet[4];
    if (length > 64 || uint64_t{address} + length > flash_.size()) return kErrPipe;
    flashReadAddress_ = address;
    flashReadLength_ = length;
    return 64;
}

int SimCamera::FlashReadData(uint8_t* data, int size) {
    if (size != 64) return kErrPipe;
    std::memset(data, 0, 64);
    // The address does not advance, so reading again without a new request returns the same bytes.
    // What lies past the requested length stays 0.
    std::memcpy(data, flash_.data() + flashReadAddress_, flashReadLength_);
    return 64;
}

// Lays out an empty directory: entries get a place, while usage and length stay 0 until something
// is stored. Entries go in rising page order, which StoreInFlash needs to work out how much room
// each has.
void SimCamera::FormatFlash() {
    uint8_t* dir = flash_.data() + kDirectoryAddress;
    std::memset(dir, 0, kFlashPageSize);
    int entry = 0;
    auto lay = [&](uint8_t type, uint8_t sequence, int startPage) {
        uint8_t* e = dir + entry++ * kEntrySize;
        e[0] = type;
        e[1] = sequence;
        e[8] = static_cast<uint8_t>(startPage);
        e[9] = static_cast<uint8_t>(startPage >> 8);
    };
    lay(1, 1, 2);
    lay(2, 1, 404);
    int page = 506;
    // Four bytes a pixel. The division drops a part page, and the two extra pages cover that and
    // the header page.
    const int fpnPages = spec_.SensorWidth * spec_.SensorHeight * 4 / kFlashPageSize + 2;
    for (int g = 1; g <= 4 && page <= kFlashPages; ++g) {
        // The first group starts its entries at pages 506, 508, 510 and 516; the next follows
        // after the sensor-sized type 9 area.
        const std::pair<uint8_t, int> steps[] = {{5, 2}, {6, 2}, {13, 6}, {9, fpnPages}};
        for (auto [type, pages] : steps) {
            if (page > kFlashPages || entry >= kDirectoryEntries) break;
            lay(type, static_cast<uint8_t>(g), page);
            page += pages;
        }
    }
}

// Fills the directory entry with this type and sequence. Returns false, with the flash unchanged,
// when there is no such entry or the data does not fit.
bool SimCamera::StoreInFlash(uint8_t type, uint8_t sequence, const std::vector<uint8_t>& data) {
    uint8_t* dir = flash_.data() + kDirectoryAddress;
    for (int i = 0; i < kDirectoryEntries; ++i) {
        uint8_t* e = dir + i * kEntrySize;
        if (e[0] != type || e[1] != sequence) continue;
        const int start = e[8] | e[9] << 8;
        // An entry's area ends where the next used entry starts, or at the end of the flash for
        // the last one.
        const int end = i + 1 < kDirectoryEntries && e[kEntrySize] != 0 ? (e[kEntrySize + 8] | e[kEntrySize + 9] << 8)
                                                                        : kFlashPages;
        // One page of the area is the header, so a type 13 entry of six pages has five for data
        // when another entry follows it.
        if (size_t(end - start - 1) * kFlashPageSize < data.size()) return false;
        const size_t header = size_t(start) * kFlashPageSize;
        std::memset(flash_.data() + header, 0, kFlashPageSize);
        std::memcpy(flash_.data() + header, "Generated by Z-API", 19);
        std::copy(data.begin(), data.end(), flash_.begin() + header + kFlashPageSize);
        e[2] = 1;  // holds data
        WriteU32(e + 4, static_cast<uint32_t>(data.size()));
        return true;
    }
    return false;
}

// Stores logic in the first type 1 entry of sequence 1 with the bits of each byte reversed, so
// 0x01 is kept as 0x80. LogicInFlash reverses them back before it checks the image.
void SimCamera::StoreLogicInFlash(const std::vector<uint8_t>& logic) {
    uint8_t* dir = flash_.data() + kDirectoryAddress;
    for (int i = 0; i < kDirectoryEntries; ++i) {
        uint8_t* e = dir + i * kEntrySize;
        if (e[0] != kTypeTtb1 || e[1] != 1) continue;
        const int start = e[8] | e[9] << 8;
        const size_t header = size_t(start) * kFlashPageSize;
        if (header + kFlashPageSize + logic.size() > flash_.size()) return;
        std::memset(flash_.data() + header, 0, kFlashPageSize);
        std::memcpy(flash_.data() + header, "Generated by Z-API", 19);
        for (size_t k = 0; k < logic.size(); ++k)
            flash_[header + kFlashPageSize + k] = ReverseBits(logic[k]);
        // Usage and length are both needed for the next power-up to find the logic: LogicInFlash
        // passes over an entry without the mark and gives up on a length of 0.
        e[2] = kUsageDefault;
        WriteU32(e + 4, static_cast<uint32_t>(logic.size()));
        return;
    }
}

// The first type 1 entry marked as default decides the outcome; if its data is incomplete or out
// of range, later entries are not tried.
bool SimCamera::LogicInFlash() const {
    const uint8_t* dir = flash_.data() + kDirectoryAddress;
    for (int i = 0; i < kDirectoryEntries; ++i) {
        const uint8_t* e = dir + i * kEntrySize;
        if (e[0] != kTypeTtb1 || e[2] != kUsageDefault) continue;
        const uint32_t length = ReadU32(e + 4);
        // The data begins one page after the entry's start page, behind the header.
        const size_t data = (size_t(e[8] | e[9] << 8) + 1) * kFlashPageSize;
        if (length == 0 || data + length > flash_.size()) return false;
        std::vector<uint8_t> logic(length);
        for (uint32_t k = 0; k < length; ++k) logic[k] = ReverseBits(flash_[data + k]);
        return IsCompleteLogic(logic);
    }
    return false;
}

}  // namespace sim::zcam
