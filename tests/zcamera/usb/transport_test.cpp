// The USB transport against the simulated bus: every request checked with
// its type, request, value, index and data bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "LogicImage.h"
#include "sim/zcam/sim_fixture.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/usb/ZccTransport.h"

namespace {

using namespace zcam;
using sim::zcam::Endpoints;
using sim::zcam::Fault;
using sim::zcam::Scenario;
using sim::zcam::Transfer;
using simtest::CameraOn;
using simtest::OtherDevice;

using Bytes = std::vector<uint8_t>;

// The expected shape of one transfer.
struct Expect {
    int Type;
    int Request;
    int Value;
    int Index;
    Bytes Data;
};

// Splits each word low byte first, the order in which the transport must put its words on the bus:
// 0xFFFC becomes FC FF.
Bytes WordBytes(std::initializer_list<uint16_t> words) {
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

// The shape of a flush by control request: request 0xA8 with value and index 0. An empty list
// gives a request without data, which a test can fill in afterwards.
Expect Words(std::initializer_list<uint16_t> words) { return {0x40, 0xA8, 0, 0, WordBytes(words)}; }

class Transport : public ::testing::Test {
protected:
    // Replacing sim_ destroys the previous bus, so a handle opened on it has to be closed first.
    // The tests that plug again in a loop therefore close theirs at the end of each round.
    void Plug(Scenario s) {
        sim_ = std::make_unique<simtest::SimulatedBus>(s);
        usb::SetBackend(&sim_->Bus);
    }
    void PlugOne(Endpoints ends = Endpoints::BulkInOut) {
        Scenario s;
        s.Devices = {CameraOn(0, 0x8640, ends)};
        Plug(s);
    }
    // The handles are closed while the backend is still set and sim_ still exists. The count then
    // catches a handle that a test opened with ZCC_Open itself and did not close.
    void TearDown() override {
        for (ZCC_Handle* h : open_) ZCC_Close(h);
        usb::SetBackend(nullptr);
        EXPECT_EQ(ZCC_OpenCount(), 0);
    }
    // Keeps the handle for TearDown to close, so a test must not close it as well. A null result
    // is passed on but not kept.
    ZCC_Handle* Open(int index) {
        ZCC_Handle* h = ZCC_Open(index);
        if (h) open_.push_back(h);
        return h;
    }
    sim::zcam::SimBus& Bus() { return sim_->Bus; }
    sim::zcam::SimCamera& Camera(size_t i = 0) { return sim_->Bus.Camera(i); }
    std::vector<Transfer> Sent() { return sim_->Bus.Transfers(); }

    // Compares the whole record since the bus was plugged or last cleared, so an extra request
    // fails just like a missing one. The size check comes first because the loop uses one index
    // for both lists.
    void ExpectTransfers(const std::vector<Expect>& expected) {
        auto got = Sent();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("transfer " + std::to_string(i));
            EXPECT_EQ(got[i].Type, Transfer::Control);
            EXPECT_EQ(got[i].RequestType, expected[i].Type);
            EXPECT_EQ(got[i].Request, expected[i].Request);
            EXPECT_EQ(got[i].Value, expected[i].Value);
            EXPECT_EQ(got[i].Index, expected[i].Index);
            EXPECT_EQ(got[i].Data, expected[i].Data);
        }
    }

    std::unique_ptr<simtest::SimulatedBus> sim_;
    std::vector<ZCC_Handle*> open_;
};

TEST_F(Transport, CamerasAreCountedInBusOrderAcrossBussesAndChildren) {
    Scenario s;
    s.Busses = 2;
    s.Devices = {
        OtherDevice(1, 0x046D, 0xC077),          // 0: a mouse, not counted
        CameraOn(1, 0x8108),                     // 1: on the second bus
        CameraOn(0, 0x8640),                     // 2: on the first bus
        OtherDevice(1, 0x0BDA, 0x0001, 9),       // 3: a hub: what hangs behind it is not walked
        CameraOn(1, 0x8110),                     // 4: behind the hub
        OtherDevice(1, 0x1234, 0x0001, 0),       // 5: a non-hub device with a child
        CameraOn(1, 0x8111),                     // 6: child of 5
    };
    s.Devices[4].Parent = 3;
    s.Devices[6].Parent = 5;
    Plug(s);
    // Camera counts the scenario's cameras in list order: entries 1, 2, 4 and 6 are cameras 0, 1,
    // 2 and 3. The first bus is walked first, so index 0 is camera 1 and index 1 is camera 0.
    // Index 2 goes to camera 3, the child of entry 5, because camera 2 sits behind the hub;
    // nothing is left for index 3.
    struct Case {
        int Index;
        int Camera;  // scenario camera that answers, -1 for none
    } cases[] = {{0, 1}, {1, 0}, {2, 3}, {3, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        Bus().ClearRecord();
        ZCC_Handle* h = Open(c.Index);
        if (c.Camera < 0) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(Sent().empty()) << "opening sends no vendor request";
        ASSERT_EQ(ZCC_CmdFPGA(h, 0xFFFC), 0);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Camera, c.Camera);
    }
}

TEST_F(Transport, ACompatibleDeviceThatCannotBeOpenedIsNotCounted) {
    Scenario s;
    s.Devices = {CameraOn(0), CameraOn(0)};
    Plug(s);
    // With camera 0 refusing to open, index 0 moves on to camera 1 and index 1 finds nothing,
    // although two devices match.
    Bus().FailOpen(0, true);
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    ZCC_CmdFPGA(h, 0xFFFC);
    EXPECT_EQ(Sent().at(0).Camera, 1);
    EXPECT_EQ(Open(1), nullptr);
}

TEST_F(Transport, CompatibleIdentities) {
    struct Case {
        sim::zcam::BootRecord Boot;
        uint16_t Vendor, Product;
        bool Found;
    } cases[] = {
        {sim::zcam::BootRecord::Programmed, 0x1593, 0x8640, true},
        {sim::zcam::BootRecord::Programmed, 0x1593, 0x0000, true},
        {sim::zcam::BootRecord::Unprogrammed, 0x1593, 0x8000, true},
        {sim::zcam::BootRecord::Unprogrammed, 0x0547, 0x1002, true},
        {sim::zcam::BootRecord::None, 0, 0, true},  // the bare controller 04B4:8613
        {sim::zcam::BootRecord::Programmed, 0x1593, 0x80FF, false},
        {sim::zcam::BootRecord::Programmed, 0x1B21, 0x4242, true},
        {sim::zcam::BootRecord::Programmed, 0x0661, 0x0001, true},
        {sim::zcam::BootRecord::Programmed, 0x0547, 0x1003, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Vendor) + ":" + std::to_string(c.Product));
        Scenario s;
        s.Devices = {CameraOn(0)};
        s.Devices[0].Camera->Boot = c.Boot;
        s.Devices[0].Camera->Vendor = c.Vendor;
        s.Devices[0].Camera->Product = c.Product;
        Plug(s);
        // ZCC_Open is used directly because the handle has to go before the next Plug; one kept by
        // Open would be closed a second time in TearDown. In the refused cases the ZCC_Close below
        // gets null.
        ZCC_Handle* h = ZCC_Open(0);
        EXPECT_EQ(h != nullptr, c.Found);
        ZCC_Close(h);
    }
}

TEST_F(Transport, EndPoint6FlagNeedsMoreThanOneEndPoint) {
    struct Case {
        Endpoints Ends;
        bool Flag;
    } cases[] = {{Endpoints::BulkInOut, true}, {Endpoints::BulkIn, false}, {Endpoints::LoneOut6, false}};
    for (const Case& c : cases) {
        PlugOne(c.Ends);
        ZCC_Handle* h = ZCC_Open(0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->Endpoint6Present, c.Flag);
        // Having the end point does not select it: flushes stay on control requests until the
        // caller sets SendByEndpoint6.
        EXPECT_FALSE(h->SendByEndpoint6);
        ZCC_Close(h);
    }
}

TEST_F(Transport, HandleStartsWithItsDefaults) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->DeviceIndex, 0);
    EXPECT_EQ(h->ReadTimeout, 1000u);
    EXPECT_EQ(h->ControlTimeout, 1000u);
    EXPECT_EQ(h->PacketSize, 64);
    // 8192 bytes are room for 4096 words of two bytes; one word more forces a flush even inside a
    // batch.
    EXPECT_EQ(h->Commands.size(), 8192u);
    EXPECT_EQ(h->Queued, 0);
    EXPECT_EQ(h->BatchDepth, 0);
    EXPECT_EQ(ZCC_OpenCount(), 1);
}

TEST_F(Transport, A130ByteQueueLeavesAs64And64And2) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    ZCC_BeginBatch(h);
    std::vector<Expect> expected(3, Words({}));
    for (int i = 0; i < 65; ++i) {
        uint16_t w = static_cast<uint16_t>(0xFD00 | i);
        ASSERT_EQ(ZCC_CmdFPGA(h, w), 0);
        // With the default packet size of 64, a request holds 32 words: words 0 to 31 go to the
        // first, 32 to 63 to the second, and word 64 is left alone in the third with its 2 bytes.
        Bytes& d = expected[i < 32 ? 0 : i < 64 ? 1 : 2].Data;
        d.push_back(static_cast<uint8_t>(w));
        d.push_back(static_cast<uint8_t>(w >> 8));
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ZCC_EndBatch(h), 0);
    ExpectTransfers(expected);
    EXPECT_EQ(h->Queued, 0);
}

TEST_F(Transport, The4097thWordSendsAFullBufferFirst) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    ZCC_BeginBatch(h);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(ZCC_CmdFPGA(h, 0xFD00 | (i & 0xFF)), 0);
    // A full buffer is not sent by the word that fills it. The flush waits for a word that finds
    // no room, and then happens although the batch is still open.
    EXPECT_EQ(h->Queued, 8192);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ZCC_CmdFPGA(h, 0xFFFC), 0);
    auto sent = Sent();
    // 8192 bytes in packets of 64 make 128 requests. The low byte of the last queued word is at
    // offset 62 of the last one.
    ASSERT_EQ(sent.size(), 128u);
    for (const Transfer& t : sent) EXPECT_EQ(t.Data.size(), 64u);
    EXPECT_EQ(sent[127].Data[62], 0xFF);  // word 4095 = 0xFDFF
    EXPECT_EQ(h->Queued, 2);
    EXPECT_EQ(ZCC_EndBatch(h), 0);
    EXPECT_EQ(Sent().back().Data, WordBytes({0xFFFC}));
}

TEST_F(Transport, AFullBufferWhoseFlushFailsDropsTheWord) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    ZCC_BeginBatch(h);
    for (int i = 0; i < 4096; ++i) ZCC_CmdFPGA(h, 0xFD00);
    Bus().FailControl(0, 0xA8, Fault::Fail);
    EXPECT_EQ(ZCC_CmdFPGA(h, 0xFFFC), ZCC_FAILED);
    EXPECT_EQ(h->Queued, 8192) << "the word was dropped, the queue kept";
}

TEST_F(Transport, AFailedFlushKeepsTheQueueForTheNextOne) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    std::vector<std::string> log;
    h->Log = [](void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); };
    h->LogUser = &log;
    Bus().FailControl(0, 0xA8, Fault::Short);
    // The register write makes two words, 0xE834 and 0xE912. The fault moves 2 of their 4 bytes,
    // and that count is the number in the error text.
    EXPECT_EQ(ZCC_WriteRegister16(h, 0xE800, 0x1234), ZCC_FAILED);
    // A short transfer removes nothing from the queue, not even the bytes that were moved. The
    // next flush sends the old 4 bytes again together with the 2 new ones, which gives the 6 in
    // the last log text.
    EXPECT_EQ(h->Queued, 4);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("Error: ZCC_Flush=2 (", 0), 0u) << log.back();
    EXPECT_EQ(ZCC_CmdFPGA(h, 0xFFFC), 0);
    EXPECT_EQ(Sent().back().Data, WordBytes({0xE834, 0xE912, 0xFFFC}));
    EXPECT_EQ(log.back(), "ZCC_Flush successfully sent 6 bytes");
}

TEST_F(Transport, TheTapSeesEveryBatchBeforeItLeaves) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    std::vector<Bytes> seen;
    h->Tap = [](void* user, const uint8_t* words, int32_t bytes) {
        static_cast<std::vector<Bytes>*>(user)->emplace_back(words, words + bytes);
    };
    h->TapUser = &seen;
    ZCC_SetWindow(h, 0, 0, 319, 255);
    ZCC_Flush(h);  // empty: the tap still hears of it
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], WordBytes({0x8000, 0x90FF, 0xA000, 0xB13F, 0xC001, 0xD001}));
    EXPECT_TRUE(seen[1].empty());
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(Transport, FlushesGoByEndPoint6InPacketsOfItsSize) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    h->SendByEndpoint6 = true;
    h->PacketSize = 512;
    ZCC_BeginBatch(h);
    // 300 words are 600 bytes, sent as 512 and 88. Word 255 fills bytes 510 and 511 of the first
    // packet, so word 256 opens the second.
    for (int i = 0; i < 300; ++i) ZCC_CmdFPGA(h, 0xFD00 | (i & 0xFF));
    EXPECT_EQ(ZCC_EndBatch(h), 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Type, Transfer::BulkOut);
    EXPECT_EQ(sent[0].Request, 0x06);
    EXPECT_EQ(sent[0].Data.size(), 512u);
    EXPECT_EQ(sent[1].Data.size(), 88u);
    EXPECT_EQ(Camera().ReceivedWords().size(), 300u);
    // Each word is recorded with the transfer that carried it.
    auto words = Bus().Words();
    ASSERT_EQ(words.size(), 300u);
    EXPECT_EQ(words[255].Transfer, 0u);
    EXPECT_EQ(words[256].Transfer, 1u);
    EXPECT_EQ(words[299].Word, 0xFD00 | 43);
}

TEST_F(Transport, WordWriters) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    // CmdBit takes a number in the high byte and a level in the low byte and makes 0xFFC0 | number
    // << 1 | level: 2 and 1 give 0xFFC5, 7 and 1 give 0xFFCF. Times are counted in steps of 1/40:
    // 1000 becomes 40000, 0x9C40, and 0.99 becomes 39.6, cut to 39, 0x27. SetIntegrationTime sends
    // four bytes highest first, WriteTimer three bytes lowest first.
    struct Case {
        const char* Name;
        std::function<int32_t()> Call;
        // The order inside a list matters as much as the values. WriteRegister32 starts with the
        // highest byte, 0xF99F, and ends with 0xF610; WriteRegister16 starts with the low byte.
        // SetWindow sends its second and fourth arguments before the first and third. Data mode 9
        // gives the same word as mode 0.
        std::initializer_list<uint16_t> Sent;
    } cases[] = {
        {"CmdFPGA", [&] { return ZCC_CmdFPGA(h, 0xFF80); }, {0xFF80}},
        {"CmdBit (2 << 8) | 1", [&] { return ZCC_CmdBit(h, (2 << 8) | 1); }, {0xFFC5}},
        {"CmdBit 1", [&] { return ZCC_CmdBit(h, 1); }, {0xFFC1}},
        {"CmdBit 0x100", [&] { return ZCC_CmdBit(h, 0x100); }, {0xFFC2}},
        {"CmdBit 0x701", [&] { return ZCC_CmdBit(h, 0x701); }, {0xFFCF}},
        {"SetIntegrationTime 1000", [&] { return ZCC_SetIntegrationTime(h, 1000.0f); },
         {0xE300, 0xE200, 0xE19C, 0xE040}},
        {"SetIntegrationTime 0.99", [&] { return ZCC_SetIntegrationTime(h, 0.99f); },
         {0xE300, 0xE200, 0xE100, 0xE027}},
        {"WriteRegister32", [&] { return ZCC_WriteRegister32(h, 0xF600, 0x9FFC0010); },
         {0xF99F, 0xF8FC, 0xF700, 0xF610}},
        {"WriteRegister16", [&] { return ZCC_WriteRegister16(h, 0xEA00, 0x0FFF); }, {0xEAFF, 0xEB0F}},
        {"WriteTimer", [&] { return ZCC_WriteTimer(h, 0xFC04, 1000); }, {0xFC04, 0xFE40, 0xFE9C, 0xFE00}},
        {"WritePrecharge", [&] { return ZCC_WritePrecharge(h, 0x42); }, {0xE842, 0xE942}},
        {"SetWindow", [&] { return ZCC_SetWindow(h, 0, 0, 95, 47); },
         {0x8000, 0x902F, 0xA000, 0xB05F, 0xC001, 0xD001}},
        {"SetWindow masks to 12 bits", [&] { return ZCC_SetWindow(h, 0x1001, 0x2002, 0x3003, 0x4004); },
         {0x8002, 0x9004, 0xA001, 0xB003, 0xC001, 0xD001}},
        {"SelectAnasel", [&] { return ZCC_SelectAnasel(h, 255); }, {0xF0FF}},
        {"SelectRegister", [&] { return ZCC_SelectRegister(h, 1); }, {0xEE01}},
        {"SetDataMode 0", [&] { return ZCC_SetDataMode(h, 0); }, {0xE788}},
        {"SetDataMode 1", [&] { return ZCC_SetDataMode(h, 1); }, {0xE7C8}},
        {"SetDataMode 2", [&] { return ZCC_SetDataMode(h, 2); }, {0xE7E8}},
        {"SetDataMode 3", [&] { return ZCC_SetDataMode(h, 3); }, {0xE7F8}},
        {"SetDataMode 9", [&] { return ZCC_SetDataMode(h, 9); }, {0xE788}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bus().ClearRecord();
        EXPECT_EQ(c.Call(), 0);
        ExpectTransfers({Words(c.Sent)});  // one request each, however many words
    }
}

// Writers that make several words send them together by themselves, yet inside an outer batch they
// must not flush: one bit word and four time words leave as a single request of 10 bytes.
TEST_F(Transport, NestedBatchesLeaveAtTheOutermostEnd) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    ZCC_BeginBatch(h);
    ZCC_CmdBit(h, 0x100);
    ZCC_SetIntegrationTime(h, 1000.0f);
    EXPECT_TRUE(Sent().empty());
    ZCC_EndBatch(h);
    ExpectTransfers({Words({0xFFC2, 0xE300, 0xE200, 0xE19C, 0xE040})});
    EXPECT_EQ(ZCC_EndBatch(h), 0) << "an unmatched end does not go below zero";
    EXPECT_EQ(h->BatchDepth, 0);
}

TEST_F(Transport, LogicUpload) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    h->Progress = [](void* user, uint32_t done, uint32_t total) {
        static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(user)->emplace_back(done, total);
    };
    h->ProgressUser = &progress;
    Bytes logic(100);
    for (int i = 0; i < 100; ++i) logic[i] = static_cast<uint8_t>(i * 7);

    EXPECT_EQ(ZCC_TransferLogic(h, ZDstFPGA_Main, logic.data(), 100), 0);
    ExpectTransfers({{0x40, 0xA4, 0, 0, {}},
                     {0x40, 0xA5, 0, 0, Bytes(logic.begin(), logic.begin() + 64)},
                     {0x40, 0xA5, 0, 0, Bytes(logic.begin() + 64, logic.end())},
                     {0x40, 0xA8, 0, 0, {0xFD, 0xFF}},
                     {0x40, 0xAA, 0, 0, {}}});
    EXPECT_EQ(progress, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 100}, {0, 100}, {100, 100}}));
    EXPECT_EQ(Camera().MainLogic(), logic);

    Bus().ClearRecord();
    // The video target is value 1 of the start request. 64 bytes are exactly one block, so no
    // empty rest follows, and the word 0xFFFD that ended the main upload is left out.
    EXPECT_EQ(ZCC_TransferLogic(h, ZDstFPGA_Video, logic.data(), 64), 0);
    ExpectTransfers({{0x40, 0xA4, 1, 0, {}},
                     {0x40, 0xA5, 0, 0, Bytes(logic.begin(), logic.begin() + 64)},
                     {0x40, 0xAA, 0, 0, {}}});

    Bus().ClearRecord();
    EXPECT_EQ(ZCC_TransferLogic(h, 2, logic.data(), 100), 16);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Transport, AFailedLogicBlockFailsTheUploadButTheEndIsStillSent) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    Bytes logic(200, 0x55);
    Bus().FailControl(0, 0xA5, Fault::Fail);
    // 200 bytes are three blocks of 64 and a rest of 8. After the first block fails, the other two
    // are skipped, and the later requests that succeed must not hide the error.
    EXPECT_LT(ZCC_TransferLogic(h, ZDstFPGA_Main, logic.data(), 200), 0);
    auto sent = Sent();
    // A4, the failed first block, the 8-byte rest, A8, AA: no further whole blocks.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].Result, sim::zcam::kErrIo);
    EXPECT_EQ(sent[2].Data.size(), 8u);
    EXPECT_EQ(sent[3].Request, 0xA8);
    EXPECT_EQ(sent[4].Request, 0xAA);

    Bus().ClearRecord();
    Bus().FailControl(0, 0xAA, Fault::Fail);
    EXPECT_EQ(ZCC_TransferLogic(h, ZDstFPGA_Main, logic.data(), 200), sim::zcam::kErrIo);
}

TEST_F(Transport, LoadFileSendsTheFileOrSaysWhyNot) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    auto path = std::filesystem::temp_directory_path() / ("zcc-logic-" + std::to_string(getpid()) + ".ttb");
    Bytes logic = sim::zcam::MakeLogicImage(1000);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ZCC_LoadFile opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(logic.data()), logic.size());
    EXPECT_EQ(ZCC_LoadFile(path.c_str(), h, ZDstFPGA_Main), 0);
    EXPECT_EQ(Camera().MainLogic(), logic);
    std::filesystem::remove(path);
    Bus().ClearRecord();
    EXPECT_EQ(ZCC_LoadFile(path.c_str(), h, ZDstFPGA_Main), 4);
    EXPECT_TRUE(Sent().empty());
}

// Builds a flash packet of 64 bytes: the address in bytes 0 to 3, lowest first, the length in byte
// 4, and up to 59 data bytes from offset 5. Address 1024 gives 00 04 00 00. A length above 59 fits
// only without data, as in the read requests, which ask for up to 64.
Bytes FlashPacket(uint32_t address, int length, const uint8_t* data) {
    Bytes p(64, 0);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(address >> (8 * i));
    p[4] = static_cast<uint8_t>(length);
    if (length > 0 && data) std::memcpy(p.data() + 5, data, length);
    return p;
}

TEST_F(Transport, FlashWritesAndReads) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    Bytes data(118);
    for (int i = 0; i < 118; ++i) data[i] = static_cast<uint8_t>(i + 1);

    // 118 bytes fill two packets of 59, the second at 1024 + 59 = 1083. A packet of length 0
    // closes the write and repeats the last address. The 64 returned is the size of a packet, not
    // the number of bytes written.
    EXPECT_EQ(ZCC_WriteSDF(h, 1024, 118, data.data()), 64);
    ExpectTransfers({{0x40, 0xB0, 0, 0, FlashPacket(1024, 59, data.data())},
                     {0x40, 0xB0, 0, 0, FlashPacket(1083, 59, data.data() + 59)},
                     {0x40, 0xB0, 0, 0, FlashPacket(1083, 0, nullptr)}});

    Bus().ClearRecord();
    // Without data just the closing packet is sent, and its address is 0, not the 4096 that was
    // passed.
    EXPECT_EQ(ZCC_WriteSDF(h, 4096, 0, nullptr), 64);
    ExpectTransfers({{0x40, 0xB0, 0, 0, FlashPacket(0, 0, nullptr)}});

    Bus().ClearRecord();
    Bytes back(100, 0);
    // Each block of up to 64 bytes takes two transfers: a packet naming address and length, then a
    // 0xB2 read. 100 bytes are 64 at 1024 and 36 at 1088.
    EXPECT_EQ(ZCC_ReadSDF(h, 1024, 100, back.data()), 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].Data, FlashPacket(1024, 64, nullptr));
    EXPECT_EQ(sent[1].RequestType, 0xC0);
    EXPECT_EQ(sent[1].Request, 0xB2);
    EXPECT_EQ(sent[1].Data.size(), 64u);
    EXPECT_EQ(sent[2].Data, FlashPacket(1088, 36, nullptr));
    EXPECT_EQ(sent[3].Request, 0xB2);
    EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 100));
}

TEST_F(Transport, AFailedFlashPacketFailsTheWriteButItStillCloses) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    Bytes data(130, 7);
    Bus().FailControl(0, 0xB0, Fault::Fail);
    // 130 bytes are 59, 59 and 12. The failed first packet makes the second be skipped, but the
    // rest at 118 and the closing packet with the same address still go out, and their success
    // does not hide the error.
    EXPECT_EQ(ZCC_WriteSDF(h, 0, 130, data.data()), sim::zcam::kErrIo);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u) << "first packet fails, the 12-byte rest, the closing packet";
    EXPECT_EQ(sent[1].Data[4], 12);
    EXPECT_EQ(sent[2].Data, FlashPacket(118, 0, nullptr));

    Bus().ClearRecord();
    Bus().FailControl(0, 0xB2, Fault::Short);
    Bytes back(100);
    EXPECT_EQ(ZCC_ReadSDF(h, 0, 100, back.data()), ZCC_FAILED);
}

TEST_F(Transport, StatusNeedsTheBytesThatHoldTheWord) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    uint16_t status = 1;
    EXPECT_EQ(ZCC_GetStatus(h, &status), 0);
    EXPECT_EQ(status, 0xFFFF) << "no logic runs";
    ExpectTransfers({{0xC0, 0xA9, 0, 0, Sent().at(0).Data}});
    EXPECT_EQ(Sent().at(0).Data.size(), 64u);
    EXPECT_EQ(ZCC_GetStatus(h, nullptr), 0);

    // The status word ends with the tenth byte of the reply: 10 bytes are enough, 9 are not. On
    // failure the caller's word is set to 0, also when the request fails outright.
    struct Case {
        int Length;
        int32_t Result;
        uint16_t Status;
    } cases[] = {{9, ZCC_FAILED, 0}, {10, 0, 0xFFFF}, {1, ZCC_FAILED, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        Bus().FailControl(0, 0xA9, Fault::Short, 1, c.Length);
        status = 1;
        EXPECT_EQ(ZCC_GetStatus(h, &status), c.Result);
        EXPECT_EQ(status, c.Status);
    }
    Bus().FailControl(0, 0xA9, Fault::Fail);
    EXPECT_EQ(ZCC_GetStatus(h, &status), ZCC_FAILED);
    EXPECT_EQ(status, 0);
}

TEST_F(Transport, EndPointReset) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZCC_ResetEP(h), 0);
    ExpectTransfers({{0x40, 0xAA, 0, 0, {}}});
    Bus().FailControl(0, 0xAA, Fault::Fail);
    EXPECT_EQ(ZCC_ResetEP(h), ZCC_FAILED);
}

TEST_F(Transport, BulkReadResults) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    // Start the logic and one software-triggered frame of 320 x 256.
    Bytes logic = sim::zcam::MakeLogicImage(256);
    ASSERT_EQ(ZCC_TransferLogic(h, ZDstFPGA_Main, logic.data(), 256), 0);
    for (int i = 0; i < 3; ++i) ZCC_CmdFPGA(h, 0xFFFD);
    const int frame = 320 * 256 * 2;
    Bytes buffer(frame);
    // The order of the cases counts. The third one first drains whatever the short read may have
    // left in the FIFO, so its own read finds nothing and times out.
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        int32_t Result;
    } cases[] = {
        {"a whole frame", [&] { ZCC_CmdFPGA(h, 0xFF80); }, 0},
        {"a short one", [&] { ZCC_CmdFPGA(h, 0xFF80), Bus().FailBulkRead(0, Fault::Short); }, ZCC_READ_SHORT},
        {"nothing comes", [&] { Bus().Camera(0).TakeFromFifo(buffer.data(), frame); }, ZCC_READ_TIMEOUT},
        {"the read fails", [&] { Bus().FailBulkRead(0, Fault::Fail); }, ZCC_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        EXPECT_EQ(ZCC_BulkRead(h, buffer.data(), frame), c.Result);
    }
    // The read waits twice the read timeout.
    h->ReadTimeout = 250;
    uint64_t before = sim_->Clock->NowUs();
    // The FIFO is empty, so the read waits its full time: 2 * 250 ms are the 500000 us that pass
    // on the simulator's clock.
    EXPECT_EQ(ZCC_BulkRead(h, buffer.data(), 512), ZCC_READ_TIMEOUT);
    EXPECT_EQ(sim_->Clock->NowUs() - before, 500000u);
}

TEST_F(Transport, AnUnpluggedCameraFailsEveryRequest) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    Bus().Unplug(0);
    uint16_t status = 1;
    EXPECT_EQ(ZCC_CmdFPGA(h, 0xFFFC), ZCC_FAILED);
    EXPECT_EQ(ZCC_GetStatus(h, &status), ZCC_FAILED);
    EXPECT_EQ(ZCC_ResetEP(h), ZCC_FAILED);
    uint8_t b[64];
    EXPECT_EQ(ZCC_BulkRead(h, b, 64), ZCC_FAILED);
    EXPECT_EQ(Open(0), nullptr);
    // The device is back, but a handle belongs to the connection it was opened on; the caller has
    // to open a new one.
    Bus().Replug(0, 0);
    EXPECT_EQ(ZCC_CmdFPGA(h, 0xFFFC), ZCC_FAILED) << "the old handle stays dead";
    EXPECT_NE(Open(0), nullptr);
}

TEST_F(Transport, LogTextsAreCutAt511Characters) {
    PlugOne();
    ZCC_Handle* h = Open(0);
    ASSERT_NE(h, nullptr);
    std::string got;
    ZCC_Log(h, "%s", "dropped without a callback");
    h->Log = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };
    h->LogUser = &got;
    ZCC_Log(h, "%s", std::string(600, 'x').c_str());
    EXPECT_EQ(got, std::string(511, 'x'));
}

}  // namespace
