// The boot-memory tool and the processor probe.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstring>
#include <string>
#include <vector>

#include "zcamera/ZLog.h"
#include "zcamera/ZPause.h"
#include "sim/zcam/sim_fixture.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/usb/ZccTransport.h"
#include "zcamera.h"

namespace {

using sim::zcam::BootRecord;
using sim::zcam::Fault;
using sim::zcam::Scenario;
using sim::zcam::Transfer;

// Runs the boot-memory tool ZC_RegCam against simulated cameras and checks the processor probe
// ZC_CPUID against the compiler's own cpuid helper. Plug puts the cameras on a simulated bus and
// routes pauses and trace lines into the fixture, so a test can call the tool and then compare its
// outputs with the recorded transfers, pauses and lines. Plug has to come before the first tool
// call. TearDown detaches everything again and checks that no camera handle stayed open.
class RegCam : public ::testing::Test {
protected:
    // A camera's position in the list is the index the tool is later called with. The hooks
    // capture this fixture, so they may not outlive it.
    void Plug(std::vector<sim::zcam::CameraSpec> cameras) {
        Scenario s;
        for (auto& c : cameras) {
            s.Devices.push_back(simtest::CameraOn(0));
            s.Devices.back().Camera = c;
        }
        sim_ = std::make_unique<simtest::SimulatedBus>(s);
        zcam::usb::SetBackend(&sim_->Bus);
        zcam::SetPauseHook([this](uint32_t ms) { pauses_.push_back(ms); });
        zcam::SetTraceSink([this](const char* line) { lines_.push_back(line); });
    }
    void TearDown() override {
        // The backend and both hooks point into this fixture; left in place they would dangle once
        // its members are destroyed.
        zcam::usb::SetBackend(nullptr);
        zcam::SetPauseHook(nullptr);
        zcam::SetTraceSink(nullptr);
        // This runs after each test of the fixture, so the failing paths must close what they
        // opened too.
        EXPECT_EQ(zcam::ZCC_OpenCount(), 0);
    }
    static sim::zcam::CameraSpec Camera(uint16_t product, BootRecord boot = BootRecord::Programmed,
                                        uint16_t vendor = 0x1593) {
        sim::zcam::CameraSpec c;
        c.Product = product;
        c.Boot = boot;
        c.Vendor = vendor;
        return c;
    }
    int Count(int request) {
        int n = 0;
        for (const Transfer& t : sim_->Bus.Transfers()) n += t.Request == request;
        return n;
    }
    std::unique_ptr<simtest::SimulatedBus> sim_;
    std::vector<uint32_t> pauses_;
    std::vector<std::string> lines_;
};

TEST_F(RegCam, ReportsTheProductOfTheBootRecord) {
    Plug({Camera(0x8640), Camera(0x0000), Camera(0x8000, BootRecord::Unprogrammed),
          Camera(0x1002, BootRecord::Unprogrammed, 0x0547), Camera(0x8640, BootRecord::None)});
    // Index 1 holds product 0x0000 and is reported as 0x8500. An unprogrammed record answers 10001
    // yet still hands out its product. Index 5 lies past the five plugged cameras and answers
    // 10005, like the camera with no boot record.
    struct Case {
        uint32_t Index;
        uint32_t Result;
        uint16_t Product;  // 0xBEEF: left untouched
    } cases[] = {{0, 0, 0x8640},     {1, 0, 0x8500},     {2, 10001, 0x8000},
                 {3, 10001, 0x1002}, {4, 10005, 0xBEEF}, {5, 10005, 0xBEEF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        uint16_t product = 0xBEEF;
        EXPECT_EQ(ZC_RegCam(c.Index, 0, &product, nullptr), c.Result);
        EXPECT_EQ(product, c.Product);
    }
    EXPECT_EQ(Count(0xA6), 0) << "no new product: nothing written";
    EXPECT_TRUE(pauses_.empty());
    // Lines pile up over all the calls above, so the first three belong to camera 0.
    EXPECT_EQ(lines_.at(0), "Z-Camera: Scanning camera #0\r\n");
    EXPECT_EQ(lines_.at(1), "Z-Camera: Opened camera #0\r\n");
    EXPECT_EQ(lines_.at(2), "Z-Camera: Camera #0 VID: 0x1593 PID: 0x8640\r\n");
    EXPECT_EQ(ZC_RegCam(0, 0, nullptr, nullptr), 10000u) << "the product pointer is required";
}

TEST_F(RegCam, ANewProductIsWrittenSixTimesOverWithPauses) {
    Plug({Camera(0x8640)});
    uint16_t product = 0;
    EXPECT_EQ(ZC_RegCam(0, 0x8108, &product, nullptr), 0u);
    EXPECT_EQ(product, 0x8640) << "the identity read before the write";
    std::vector<Transfer> writes;
    for (const Transfer& t : sim_->Bus.Transfers())
        if (t.Request == 0xA6) writes.push_back(t);
    // Six passes over 32 addresses make 192 writes.
    ASSERT_EQ(writes.size(), 6u * 32u);
    for (size_t i = 0; i < writes.size(); ++i) {
        // The address restarts with each pass: write 35 is address 3 of the second pass.
        const uint8_t address = static_cast<uint8_t>(i % 32);
        EXPECT_EQ(writes[i].RequestType, 0x40);
        EXPECT_EQ(writes[i].Value, 0);
        EXPECT_EQ(writes[i].Index, 0);
        ASSERT_EQ(writes[i].Data.size(), 3u);
        EXPECT_EQ(writes[i].Data[0], 0);
        EXPECT_EQ(writes[i].Data[1], address);
    }
    // The product 0x8108 is stored low byte first, 0x08 at address 3 and 0x81 at address 4.
    EXPECT_EQ(writes[3].Data[2], 0x08);
    EXPECT_EQ(writes[4].Data[2], 0x81);
    EXPECT_EQ(writes[0].Data[2], 0xC2);
    // One pause opens a pass and one precedes each of its 32 bytes, so 6 * 33 gives 198 pauses of
    // 10 ms.
    EXPECT_EQ(pauses_, std::vector<uint32_t>(6 * 33, 10)) << "a pause before each pass and each byte";
    // The camera is plugged in anew before the second read, which then reports the written
    // product.
    sim_->Bus.Replug(0, 0);
    EXPECT_EQ(ZC_RegCam(0, 0, &product, nullptr), 0u);
    EXPECT_EQ(product, 0x8108);
}

TEST_F(RegCam, SerialFromTheQuorixBlockOrFromAddress64) {
    auto quorix = Camera(0x8640);
    quorix.SerialInQuorixBlock = true;
    quorix.Serial = 0x00ABCDEF;
    auto plain = Camera(0x8640);
    plain.Serial = 31337;
    Plug({quorix, plain});
    uint16_t product = 0;
    uint32_t serial = 0;
    EXPECT_EQ(ZC_RegCam(0, 0, &product, &serial), 0u);
    EXPECT_EQ(serial, 0x00ABCDEFu);
    EXPECT_EQ(ZC_RegCam(1, 0, &product, &serial), 0u);
    EXPECT_EQ(serial, 31337u);
}

TEST_F(RegCam, ShortOrFailedReadsLeaveTheOutputs) {
    Plug({Camera(0x8640)});
    struct Case {
        const char* Name;
        Fault What;
        int Count;
    } cases[] = {{"the boot record comes short", Fault::Short, 1},
                 {"the boot record fails", Fault::Fail, 1},
                 {"the serial block fails", Fault::Fail, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A negative count marks the case where the boot record must still be read and only the
        // serial fails.
        if (c.Count < 0) {
            // the first read answers, the serial reads do not
            sim_->Bus.FailControl(0, 0xA7, c.What, 0);
            uint16_t product = 0xBEEF;
            uint32_t serial = 0xFEEDu;
            Fault what = c.What;
            // The VID line is traced between the two reads, so arming the fault there lets the
            // first through and stops the next ones.
            zcam::SetTraceSink([&](const char* line) {
                if (std::strstr(line, "VID")) sim_->Bus.FailControl(0, 0xA7, what, -1);
            });
            EXPECT_EQ(ZC_RegCam(0, 0, &product, &serial), 10005u);
            EXPECT_EQ(product, 0xBEEF);
            EXPECT_EQ(serial, 0xFEEDu);
            // A count of -1 lasts until it is cleared, which a count of 0 does.
            sim_->Bus.FailControl(0, 0xA7, c.What, 0);
            continue;
        }
        // With a count of 1 the fault is spent on one transfer, so it does not leak into the next
        // case.
        sim_->Bus.FailControl(0, 0xA7, c.What, c.Count);
        uint16_t product = 0xBEEF;
        uint32_t serial = 0xFEEDu;
        EXPECT_EQ(ZC_RegCam(0, 0, &product, &serial), 10005u);
        EXPECT_EQ(product, 0xBEEF);
        EXPECT_EQ(serial, 0xFEEDu);
    }
}

TEST_F(RegCam, AFailedBootWriteIsReported) {
    Plug({Camera(0x8640)});
    sim_->Bus.FailControl(0, 0xA6, Fault::Fail, -1);
    uint16_t product = 0;
    EXPECT_EQ(ZC_RegCam(0, 0x8108, &product, nullptr), 10000u);
    EXPECT_EQ(Count(0xA6), 6 * 32) << "every pass is still sent";
}

TEST(CpuId, ReportsTheFeaturesAndFillsTheRecord) {
    const uint32_t bits = ZC_CPUID(nullptr);
    ZC_CPUInfo info;
    // Filling the record with 0x7F first shows that the fields checked below were really written
    // and the strings terminated.
    std::memset(&info, 0x7F, sizeof info);
    EXPECT_EQ(ZC_CPUID(&info), bits);
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
    char vendor[13] = {};
    // Leaf 0 spreads the vendor name over EBX, EDX and ECX in that order; the zeroed thirteenth
    // byte ends the string.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    EXPECT_STREQ(info.Vendor, vendor);
    EXPECT_EQ(info.Reported, bits);
    // Usable has to be a subset of Reported; a bit set only in Usable would survive this mask.
    EXPECT_EQ(info.Usable & ~info.Reported, 0u);
    EXPECT_EQ(info.Examined, 15u);
    EXPECT_LT(std::strlen(info.ModelName), sizeof info.ModelName);
    EXPECT_GT(std::strlen(info.ModelName), 0u);
    // Every 64-bit processor has MMX, SSE and SSE2, and they run.
    EXPECT_EQ(bits & 7u, 7u);
    EXPECT_EQ(info.Usable & 7u, 7u);
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    // The stepping is the low four bits of EAX from leaf 1, so 0x906EA would give 10.
    EXPECT_EQ(info.Stepping, a & 0xF);
}

}  // namespace
