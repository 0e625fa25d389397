// The simulated camera by itself, driven through its bus as the transport
// would drive it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LogicImage.h"
#include "sim/zcam/sim_fixture.h"

namespace {

using namespace sim::zcam;
using simtest::CameraOn;
using Bytes = std::vector<uint8_t>;

// Drives a simulated camera over its bus with the control and bulk transfers a host would send,
// then checks the replies against the camera's inner state seen through Cam(). Plug builds a new
// bus with one camera and opens it; command words are decoded only once StartLogic, or logic held
// in flash, has the logic running. Commands go out through Send, and status comes back through
// Status and Aux, which share one register selection in the camera. Time is virtual: a test moves
// sim_->Clock forward, or a waiting bulk read does.
class SimulatedCamera : public ::testing::Test {
protected:
    // May be called again within a test. The old bus goes away with its camera, so references
    // taken through Cam() before the call must not be used after it.
    void Plug(const CameraSpec& described = CameraSpec()) {
        Scenario s;
        s.Devices = {CameraOn(0)};
        s.Devices[0].Camera = described;
        sim_ = std::make_unique<simtest::SimulatedBus>(s);
        Reopen();
    }
    // Opens each device on each bus and keeps the last handle, which suffices because these
    // scenarios hold a single device. A failed ASSERT leaves only this helper, and the calling
    // test runs on.
    void Reopen() {
        auto busses = Bus().Busses();
        for (auto& b : busses)
            for (auto& d : b.Devices) handle_ = Bus().Open(d);
        ASSERT_NE(handle_, nullptr);
    }
    SimBus& Bus() { return sim_->Bus; }
    SimCamera& Cam() { return sim_->Bus.Camera(0); }
    // 0x40 marks a vendor request from host to device. The result is the number of bytes taken, or
    // a negative error code, which the tests compare directly.
    int Out(int request, int value, Bytes data = {}) {
        return Bus().ControlMsg(*handle_, 0x40, request, value, 0, data.data(), int(data.size()), 1000);
    }
    // 0xC0 marks a vendor request from device to host. The buffer shrinks to the bytes received,
    // and an error gives an empty one, so a size of 0 is how tests see a failed read.
    Bytes In(int request, int index, int size = 64) {
        Bytes b(size);
        int n = Bus().ControlMsg(*handle_, 0xC0, request, 0, index, b.data(), size, 1000);
        b.resize(n < 0 ? 0 : n);
        return b;
    }
    // Packs all words into one transfer, low byte first: 0xFFFD travels as FD FF. The camera must
    // take the whole transfer.
    void Send(std::initializer_list<uint16_t> words) {
        Bytes b;
        for (uint16_t w : words) b.insert(b.end(), {uint8_t(w), uint8_t(w >> 8)});
        ASSERT_EQ(Out(0xA8, 0, b), int(b.size()));
    }
    // The status word sits in bytes 8 and 9 of the reply, low byte first. A short or failed reply
    // gives 0, which differs from the 0xFFFF seen while no logic runs.
    uint16_t Status() {
        Bytes r = In(0xA9, 0);
        return r.size() >= 10 ? uint16_t(r[8] | r[9] << 8) : 0;
    }
    // 0xFCFF followed by 0xFD00 plus the number selects which register the status word shows.
    // Register 0 is selected again before returning, because later calls of Status rely on it.
    uint16_t Aux(uint8_t n) {
        Send({0xFCFF, uint16_t(0xFD00 | n)});
        uint16_t v = Status();
        Send({0xFCFF, 0xFD00});
        return v;
    }
    // Request 0xA4 begins the upload, 0xA5 carries the image in blocks of up to 64 bytes, and the
    // word 0xFFFD and request 0xAA close it. The logic does not run yet: three more 0xFFFD words
    // must follow.
    void Upload(const Bytes& logic) {
        Out(0xA4, 0);
        for (size_t i = 0; i < logic.size(); i += 64)
            Out(0xA5, 0, Bytes(logic.begin() + i, logic.begin() + std::min(logic.size(), i + 64)));
        Out(0xA8, 0, {0xFD, 0xFF});
        Out(0xAA, 0);
    }
    // Needed after Plug and before any test that sends command words, unless the flash already
    // supplied the logic.
    void StartLogic() {
        Upload(MakeLogicImage(1000));
        Send({0xFFFD, 0xFFFD, 0xFFFD});
        ASSERT_TRUE(Cam().LogicRunning());
    }
    ::zcam::UsbBulkReadResult Read(Bytes& into, int size, int timeoutMs = 1000) {
        // The buffer is cleared and keeps the requested size even when fewer bytes arrive, so only
        // Count in the result tells how much of it is data.
        into.assign(size, 0);
        return Bus().BulkRead(*handle_, 0x82, into.data(), size, timeoutMs);
    }

    std::unique_ptr<simtest::SimulatedBus> sim_;
    // Declared after sim_ so that it is destroyed first, while the bus it was opened on still
    // exists.
    std::unique_ptr<::zcam::UsbDeviceHandle> handle_;
};

TEST_F(SimulatedCamera, BootMemoryRoundTrip) {
    CameraSpec described;
    described.Product = 0x8640;
    described.Serial = 0x01020304;
    Plug(described);
    Bytes first = In(0xA7, 0);
    ASSERT_EQ(first.size(), 64u);
    // After the 0xC2 mark come vendor and product, low byte first: 0x1593 as 93 15 and 0x8640 as
    // 40 86.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 5), (Bytes{0xC2, 0x93, 0x15, 0x40, 0x86}));
    Bytes at64 = In(0xA7, 64);
    // The serial number starts at address 64, also low byte first, so 0x01020304 reads as 4, 3, 2,
    // 1.
    EXPECT_EQ(Bytes(at64.begin(), at64.begin() + 4), (Bytes{4, 3, 2, 1}));
    // Write a new product into bytes 3-4 as the registration tool does.
    EXPECT_EQ(Out(0xA6, 0, {0x00, 0x03, 0x08}), 3);
    // The payload is the address, high byte first, and then the value: 00 04 81 stores 0x81 at
    // address 4.
    EXPECT_EQ(Out(0xA6, 0, {0x00, 0x04, 0x81}), 3);
    // 01 00 is address 256, one past the last byte, and the write is answered with an error
    // instead of wrapping round to address 0.
    EXPECT_EQ(Out(0xA6, 0, {0x01, 0x00, 0x00}), -32) << "beyond the boot memory";
    Bytes back = In(0xA7, 0);
    EXPECT_EQ(back[3], 0x08);
    EXPECT_EQ(back[4], 0x81);
    EXPECT_EQ(Cam().DescriptorProduct(), 0x8640) << "the identity changes at the next plug-in";
    Bus().Replug(0, 0);
    // The two bytes written above, 08 at address 3 and 81 at address 4, now read as product
    // 0x8108.
    EXPECT_EQ(Cam().DescriptorProduct(), 0x8108);
}

// With a boot record, programmed or not, the device shows the record's vendor and product. Without
// one it falls back to 0x04B4 and 0x8613, whatever the spec describes.
TEST_F(SimulatedCamera, IdentityFromTheBootRecordAtPlugIn) {
    struct Case {
        BootRecord Boot;
        uint16_t Vendor, Product;
        uint16_t SeenVendor, SeenProduct;
    } cases[] = {
        {BootRecord::Programmed, 0x1593, 0x8640, 0x1593, 0x8640},
        {BootRecord::Unprogrammed, 0x0547, 0x1002, 0x0547, 0x1002},
        {BootRecord::Unprogrammed, 0x1593, 0x8000, 0x1593, 0x8000},
        {BootRecord::None, 0x1593, 0x8640, 0x04B4, 0x8613},
    };
    for (const Case& c : cases) {
        CameraSpec described;
        described.Boot = c.Boot;
        described.Vendor = c.Vendor;
        described.Product = c.Product;
        Plug(described);
        // The identity is taken from the bus listing, which is what a host sees before it opens
        // the device.
        auto dev = Bus().Busses().at(0).Devices.at(0);
        EXPECT_EQ(dev.IdVendor, c.SeenVendor);
        EXPECT_EQ(dev.IdProduct, c.SeenProduct);
        // An unprogrammed record still begins with 0xC2; only a missing one does not.
        EXPECT_EQ(In(0xA7, 0).at(0) == 0xC2, c.Boot != BootRecord::None);
    }
    // A corrupt record shows in the next read and, after a replug, in the identity.
    Plug();
    Bus().CorruptBootRecord(0);
    EXPECT_NE(In(0xA7, 0).at(0), 0xC2);
    Bus().Replug(0, 0);
    EXPECT_EQ(Cam().DescriptorVendor(), 0x04B4);
}

TEST_F(SimulatedCamera, SerialInTheQuorixBlock) {
    CameraSpec described;
    described.SerialInQuorixBlock = true;
    described.Serial = 987654;
    Plug(described);
    // Reading from address 127 puts the block's name at offset 0 and the serial at offsets 16 to
    // 19.
    Bytes block = In(0xA7, 127);
    ASSERT_EQ(block.size(), 64u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 6), "quorix");
    // Low byte first: 987654 is 0x000F1206, stored as 06 12 0F 00. The top byte is widened to
    // unsigned before the shift so that it cannot reach the sign bit of an int.
    uint32_t serial = block[16] | block[17] << 8 | block[18] << 16 | uint32_t(block[19]) << 24;
    EXPECT_EQ(serial, 987654u);
}

TEST_F(SimulatedCamera, LogicRunsAfterACompleteUploadAndThreeResets) {
    Plug();
    EXPECT_EQ(Status(), 0xFFFF);
    Bytes logic = MakeLogicImage(300);
    // Truncated: one block short.
    Upload(Bytes(logic.begin(), logic.end() - 64));
    // Even the full three resets must not start an image that is incomplete.
    Send({0xFFFD, 0xFFFD, 0xFFFD});
    EXPECT_EQ(Status(), 0xFFFF);
    Upload(logic);
    // The 0xFFFD that Upload sends does not count towards the three: with these two it would make
    // three, yet the logic must still be down.
    Send({0xFFFD, 0xFFFD});
    EXPECT_EQ(Status(), 0xFFFF) << "two resets are not enough";
    Send({0xFFFD});
    EXPECT_NE(Status(), 0xFFFF);
    // The stored image equals the uploaded bytes, so the blocks were joined in order and the
    // truncated first attempt left nothing behind.
    EXPECT_EQ(Cam().MainLogic(), logic);
    // A new upload stops the running logic.
    Out(0xA4, 0);
    EXPECT_EQ(Status(), 0xFFFF);
}

TEST_F(SimulatedCamera, LogicFromFlashAtPowerUp) {
    CameraSpec described;
    described.Flash = FlashContent::FormattedWithLogic;
    Plug(described);
    // No upload and no resets were sent: the logic in flash is enough to have it running after
    // plug-in.
    EXPECT_TRUE(Cam().LogicRunning());
    // The flash holds the logic bit-reversed behind its header page.
    const auto& flash = Cam().Flash();
    // Pages are 512 bytes. Page 2 holds the header text, ended by a zero byte, and the logic
    // itself starts at page 3.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&flash[2 * 512])), "Generated by Z-API");
    EXPECT_EQ(flash[3 * 512], ReverseBits('Z'));

    CameraSpec formatted;
    formatted.Flash = FlashContent::Formatted;
    Plug(formatted);
    EXPECT_FALSE(Cam().LogicRunning());
    // The standard layout: TTB1 at page 2, TTB2 at 404, the first group at 506.
    const uint8_t* dir = &Cam().Flash()[512];
    // The directory fills page 1 with entries of 16 bytes. Byte 0 of an entry is its kind, and
    // bytes 8 and 9 are its start page, low byte first.
    EXPECT_EQ(dir[0], 1);
    EXPECT_EQ(dir[8] | dir[9] << 8, 2);
    EXPECT_EQ(dir[16], 2);
    EXPECT_EQ(dir[24] | dir[25] << 8, 404);
    EXPECT_EQ(dir[32], 5);
    EXPECT_EQ(dir[40] | dir[41] << 8, 506);
    EXPECT_EQ(dir[17 * 16], 9) << "18 entries for 320 x 256";
    // A kind of 0 in the nineteenth place marks the end of the directory.
    EXPECT_EQ(dir[18 * 16], 0);
}

TEST_F(SimulatedCamera, AuxiliaryRegisters) {
    Plug();
    StartLogic();
    EXPECT_EQ(Aux(0), 30000) << "the raw temperature";
    EXPECT_EQ(Aux(2), 0x4000) << "FIFO empty";
    // The top three bits of register 4 are clear when the auxiliary registers exist. The older
    // camera below must show at least one of them set, which tells the two apart.
    EXPECT_EQ(Aux(4) & 0xE000, 0);
    EXPECT_EQ(Aux(5), 0xAAAA);
    // This holds because Aux selects register 0 again after each read.
    EXPECT_EQ(Status(), 30000) << "deselected: register 0";
    CameraSpec older;
    older.AuxiliaryRegisters = false;
    Plug(older);
    StartLogic();
    EXPECT_NE(Aux(5), 0xAAAA);
    EXPECT_NE(Aux(4) & 0xE000, 0);
}

TEST_F(SimulatedCamera, CommandWordsAreDecoded) {
    Plug();
    StartLogic();
    // Words from 0xFFC0 carry a bit number times two, plus one to set it: 0xFFC5 sets bit 2,
    // 0xFFC4 clears it, and 0xFFCF sets bit 7.
    Send({0xFFC1, 0xFFC3, 0xFFC5, 0xFFCF});
    EXPECT_TRUE(Cam().ControlBit(0));
    EXPECT_TRUE(Cam().ControlBit(1));
    EXPECT_TRUE(Cam().ControlBit(2));
    EXPECT_TRUE(Cam().ControlBit(7));
    Send({0xFFC4});
    EXPECT_FALSE(Cam().ControlBit(2));
    // The four low bytes form one count, highest first: 0x00009C40 is 40000, and at 40 counts per
    // microsecond that is 1000 us.
    Send({0xE300, 0xE200, 0xE19C, 0xE040});
    EXPECT_DOUBLE_EQ(Cam().IntegrationUs(), 1000.0);
    // 0x8 and 0x9 give the first and last row, 0xA and 0xB the first and last column, both ends
    // included. Rows 3 to 47 make 45, columns 16 to 111 make 96. The Window lists left, top,
    // width, height.
    Send({0x8003, 0x902F, 0xA010, 0xB06F, 0xC001, 0xD001});
    EXPECT_EQ(Cam().CurrentWindow(), (Window{16, 3, 96, 45}));
    // The last row 0x100 would make 257 rows on a sensor of 256. The window in force stays as it
    // was, and the refusal is recorded among the unknown words.
    Send({0x8000, 0x9100, 0xA000, 0xB13F, 0xC001, 0xD001});
    EXPECT_EQ(Cam().CurrentWindow(), (Window{16, 3, 96, 45})) << "257 rows do not fit";
    Send({0xE7E8});
    EXPECT_EQ(Cam().DataMode(), 0xE7E8);
    // Each readout word is built from four bytes, 0xF9 first and 0xF6 last, so these eight words
    // yield two entries in the order sent.
    Send({0xF99F, 0xF8FC, 0xF700, 0xF600, 0xF99F, 0xF8FC, 0xF700, 0xF610});
    EXPECT_EQ(Cam().ReadoutWords(), (std::vector<uint32_t>{0x9FFC0000, 0x9FFC0010}));
    // A 0xFC word selects a register and the 0xFD word after it supplies the byte. 0x27 and 0x10
    // make 0x2710, which is 10000 us.
    Send({0xFCC3, 0xFD27, 0xFCC2, 0xFD10, 0xFCC1, 0xFD01});
    EXPECT_EQ(Cam().FramePeriodUs(), 10000u);
    // 0xB2 is the lowest byte of the delay, so a 1 there with zeros above gives 1 us.
    Send({0xFCB2, 0xFD01, 0xFCB3, 0xFD00, 0xFCB4, 0xFD00, 0xFCB5, 0xFD00});
    EXPECT_EQ(Cam().TriggerDelayUs(), 1u);
    // After 0xFC04 each 0xFE word adds one byte to the value, kept in the order sent.
    Send({0xFC04, 0xFE40, 0xFE9C, 0xFE00});
    EXPECT_EQ(Cam().ExtendedLongValue(0x04), (Bytes{0x40, 0x9C, 0x00}));
    Send({0xFFFC});
    EXPECT_EQ(Cam().CaptureAborts(), 1);
    EXPECT_TRUE(Cam().UnknownWords().size() == 1);  // the refused window
}

TEST_F(SimulatedCamera, DacWritesFollowTheirSelects) {
    Plug();
    StartLogic();
    // SetPWM(0) of the system's camera, then ADC VIN and VDETCOM selects.
    Send({0xF0FF, 0xFFC9, 0xFFCB, 0xEE00, 0xE800, 0xE900, 0xEE00, 0xEA00, 0xEB00, 0xEE01, 0xE800, 0xE900,
          0xEE01, 0xEA00, 0xEB00, 0xEEFF, 0xFFC8, 0xFFCB, 0xE864, 0xE900, 0xFFC9, 0xFFCB});
    // Control bits 4 and 5 choose where the value words go: both clear means the ADC pair, bit 4
    // set with bit 5 clear means VDETCOM. The even word of a pair is the low byte: 0xE85A with
    // 0xE90A gives 0x0A5A, which is 2650.
    Send({0xFFC8, 0xFFCA, 0xE85A, 0xE90A, 0xEACA, 0xEB08, 0xFFC9, 0xFFCA, 0xE8FA, 0xE90F});
    // Target and value are compared in the order written, so a value sent under the wrong select
    // shows up here as a wrong name.
    std::vector<std::pair<std::string, uint16_t>> got;
    for (const DacWrite& d : Cam().DacWrites()) got.emplace_back(d.Target, d.Value);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, uint16_t>>{{"P", 0},
                                                                  {"I", 0},
                                                                  {"D", 0},
                                                                  {"settle", 0},
                                                                  {"PWM", 100},
                                                                  {"ADCVIN", 2650},
                                                                  {"ADCVREF", 2250},
                                                                  {"VDETCOM", 4090}}));
}

TEST_F(SimulatedCamera, VideoLogicWordStream) {
    Plug();
    StartLogic();
    // 0xFCE7 opens the stream and 0xFCE8 ends it. The last 0xFD00 belongs to the register
    // selection begun by 0xFCFF and must not be added as a sixth byte.
    Send({0xFCE7, 0xFD01, 0xFD02, 0xFD03, 0xFD00, 0xFD00, 0xFCE8, 0xFCFF, 0xFD00});
    EXPECT_TRUE(Cam().VideoStreamComplete());
    EXPECT_EQ(Cam().VideoLogicStream(), (Bytes{1, 2, 3, 0, 0}));
}

TEST_F(SimulatedCamera, FramesComeAtTheDelaysRateInVirtualTime) {
    Plug();
    StartLogic();
    Send({0xFFCF});  // image straight
    Send({0xFCC3, 0xFD27, 0xFCC2, 0xFD10, 0xFCC1, 0xFD01});  // 10000 us
    Send({0xFFC3, 0xFFC4, 0xFF80});                          // free run, pump
    // The start word alone makes no frame in free run; the first is due one full period later.
    EXPECT_TRUE(Cam().Frames().empty());
    const int frame = 320 * 256 * 2;
    Bytes data;
    // Under virtual time the read does not sleep. It moves the clock to the moment the frame is
    // due, which the next check relies on.
    auto r = Read(data, frame);
    EXPECT_EQ(r.Count, frame);
    EXPECT_EQ(sim_->Clock->NowUs(), 10000u) << "the read waited for the first frame";
    r = Read(data, frame);
    EXPECT_EQ(sim_->Clock->NowUs(), 20000u);
    ASSERT_EQ(Cam().Frames().size(), 2u);
    EXPECT_EQ(Cam().Frames()[1].TimeUs, 20000u);
    // 512-byte pieces come from the same FIFO.
    sim_->Clock->Advance(10000);
    // Advancing the clock only moves time; this call puts the frame that has come due into the
    // FIFO, so that its size can be checked before any read.
    Cam().ProduceDueFrames();
    EXPECT_EQ(Cam().FifoBytes(), size_t(frame));
    // A frame is 163840 bytes, so 320 reads of 512 bytes drain it exactly.
    for (int i = 0; i < frame / 512; ++i) ASSERT_EQ(Read(data, 512).Count, 512);
    EXPECT_EQ(Cam().FifoBytes(), 0u);
    // Leave it alone: the FIFO fills (two frames of the sensor) and the rest are dropped.
    sim_->Clock->Advance(45000);
    // From 30000 us the 45 ms bring four due frames, at 40000, 50000, 60000 and 70000 us. Two fill
    // the FIFO and set the top bit of register 2, and the others are dropped.
    EXPECT_EQ(Aux(2) & 0x8000, 0x8000);
    EXPECT_EQ(Cam().FifoBytes(), size_t(2 * frame));
    EXPECT_GT(Cam().DroppedFrames(), 0);
    // Free run off stops the pump.
    Send({0xFFC2});
    // Drains what was still in the FIFO, so that the read further down can only succeed if a new
    // frame is made.
    while (Read(data, frame).Count > 0) {
    }
    size_t made = Cam().Frames().size();
    // Ten periods pass, so a pump that was still running would certainly show new frames.
    sim_->Clock->Advance(100000);
    EXPECT_EQ(Read(data, frame, 100).Count, kErrTimeout);
    EXPECT_EQ(Cam().Frames().size(), made);
}

TEST_F(SimulatedCamera, InRealTimeAReadWaitsForTheNextFrame) {
    Scenario s;
    s.Devices = {CameraOn(0)};
    // A small sensor keeps the frame at 1024 bytes.
    s.Devices[0].Camera->SensorWidth = 32;
    s.Devices[0].Camera->SensorHeight = 16;
    // This bus is built here and not with Plug, because the test needs a clock that really runs;
    // sim_ and handle_ stay empty.
    SimBus bus(s, std::make_shared<RealClock>());
    auto dev = bus.Busses().at(0).Devices.at(0);
    auto h = bus.Open(dev);
    ASSERT_NE(h, nullptr);
    auto send = [&](Bytes b) { return bus.ControlMsg(*h, 0x40, 0xA8, 0, 0, b.data(), int(b.size()), 1000); };
    Bytes logic = MakeLogicImage(64);
    bus.ControlMsg(*h, 0x40, 0xA4, 0, 0, nullptr, 0, 1000);
    // The image is a single block of 64 bytes, so one transfer carries all of it.
    bus.ControlMsg(*h, 0x40, 0xA5, 0, 0, logic.data(), 64, 1000);
    bus.ControlMsg(*h, 0x40, 0xA8, 0, 0, Bytes{0xFD, 0xFF}.data(), 2, 1000);
    // three resets, then a 20 ms frame period (0x4E20), free run and the pump
    send({0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xC3, 0xFC, 0x4E, 0xFD, 0xC2, 0xFC, 0x20, 0xFD, 0xC1, 0xFC, 0x01,
          0xFD, 0xC3, 0xFF, 0x80, 0xFF});
    Bytes frame(32 * 16 * 2);
    const uint64_t start = bus.GetClock().NowUs();
    auto r = bus.BulkRead(*h, 0x82, frame.data(), int(frame.size()), 1000);
    const uint64_t waited = bus.GetClock().NowUs() - start;
    EXPECT_EQ(r.Count, int(frame.size()));
    // The lower bound lies under the 20 ms period because part of it may have passed before the
    // start time was taken. The upper one leaves room for a busy machine.
    EXPECT_GE(waited, 15000u);
    EXPECT_LT(waited, 1000000u);
}

TEST_F(SimulatedCamera, SoftwareAndExternalTriggers) {
    Plug();
    StartLogic();
    Bytes data;
    // With control bits 1 and 2 clear, each 0xFF80 makes one frame at once, without any time
    // passing.
    Send({0xFFC2, 0xFFC4, 0xFF80, 0xFF80});
    EXPECT_EQ(Cam().Frames().size(), 2u) << "one frame per start";
    // These two reads make room: the FIFO holds two frames of the full sensor, and both are in it.
    Read(data, 320 * 256 * 2);
    Read(data, 320 * 256 * 2);
    // Control bit 2 makes a start word arm the camera instead; the frame comes with the trigger.
    Send({0xFFC5});
    Send({0xFF80});
    EXPECT_EQ(Cam().Frames().size(), 2u) << "waits for the trigger";
    Bus().InjectTrigger(0);
    EXPECT_EQ(Cam().Frames().size(), 3u);
    auto r = Read(data, 320 * 256 * 2);
    EXPECT_FALSE(r.TimedOut);
}

TEST_F(SimulatedCamera, FramePixelsCarryTheSceneAndTheMarkers) {
    CameraSpec described;
    described.DarkLevel = 500;
    Plug(described);
    StartLogic();
    Send({0x8000, 0x900F, 0xA000, 0xB01F, 0xC001, 0xD001});  // 32 x 16 at the origin
    Send({0xFFC2, 0xFFC4, 0xFF80});                          // invert bit clear: complemented
    Send({0xFFCF, 0xFF80});                                  // invert bit set: straight
    // 0x4E20 is 20000 counts, at 40 per microsecond 500 us.
    Send({0xE300, 0xE200, 0xE14E, 0xE020, 0xFF80});          // 500 us
    Bytes a, b, c;
    Read(a, 32 * 16 * 2);
    Read(b, 32 * 16 * 2);
    Read(c, 32 * 16 * 2);
    // Pixels are 16-bit words, low byte first.
    auto px = [](const Bytes& f, int i) { return uint16_t(f[2 * i] | f[2 * i + 1] << 8); };
    // The first word of a frame carries bit 15 and the last one bit 14, above the 14 bits of the
    // pixel. The loop below therefore leaves out words 0 and 511.
    EXPECT_EQ(px(b, 0) & 0x8000, 0x8000);
    EXPECT_EQ(px(b, 511) & 0x4000, 0x4000);
    for (int i = 1; i < 511; ++i) {
        // Complemented means subtracted from 0x3FFF: a dark level of 500 appears in the first
        // frame as 15883.
        EXPECT_EQ(px(a, i), 0x3FFF - px(b, i));
        EXPECT_LE(px(b, i), 0x3FFF);
    }
    // Far from the beam the pixel is the dark level; the signal halves with the integration.
    EXPECT_EQ(px(b, 1), 500);
    const auto& frames = Cam().Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_DOUBLE_EQ(frames[2].Answer.Power * 2, frames[1].Answer.Power);
    EXPECT_EQ(frames[1].Area, (Window{0, 0, 32, 16}));
}

TEST_F(SimulatedCamera, WindowMovesTheAnswer) {
    Plug();
    StartLogic();
    // Rows 0x40 to 0xBF are 128 and columns 0x50 to 0xEF are 160, starting at column 80 and row
    // 64.
    Send({0x8040, 0x90BF, 0xA050, 0xB0EF, 0xC001, 0xD001, 0xFFCF, 0xFF80});
    ASSERT_EQ(Cam().Frames().size(), 1u);
    const FrameRecord& f = Cam().Frames()[0];
    EXPECT_EQ(f.Area, (Window{80, 64, 160, 128}));
    // The centroid is counted from the window's corner, not the sensor's: a beam at (160, 128)
    // lands at (80, 64).
    EXPECT_NEAR(f.Answer.CentroidX, 160 - 80, 0.01);
    EXPECT_NEAR(f.Answer.CentroidY, 128 - 64, 0.01);
}

TEST_F(SimulatedCamera, UnplugAndReplugElsewhere) {
    Scenario s;
    s.Busses = 2;
    s.Devices = {CameraOn(0)};
    // Built without Plug because the camera needs a second bus to move to.
    sim_ = std::make_unique<simtest::SimulatedBus>(s);
    Reopen();
    StartLogic();
    Bus().Unplug(0);
    // The old handle answers with an error, which In turns into an empty reply.
    EXPECT_EQ(In(0xA9, 0).size(), 0u);
    EXPECT_TRUE(Bus().Busses().at(0).Devices.empty());
    Bytes data;
    EXPECT_EQ(Read(data, 64).Count, kErrNoDevice);
    Bus().Replug(0, 1);
    EXPECT_EQ(In(0xA9, 0).size(), 0u) << "the old handle does not come back";
    auto busses = Bus().Busses();
    EXPECT_TRUE(busses[0].Devices.empty());
    ASSERT_EQ(busses[1].Devices.size(), 1u);
    // A replugged camera needs a new handle, opened from the listing of the bus it is on now.
    handle_ = Bus().Open(busses[1].Devices[0]);
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(Status(), 0xFFFF) << "power was lost: no logic";
}

TEST_F(SimulatedCamera, FlashThroughItsRequests) {
    Plug();
    Bytes packet(64, 0);
    packet[0] = 0x00;
    packet[1] = 0x04;  // address 1024
    // Byte 4 is the number of data bytes and the data starts at byte 5. The address is in the
    // first bytes, low byte first, so 00 04 is 1024.
    packet[4] = 3;
    packet[5] = 0xAB;
    packet[6] = 0xCD;
    packet[7] = 0xEF;
    EXPECT_EQ(Out(0xB0, 0, packet), 64);
    packet[4] = 0;
    EXPECT_EQ(Out(0xB0, 0, packet), 64) << "closing packet";
    Bytes request(64, 0);
    request[1] = 0x04;
    request[4] = 4;
    // 0xB1 only sets the address and count; the bytes are fetched by 0xB2 afterwards.
    EXPECT_EQ(Out(0xB1, 0, request), 64);
    Bytes data = In(0xB2, 0);
    ASSERT_EQ(data.size(), 64u);
    // The fourth byte was not written and reads as 0xFF, the state of erased flash.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0xAB, 0xCD, 0xEF, 0xFF}));
    request[0] = 0xFF;
    request[1] = 0xFF;
    request[2] = 0x1F;  // 0x1FFFFF: past the end with 4 bytes
    EXPECT_EQ(Out(0xB1, 0, request), kErrPipe);
}

TEST(SampleScenarios, EachBuildsItsBus) {
    // KS_SOURCE_DIR must be set for this test, since a path cannot be built from the null pointer
    // getenv would return.
    const std::filesystem::path folder = std::filesystem::path(std::getenv("KS_SOURCE_DIR")) / "sim/zcam/scenarios";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        std::string error;
        auto s = ReadScenario(entry.path(), &error);
        ASSERT_TRUE(s) << error;
        EXPECT_TRUE(s->RealTime);
        // The sample asks for real time, but the bus is given a virtual clock, so building it
        // costs no waiting.
        SimBus bus(*s, std::make_shared<VirtualClock>());
        int cameras = 0;
        for (const auto& b : bus.Busses())
            for (const auto& d : b.Devices) cameras += d.DeviceClass == 0xFF;
        // Cameras are recognised in the listing by device class 0xFF, so other devices in a sample
        // are not counted.
        EXPECT_EQ(cameras, int(bus.CameraCount()));
        EXPECT_GT(cameras, 0);
        ++read;
    }
    // Guards against an empty or wrong folder. The number must change when a sample scenario is
    // added or removed.
    EXPECT_EQ(read, 2);
}

TEST_F(SimulatedCamera, ScenarioFile) {
    // The process id keeps test processes that run at the same time from sharing the file.
    auto path = std::filesystem::temp_directory_path() / ("zcam-scenario-" + std::to_string(getpid()));
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before ReadScenario opens the file.
    std::ofstream(path) << "# two busses\nbusses = 2\nclock = virtual\n\n[device]\nbus = 1\nvendor = 0x046d\n"
                           "product = 0xc077\n[camera]\nbus = 1\nproduct = 0x8640\nserial = 4711\n"
                           "serial_block = quorix\nendpoints = lone_out6\nsensor = 64x32\nbeam_center = 32,16\n"
                           "beam_sigma = 5,4\ndark = 200\nflash = formatted_with_logic\n";
    std::string error;
    auto s = ReadScenario(path, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->Busses, 2);
    EXPECT_FALSE(s->RealTime);
    ASSERT_EQ(s->Devices.size(), 2u);
    // A [device] section leaves Camera empty and a [camera] section fills it, which is how the two
    // kinds are told apart.
    EXPECT_FALSE(s->Devices[0].Camera);
    EXPECT_EQ(s->Devices[0].Vendor, 0x046D);
    ASSERT_TRUE(s->Devices[1].Camera);
    const CameraSpec& c = *s->Devices[1].Camera;
    EXPECT_EQ(c.Serial, 4711u);
    EXPECT_TRUE(c.SerialInQuorixBlock);
    EXPECT_EQ(c.Ends, Endpoints::LoneOut6);
    EXPECT_EQ(c.SensorWidth, 64);
    EXPECT_EQ(c.Flash, FlashContent::FormattedWithLogic);
    EXPECT_DOUBLE_EQ(c.Beam.SigmaY, 4);

    std::ofstream(path) << "[camera]\nproduct = banana\n";
    EXPECT_FALSE(ReadScenario(path, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadScenario(path, &error));
}

// The highest resident size the process has had so far.
size_t PeakResidentBytes() {
    rusage usage{};
    // Linux reports ru_maxrss in kilobytes, hence the factor below. The figure does not fall when
    // memory is released, so a difference of two calls shows even a short-lived large buffer.
    getrusage(RUSAGE_SELF, &usage);
    return size_t(usage.ru_maxrss) * 1024;
}

// ZCAMERA_SIMULATOR, and a scenario's flash line, may name anything: a
// device that never ends, a pipe nobody writes, a file of hundreds of
// megabytes. Each is refused with its reason, unread; a flash image of the
// whole flash is taken.
TEST(ScenarioLimits, AFileThatIsNoScenarioOrFlashImageIsRefusedUnread) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zcam-hostile-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string pipe = (folder / "pipe").string();
    // Opening a pipe for reading blocks until somebody writes to it, so a reader that opened it
    // before checking its type would hang here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Sparse: as large as said, without the disk space.
    auto sized = [&](const char* name, uintmax_t bytes) {
        const std::string path = (folder / name).string();
        // The file starts as a valid scenario, so for the oversized scenarios the size is the only
        // ground for refusal.
        std::ofstream(path) << "busses = 1\n";
        fs::resize_file(path, bytes);
        return path;
    };
    const std::string hugeScenario = sized("huge.scenario", uintmax_t(512) << 20);
    const std::string overScenario = sized("over.scenario", kMostScenarioBytes + 1);
    // Exactly at the limit and so still accepted; the next file, one byte longer, is not.
    const std::string wholeFlash = sized("whole.flash", kMostFlashImageBytes);
    const std::string overFlash = sized("over.flash", kMostFlashImageBytes + 1);
    const std::string hugeFlash = sized("huge.flash", uintmax_t(512) << 20);
    auto withFlash = [&](const std::string& name, const std::string& flash) {
        const std::string path = (folder / name).string();
        // The flash entry is the fifth line of this text, the number the expected messages give.
        // Adding a line above it changes them.
        std::ofstream(path) << "busses = 1\n\n[camera]\nbus = 0\nflash = " << flash << "\n";
        return path;
    };
    struct Case {
        std::string path;
        std::string error;  // empty: read
    } cases[] = {
        {"/dev/zero", "/dev/zero: is not a regular file"},
        {pipe, pipe + ": is not a regular file"},
        {hugeScenario, hugeScenario + ": is larger than 1048576 bytes"},
        {overScenario, overScenario + ": is larger than 1048576 bytes"},
        {withFlash("flash-zero.scenario", "/dev/zero"), "line 5: the flash image /dev/zero is not a regular file"},
        {withFlash("flash-pipe.scenario", pipe), "line 5: the flash image " + pipe + " is not a regular file"},
        {withFlash("flash-over.scenario", overFlash), "line 5: the flash image " + overFlash + " is larger than 2097152 bytes"},
        {withFlash("flash-huge.scenario", hugeFlash), "line 5: the flash image " + hugeFlash + " is larger than 2097152 bytes"},
        {withFlash("flash-missing.scenario", (folder / "missing").string()),
         "line 5: the flash image " + (folder / "missing").string() + " cannot be read"},
        {withFlash("flash-whole.scenario", wholeFlash), ""},
    };
    // Taken after the files are made, so that only reading counts towards the 64 MiB allowed at
    // the end. Loading one of the 512 MiB files would exceed that many times over.
    const size_t before = PeakResidentBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        auto s = ReadScenario(c.path, &error);
        ASSERT_EQ(bool(s), c.error.empty()) << error;
        if (s) {
            ASSERT_EQ(s->Devices.size(), 1u);
            EXPECT_EQ(s->Devices[0].Camera->Flash, FlashContent::Image);
            EXPECT_EQ(s->Devices[0].Camera->FlashImage.size(), kMostFlashImageBytes);
        } else if (c.error.rfind("line", 0) == 0) {
            // An error inside a scenario gets the scenario's path in front. An error about the
            // scenario file itself already has the path in the expected text.
            EXPECT_EQ(error, c.path + ": " + c.error);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    // A few whole flashes at most, not the 512 MB files.
    EXPECT_LT(PeakResidentBytes() - before, size_t(64) << 20);
    fs::remove_all(folder);
}

}  // namespace

namespace {

TEST_F(SimulatedCamera, LineScanStreamsWholeRawLines) {
    CameraSpec described;
    described.Product = 0x8202;  // two samples a pixel
    described.Beam.CenterX = 256, described.Beam.CenterY = 2, described.Beam.SigmaX = 300, described.Beam.SigmaY = 50;
    described.Beam.Peak = 1000;
    Plug(described);
    StartLogic();
    EXPECT_EQ(Cam().Family(), SimFamily::LineScan);
    // Four lines a frame; a Y-end of 0 right after it starts a frame and keeps the four.
    Send({0x9003, 0x9000, 0xB200});
    // 0x9003 names the last line, counted from 0, so it means four lines. The 0x9000 after it must
    // not reduce them to one.
    EXPECT_EQ(Cam().LinesPerFrame(), 4);
    // Continuous at a line period of 2000 us (50000 cycles).
    Send({0xED00, 0xF900, 0xF800, 0xF7C3, 0xF650, 0xFC00, 0xFD05, 0xFF80});
    // The bytes of 0xF9 to 0xF6 form 0x0000C350, which is 50000; over 2000 us that is 25 cycles
    // per microsecond.
    EXPECT_EQ(Cam().LinePeriodCycles(), 50000u);
    const uint64_t start = sim_->Clock->NowUs();
    Bytes lines;
    // A raw line is 512 pixels of two samples at two bytes each, 2048 bytes.
    auto r = Read(lines, 4 * 2048);
    ASSERT_EQ(r.Count, 4 * 2048) << "a read of lines waits for all of them";
    EXPECT_GE(sim_->Clock->NowUs() - start, 4 * 2000u);
    for (int e = 0; e < 4; ++e)
        for (int f = 0; f < 512; f += 37) {
            // Within a line all first samples come before all second ones, so the second sample of
            // a pixel lies 1024 bytes after its first.
            const uint8_t* p = lines.data() + e * 2048 + f * 2;
            EXPECT_EQ(p[0] | p[1] << 8, 1000 + f % 32) << "the first sample is the dark level";
            EXPECT_GT(p[1024] | p[1025] << 8, 1000 + f % 32 + 300) << "the second adds the scene";
        }
    // Blocked: no more lines; software trigger: a frame's lines for each start.
    Send({0xFC00, 0xFD00});
    Send({0xFFF6});
    // UINT64_MAX stands for no frame due. The 0xFFF6 before it empties the FIFO, so the byte
    // counts below start from zero.
    EXPECT_EQ(Cam().NextFrameDue(), UINT64_MAX);
    Send({0x9007, 0xFC00, 0xFD01, 0xFF80});
    // 0x9007 means eight lines. In this mode they are in the FIFO as soon as the start word is
    // sent, with no time passing.
    EXPECT_EQ(Cam().FifoBytes(), 8u * 2048);
    Send({0xFF80});
    EXPECT_EQ(Cam().FifoBytes(), 16u * 2048);
    // Selects register 2 without going through Aux, so register 2 stays selected. Its bit 0x4000
    // means an empty FIFO.
    Send({0xFCFF, 0xFD02});
    EXPECT_EQ(Status() & 0x4000, 0) << "lines waiting";
}

// The words of a frame as numbers.
std::vector<uint16_t> Words16(const Bytes& b) {
    // Two bytes make a word, low byte first; an odd byte at the end would be left out.
    std::vector<uint16_t> w(b.size() / 2);
    for (size_t i = 0; i < w.size(); ++i) w[i] = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
    return w;
}

TEST_F(SimulatedCamera, DrumelFrameWordsFollowTheDataMode) {
    // The 8-bit modes shift the 12-bit value right by 4, 3 or 2 and stop at 255: 1000 becomes 62,
    // 125 or 250, and 3000 shifted by 2 is 750, so 255. In 0xE788 the value stops at 4095, which
    // is what 5000 becomes.
    struct Case {
        uint16_t Mode;
        double Dark;
        uint16_t Word;
    };
    // A flat scene of the dark level: 12 bits in 0xE788; 8 of them from bit 11, 10 or 9 down in the others.
    for (const Case& k : {Case{0xE788, 1000, 1000}, Case{0xE7F8, 1000, 62}, Case{0xE7E8, 1000, 125},
                          Case{0xE7C8, 1000, 250}, Case{0xE7C8, 3000, 255}, Case{0xE788, 5000, 4095},
                          Case{0xE7F8, 5000, 255}}) {
        SCOPED_TRACE(testing::Message() << std::hex << k.Mode << std::dec << " " << k.Dark);
        CameraSpec described;
        described.Product = 0x8500;
        described.DarkLevel = k.Dark;
        // Without a beam each pixel has the dark level, so one expected word serves the whole
        // frame.
        described.Beam.Peak = 0;
        Plug(described);
        EXPECT_EQ(Cam().Family(), SimFamily::Drumel);
        EXPECT_EQ(Cam().CurrentWindow(), (Window{0, 0, 1280, 1024})) << "the model's sensor";
        StartLogic();
        Send({0x8000, 0x900F, 0xA000, 0xB01F, 0xC001, 0xD001});  // 32 x 16 at the origin
        Send({k.Mode, 0xFFCF, 0xFF80});
        Bytes frame;
        ASSERT_EQ(Read(frame, 32 * 16 * 2).Count, 32 * 16 * 2);
        std::vector<uint16_t> w = Words16(frame);
        EXPECT_EQ(w.front(), 0x8000 | k.Word) << "the first word carries its marker";
        EXPECT_EQ(w.back(), 0x4000 | k.Word) << "the last word carries its marker";
        // Both marked words were checked above; replacing them lets the loop compare the whole
        // frame against one value.
        w.front() = w.back() = k.Word;
        for (size_t i = 0; i < w.size(); ++i) ASSERT_EQ(w[i], k.Word) << i;
    }
}

TEST_F(SimulatedCamera, DrumelTriggerBitTriggersOrRunsFree) {
    CameraSpec described;
    described.Product = 0x8500;
    Plug(described);
    StartLogic();
    Send({0x8000, 0x900F, 0xA000, 0xB01F, 0xC001, 0xD001});
    // Bit 7 set: one frame a start word or trigger pulse; the flash and
    // unity-gain bits (1 and 2) neither run nor hold the sensor.
    Send({0xFFCF, 0xFFC3, 0xFFC5, 0xFF80});
    EXPECT_EQ(Cam().Frames().size(), 1u);
    EXPECT_TRUE(Cam().DrumelTriggered());
    Send({0xFFC2, 0xFFC4, 0xFF80});
    EXPECT_EQ(Cam().Frames().size(), 2u);
    Bus().InjectTrigger(0);
    // In the triggered mode a pulse makes a frame without a start word before it.
    EXPECT_EQ(Cam().Frames().size(), 3u);
    sim_->Clock->Advance(1000000);
    Cam().ProduceDueFrames();
    EXPECT_EQ(Cam().Frames().size(), 3u) << "nothing comes without a trigger";
    // Three frames are still waiting; left there, they would be what the reads below return
    // instead of the free-running ones.
    Send({0xFFF6});  // the FIFO emptied
    // Bit 7 clear: 16 frames a second, with no start word and no pulse.
    Send({0xFFCE});
    EXPECT_FALSE(Cam().DrumelTriggered());
    const uint64_t start = sim_->Clock->NowUs();
    Bytes frame;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(Read(frame, 32 * 16 * 2).Count, 32 * 16 * 2);
        // A sixteenth of a second is 62500 us, so the frames are stamped 62500, 125000 and 187500
        // us after the bit was cleared.
        EXPECT_EQ(Cam().Frames().back().TimeUs, start + 62500u * i);
    }
    Send({0xFF80});
    Bus().InjectTrigger(0);
    // Three triggered frames and three free-running ones make six.
    EXPECT_EQ(Cam().Frames().size(), 6u) << "a start word or pulse adds nothing";
    // Set again: the sensor stops.
    Send({0xFFCF});
    sim_->Clock->Advance(1000000);
    Cam().ProduceDueFrames();
    EXPECT_EQ(Cam().Frames().size(), 6u);
    EXPECT_EQ(Cam().NextFrameDue(), UINT64_MAX);
    // The gain, window-change and set-up words are the logic's own.
    Send({0xE407, 0xFA00, 0xD510});
    EXPECT_TRUE(Cam().UnknownWords().empty());
}

TEST_F(SimulatedCamera, CemvoIntegrationIsTheExtendedCode) {
    CameraSpec described;
    described.Product = 0x8501;
    Plug(described);
    StartLogic();
    // The low byte of the 0xE3 word is e, and the 0xE1 and 0xE0 bytes form m. The integration is m
    // times ten to the power e minus 1: 0x1F40 is 8000, and with e = 2 that gives 80000 us. The
    // last case, 1000 us, is shorter than 62500 us, so the frame period stays at 62500.
    struct Case {
        std::initializer_list<uint16_t> Words;
        double Us;
        uint64_t PeriodUs;
    };
    // e = 2, m = 8000; e = 3, m = 1000; e = 3, m = 1234: the frame period
    // is the integration when it is longer than a 16th of a second.
    for (const Case& k : {Case{{0xE302, 0xE200, 0xE11F, 0xE040}, 80000, 80000},
                          Case{{0xE303, 0xE200, 0xE103, 0xE0E8}, 100000, 100000},
                          Case{{0xE303, 0xE200, 0xE104, 0xE0D2}, 123400, 123400},
                          Case{{0xE301, 0xE200, 0xE103, 0xE0E8}, 1000, 62500}}) {
        Send(k.Words);
        EXPECT_EQ(Cam().IntegrationUs(), k.Us);
        EXPECT_EQ(Cam().FramePeriodUs(), k.PeriodUs);
    }
}

TEST(RequestsFile, NamesEachKindOfTransferACameraReceivesOnce) {
    const auto dir = std::filesystem::temp_directory_path() / ("zcam-requests-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bus.scenario") << "busses = 1\nclock = virtual\nrequests_file = " << (dir / "requests.txt").string()
                                        << "\n[camera]\nproduct = 0x8500\n[camera]\nproduct = 0x8640\n";
    std::string error;
    auto s = ReadScenario(dir / "bus.scenario", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->RequestsFile, (dir / "requests.txt").string());
    {
        // The bus lives only inside this block, so it is gone before its requests file is read
        // back.
        SimBus bus(*s, std::make_shared<VirtualClock>());
        bus.SetRecording(false);  // the file is written all the same
        std::vector<std::unique_ptr<::zcam::UsbDeviceHandle>> h;
        for (auto& b : bus.Busses())
            for (auto& d : b.Devices) h.push_back(bus.Open(d));
        ASSERT_EQ(h.size(), 2u);
        uint8_t data[64] = {};
        // The same request three times must leave a single line. Kinds are kept per camera, so
        // camera 1 gets its own A7 line below, and the index of 64 does not appear in it.
        for (int i = 0; i < 3; ++i) bus.ControlMsg(*h[0], 0xC0, 0xA7, 0, 0, data, 64, 1000);
        bus.ControlMsg(*h[1], 0xC0, 0xA7, 0, 64, data, 64, 1000);
        data[0] = 0xC2, data[1] = 0xFF;
        bus.ControlMsg(*h[1], 0x40, 0xA8, 0, 0, data, 2, 1000);
        bus.BulkWrite(*h[1], 0x06, data, 2, 1000);
        // The attempt is what gets listed: no logic was loaded, so there is no frame to read.
        bus.BulkRead(*h[1], 0x82, data, 64, 10);
        bus.ControlMsg(*h[1], 0xC0, 0xA9, 0, 0, data, 64, 1000);
    }
    std::ifstream in(dir / "requests.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The lines stand in the order in which each kind was first used.
    EXPECT_EQ(lines, (std::vector<std::string>{"camera 0 A7", "camera 1 A7", "camera 1 A8", "camera 1 bulk out",
                                               "camera 1 bulk in", "camera 1 A9"}));
    std::filesystem::remove_all(dir);
}

TEST(SensorCurves, EachFamilysSensorReadsBackItsTemperature) {
    struct Case {
        int Kind;
        double Kelvin;
    };
    for (const Case& k : {Case{kLineScanSensor, 290}, Case{kLineScanSensor, 240}, Case{kLineScanSensor, 200},
                          Case{kTrevalonSensor, 300}, Case{kCemvoSensor, 273}, Case{kCemvoSensor, 208.5},
                          Case{kQunoDiode, 310}, Case{kQunoThermistor, 300}, Case{kQunoThermistor, 280}}) {
        const uint16_t raw = SimCamera::RawForKelvin(k.Kind, 0, k.Kelvin);
        // The raw word is a whole number, so converting there and back may miss the temperature
        // slightly; 0.05 K is the error allowed.
        EXPECT_NEAR(SimCamera::KelvinForRaw(k.Kind, raw), k.Kelvin, 0.05) << k.Kind << " " << k.Kelvin;
        // Colder reads a larger raw word on each of them.
        EXPECT_GT(SimCamera::RawForKelvin(k.Kind, 0, k.Kelvin - 2), raw) << k.Kind << " " << k.Kelvin;
    }
}

}  // namespace
