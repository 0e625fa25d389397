// The board grabbers against fake board libraries and a fake machine: the
// NI-IMAQ camera file, interface file and ring size, the link grabber, the
// PCI board's ring of marked blocks, and the choice of grabber on this
// machine, where no board library or driver is present.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "../families/FamilyRig.h"
#include "zcamera/boards/fake_boards.h"
#include "zcamera/devices/ZCameraDevFPA.h"
#include "zcamera/grabbers/ZBoardEnvironment.h"
#include "zcamera/grabbers/ZFrameGrabberNationalInstruments.h"
#include "zcamera/grabbers/ZFrameGrabberPleora.h"
#include "zcamera/grabbers/ZFrameGrabberUSB.h"
#include "zcamera/grabbers/ZFrameGrabberVector.h"

namespace {

namespace fs = std::filesystem;
using namespace zcam;
using ztest::FamilyRig;

// Runs the three board grabbers against fake vendor libraries, whose answers and call counters the
// tests reach through shared state. A test that needs a camera calls Open first; it builds the
// rig, installs a FakeEnvironment and puts the state of each fake library back to its defaults.
// The test then changes the environment, a library state or the "Z-Api" profile, constructs a
// grabber on the rig's camera and checks its results together with the fakes' counters. Grabbers
// are usually built afresh after such a change, so that detection runs under the new conditions.
// TearDown undoes the setup in reverse dependency order.
struct FakeEnvironment : ZBoardEnvironment {
    // NI detection depends on "nipalk.sys" being in this list; a test that removes the name sees
    // Detect fail.
    std::vector<std::string> Drivers{"ntfs.sys", "nipalk.sys"};
    std::vector<ZDeviceClass> Classes{{"Display adapters", "Some display"},
                                      {"National Instruments IMAQ Interfaces", "NI PCI-1428"}};
    // Stays empty until Open fills it with version "3.7.0" and a temporary folder.
    std::optional<ZImaqInstallation> Install;
    // Feeds the NI ring size: 2048 MB with the 0x8610 camera gives 1090 frames.
    uint64_t MemoryMB = 2048;
    std::vector<std::string> LoadedDrivers() override { return Drivers; }
    std::vector<ZDeviceClass> DeviceClasses() override { return Classes; }
    std::optional<ZImaqInstallation> ImaqInstallation() override { return Install; }
    uint64_t PhysicalMemoryMB() override { return MemoryMB; }
    std::string LibraryFile(const std::string& name) override {
        if (name == "imaq.dll") return FAKE_IMAQ;
        if (name == "ccapi.dll") return FAKE_CCAPI;
        if (name == "GrbPleora.dll") return FAKE_PLEORA;
        // A name without a fake resolves to a path that does not exist, so loading it fails
        // instead of picking up a real library from the machine.
        return "/nonexistent/" + name;
    }
    bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                            const std::string& value) override {
        // Writes a real file, which lets the tests read back the interface file that detection
        // produces.
        return WriteProfileFile(file, section, key, value);
    }
};

// A camera of the product whose device reports a converter (as a line camera does).
class ConverterFPA : public ZCameraDevFPA {
public:
    using ZCameraDevFPA::ZCameraDevFPA;
    // The comma expression stores 12 and yields 0 for success; a null pointer yields the error.
    // The 12 reappears as the last part of the camera file name "Quorix_8610_1428_12".
    uint32_t GetSelectedADC(uint32_t* bits) override { return bits ? (*bits = 12, 0u) : uint32_t(ZC_ERR_FAILED); }
};

// Gives the test the state object inside a fake library. The dynamic loader keeps one copy of a
// library per process, so values set here are the ones a grabber meets when it loads the same
// file. The caller owns the handle and must close it.
template <typename State>
State* FakeState(const char* file, const char* symbol, void** handle) {
    *handle = dlopen(file, RTLD_NOW);
    // The symbol is a function returning the state's address, called at once. A library that did
    // not load gives null, which Open's assertion reports.
    return *handle ? reinterpret_cast<State* (*)()>(dlsym(*handle, symbol))() : nullptr;
}

// Holds what a test shares with the fakes. Members are null or empty until Open runs, and TearDown
// has to cope with that because the ring size test never calls Open.
class Boards : public ::testing::Test {
protected:
    void Open(uint16_t product, bool converter = false) {
        // The factory must be registered before the rig is built, since it is consulted for the
        // rig's device, and it is removed right afterwards so that later cameras get the default
        // device again.
        if (converter) RegisterDeviceFactory(0, [](ZCameraImpl* c) { return std::make_unique<ConverterFPA>(c); });
        rig_ = std::make_unique<FamilyRig>("zcam-boards", std::vector<uint16_t>{product});
        RegisterDeviceFactory(0, nullptr);
        env_ = std::make_shared<FakeEnvironment>();
        // The process id keeps test programs running at the same time out of each other's folders.
        install_ = fs::temp_directory_path() / ("zcam-imaq-" + std::to_string(getpid()));
        fs::create_directories(install_ / "data");
        env_->Install = ZImaqInstallation{"3.7.0", install_.string() + "/"};
        // Installed only after the rig exists, so the rig's own camera is constructed without the
        // fake boards; the grabbers a test builds later see them.
        SetBoardEnvironment(env_);
        imaq_ = FakeState<FakeImaqState>(FAKE_IMAQ, "FakeImaq", &handles_[0]);
        ccapi_ = FakeState<FakeCcapiState>(FAKE_CCAPI, "FakeCcapi", &handles_[1]);
        pleora_ = FakeState<FakePleoraState>(FAKE_PLEORA, "FakePleora", &handles_[2]);
        // Must precede the resets below, which write through these pointers. The resets matter
        // because a library's state outlives a single grabber and would otherwise carry counters
        // and failure settings along.
        ASSERT_TRUE(imaq_ && ccapi_ && pleora_);
        *imaq_ = {};
        *ccapi_ = {};
        *pleora_ = {};
    }
    void TearDown() override {
        SetBoardEnvironment(nullptr);
        // The camera goes before the libraries are closed, so none of its code runs against an
        // unloaded library.
        rig_.reset();
        for (void* h : handles_)
            if (h) dlclose(h);
        std::error_code ec;
        // The error code overload does not throw, and a symbolic link inside the folder is removed
        // itself rather than followed.
        fs::remove_all(install_, ec);
    }
    ZCameraImpl& Camera() { return rig_->Camera(); }
    // Changes one key of the profile below XDG_CONFIG_HOME, which must be set by then. Call it
    // before constructing the grabber that should see the value.
    static void Config(const char* key, int value) {
        WriteProfileFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Quorix/Z-Api", "Z-Api", key,
                         std::to_string(value));
    }
    // Returns the interface file as last written by a detection, or an empty string when there is
    // none.
    std::string Iid() const {
        std::ifstream in(install_ / "data" / "img0.iid");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts pauses of exactly this length since the rig was made. The count only grows, so a test
    // takes the difference around the call it measures.
    size_t Pauses(uint32_t ms) {
        size_t n = 0;
        for (uint32_t p : rig_->rig.Pauses()) n += p == ms;
        return n;
    }

    std::unique_ptr<FamilyRig> rig_;
    std::shared_ptr<FakeEnvironment> env_;
    fs::path install_;
    // Null entries mark libraries that were not opened, which TearDown skips.
    void* handles_[3] = {};
    FakeImaqState* imaq_ = nullptr;
    FakeCcapiState* ccapi_ = nullptr;
    FakePleoraState* pleora_ = nullptr;
};

// Uses no fixture, so the default environment is in force instead of the fake one.
TEST(BoardsOnThisMachine, NoBoardDetectsAndTheModelsChooseTheirGrabber) {
    struct Case {
        uint16_t Product;
        bool Usb;
    };
    for (const Case& k : {Case{0x8610, true}, Case{0x8205, true}, Case{0x8620, false}, Case{0x8614, false},
                          Case{0x8640, true}}) {
        // A new rig per product; it is destroyed at the end of the pass, before the next one is
        // built.
        FamilyRig r("zcam-boards-machine", {k.Product});
        ZFrameGrabber* g = r.Camera().Grabber();
        // Products marked false must end with no grabber at all, not with a USB grabber as a
        // fallback.
        EXPECT_EQ(g != nullptr, k.Usb) << std::hex << k.Product;
        if (g) {
            EXPECT_NE(dynamic_cast<ZFrameGrabberUSB*>(g), nullptr) << std::hex << k.Product;
        }
        EXPECT_FALSE(ZFrameGrabberNationalInstruments(&r.Camera()).Detect());
        EXPECT_FALSE(ZFrameGrabberPleora(&r.Camera()).Detect());
        EXPECT_FALSE(ZFrameGrabberVector(&r.Camera()).Detect());
    }
}

TEST_F(Boards, NiCameraFileInterfaceFileAndVersions) {
    Open(0x8610, true);
    ZFrameGrabberNationalInstruments ni(&Camera());
    ASSERT_TRUE(ni.Detect());
    EXPECT_EQ(ni.CameraFileName(), "Quorix_8610_1428_12");
    const std::string iid = Iid();
    // The suffix follows the installed version: "3.7.0" selects "_370" here, and "4.9.9" selects
    // "_400" further down. Both ports name the same file, and lines end in CR LF.
    EXPECT_NE(iid.find("[PORT0]\r\nChannel0= \"Quorix_8610_1428_12_370.icd\"\r\nChannel1= \"\"\r\nChannel2= \"\"\r\n"
                       "Channel3= \"\"\r\nDefaultChannel= 0 \r\n[PORT1]\r\nChannel0= \"Quorix_8610_1428_12_370.icd\""),
              std::string::npos)
        << iid;
    // Two buffers more than the frames offered: 1090 + 2 = 1092.
    EXPECT_EQ(ni.BufferCount(), 1092u);
    EXPECT_EQ(ni.GetMaxBlocks(), 1090u);
    // An oversized request still returns success, so a caller has to read GetMaxBlocks to learn
    // the real limit.
    EXPECT_EQ(ni.SetMaxBlocks(5000), 0u);
    EXPECT_EQ(ni.GetMaxBlocks(), 1090u) << "more frames than the largest change nothing";
    std::vector<uint8_t> frame(16);
    EXPECT_EQ(ni.Fetch(0, frame.data(), 16, 100), uint32_t(ZC_ERR_TIMEOUT)) << "no frame before a burst";

    env_->Install->CurrentVersion = "5.0.0";
    EXPECT_FALSE(ZFrameGrabberNationalInstruments(&Camera()).Detect());
    EXPECT_GE(rig_->rig.Traced("NI-imaq version is not supported."), 1u);
    env_->Install->CurrentVersion = "4.9.9";
    ASSERT_TRUE(ZFrameGrabberNationalInstruments(&Camera()).Detect());
    // Detection rewrote the file, so it has to be read again rather than compared with the earlier
    // copy.
    EXPECT_NE(Iid().find("Quorix_8610_1428_12_400.icd"), std::string::npos);
    // The version is still the accepted "4.9.9", which leaves the missing driver as the only
    // reason to fail.
    env_->Drivers = {"ntfs.sys"};
    EXPECT_FALSE(ZFrameGrabberNationalInstruments(&Camera()).Detect());
    EXPECT_GE(rig_->rig.Traced("No niplak.sys driver for NI framegrabber"), 1u);
}

TEST_F(Boards, NiRingSizeHasAtLeastOneFrame) {
    struct Case {
        uint64_t MemoryMB;
        uint32_t BufferSize, Frames;
    };
    // Memory of 1024 MB or less still gives one frame, a huge machine stops at 15000, and a buffer
    // size of zero gives one frame instead of a division by zero.
    for (const Case& k : {Case{2048, 163840, 1090}, Case{1024, 163840, 1}, Case{512, 163840, 1}, Case{0, 163840, 1},
                          Case{1 << 20, 163840, 15000}, Case{2048, 0, 1}}) {
        uint32_t frames = 0, buffers = 0;
        ZFrameGrabberNationalInstruments::RingSize(k.MemoryMB, k.BufferSize, &frames, &buffers);
        EXPECT_EQ(frames, k.Frames) << k.MemoryMB;
        EXPECT_EQ(buffers, k.Frames + 2) << k.MemoryMB;
    }
}

TEST_F(Boards, NiFailedDetectionClosesWhatItOpenedAndTheInterfaceFileStaysInItsFolder) {
    Open(0x8610);
    imaq_->BoardType = 0x1429;
    EXPECT_FALSE(ZFrameGrabberNationalInstruments(&Camera()).Detect());
    EXPECT_GE(rig_->rig.Traced("Card type does not match"), 1u);
    // The board type is checked after both handles are open, so a mismatch has to close two.
    EXPECT_EQ(imaq_->Closes, 2) << "the session and the interface";
    imaq_->BoardType = 0x1428;
    imaq_->SessionOpenStatus = -3;
    EXPECT_FALSE(ZFrameGrabberNationalInstruments(&Camera()).Detect());
    // The counter is cumulative: the two earlier closes plus one for the interface, as the session
    // never opened.
    EXPECT_EQ(imaq_->Closes, 3) << "the interface it opened";
    // Restored so that the linked folder below is the only thing that can make detection fail.
    imaq_->SessionOpenStatus = 0;

    // A data folder that leads elsewhere is not written to.
    const fs::path elsewhere = install_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(install_ / "data");
    // The link replaces the real folder under the same name. Its target exists and is writable, so
    // a plain write through the link would succeed and leave the file there.
    fs::create_directory_symlink(elsewhere, install_ / "data");
    EXPECT_FALSE(ZFrameGrabberNationalInstruments(&Camera()).Detect());
    EXPECT_FALSE(fs::exists(elsewhere / "img0.iid"));
}

TEST_F(Boards, NiFetchCopiesNoMoreThanTheDestinationHolds) {
    Open(0x8610);
    env_->MemoryMB = 1100;  // a small ring: 8 frames
    ZFrameGrabberNationalInstruments ni(&Camera());
    ASSERT_TRUE(ni.Detect());
    EXPECT_EQ(ni.GetMaxBlocks(), 80u);
    ASSERT_EQ(ni.Open(), 0u);
    // Opening allocates the 80 frames and two more buffers, 82 in all; Close must bring the count
    // back to zero.
    EXPECT_EQ(imaq_->BuffersLive, 82);
    ASSERT_EQ(ni.BurstStart(), 0u);
    // Twice the size passed to Fetch, so the bytes from 1000 on show whether the copy stopped at
    // the limit.
    std::vector<uint8_t> frame(2000, 0);
    EXPECT_EQ(ni.Fetch(3, frame.data(), 1000, 100), 0u);
    EXPECT_EQ(frame[999], 0x5A);
    EXPECT_EQ(frame[1000], 0) << "the board's larger buffer is not copied past the destination";
    imaq_->ExamineStatus = static_cast<int32_t>(0xBFF60022);
    EXPECT_EQ(ni.Fetch(3, frame.data(), 1000, 100), uint32_t(ZC_ERR_TIMEOUT));
    // A timeout still rewrites the destination: the first byte no longer holds the 0x5A of the
    // earlier frame.
    EXPECT_EQ(frame[0], 100);
    EXPECT_EQ(ni.Close(), 0u);
    EXPECT_EQ(imaq_->BuffersLive, 0);
}

TEST_F(Boards, PleoraLinkGrabsAndReportsFailures) {
    Open(0x8610);
    ZFrameGrabberPleora p(&Camera());
    ASSERT_TRUE(p.Detect());
    p.SetBlockSize(1);
    // The window comes from the camera's width and height, not from the block size of 1 passed
    // above.
    EXPECT_EQ(pleora_->WoiWidth, Camera().GetWidth());
    EXPECT_EQ(pleora_->WoiHeight, Camera().GetHeight());
    std::vector<uint8_t> frame(64);
    EXPECT_EQ(p.Fetch(-1, frame.data(), 64, 0), 0u);
    // The last byte is checked to show that the whole destination was filled.
    EXPECT_EQ(frame[63], 4);
    // This library reports failure with zero, unlike the grabber's own methods, where zero is
    // success.
    pleora_->GrabResult = 0;
    EXPECT_EQ(p.Fetch(-1, frame.data(), 64, 0), uint32_t(ZC_ERR_FAILED));
    pleora_->Link = 0;
    EXPECT_FALSE(ZFrameGrabberPleora(&Camera()).Detect());
}

TEST_F(Boards, PciRingSizeAndBoardChoice) {
    Open(0x8610);
    Config("PhysMem", 2048);
    Config("MaxMem", 1536);
    ZFrameGrabberVector v(&Camera());
    ASSERT_TRUE(v.Detect());
    EXPECT_EQ(v.Kind(), uint32_t(ZFrameGrabberVector::DrumelCL));
    ASSERT_EQ(v.Open(), 0u);
    ASSERT_TRUE(v.HasFrameRing());
    v.SetBlockSize(327680);
    // The window is 2048 - 1536 = 512 MB, room for 1638 blocks of 327680 bytes. The grabber offers
    // 1611, so part of the window is not available for blocks.
    EXPECT_EQ(v.LargestBlocks(), 1611u);
    // Zero is refused and leaves the limit as it was, whereas the NI grabber accepts an oversized
    // request without applying it.
    EXPECT_EQ(v.SetMaxBlocks(0), uint32_t(ZC_ERR_RANGE));
    EXPECT_EQ(v.GetMaxBlocks(), 1611u);
    EXPECT_EQ(v.Close(), 0u);
    EXPECT_EQ(ccapi_->Unmaps, 1);

    // "MaxMem" at or above "PhysMem" encloses no memory: no ring, single captures.
    Config("MaxMem", 2048);
    ZFrameGrabberVector single(&Camera());
    ASSERT_TRUE(single.Detect());
    ASSERT_EQ(single.Open(), 0u);
    EXPECT_FALSE(single.HasFrameRing());
    std::vector<uint8_t> frame(32);
    EXPECT_EQ(single.Fetch(0, frame.data(), 32, 10), 0u);
    ccapi_->CaptureSingleResult = 0;
    EXPECT_EQ(single.Fetch(0, frame.data(), 32, 10), uint32_t(ZC_ERR_FAILED));
}

TEST_F(Boards, PciBoardNameMustMatchTheModel) {
    Open(0x8620);  // a "Tessan LVDS" model
    ZFrameGrabberVector v(&Camera());
    EXPECT_FALSE(v.Detect()) << "a \"CL\" board is counted, not chosen";
    EXPECT_EQ(v.BoardsSeen(), 1u);
    ccapi_->Names[1] = "L1";
    // A second grabber repeats the detection with the changed name; the first one keeps its count.
    ZFrameGrabberVector w(&Camera());
    EXPECT_TRUE(w.Detect());
    EXPECT_EQ(w.Kind(), uint32_t(ZFrameGrabberVector::TessanLVDS));
}

TEST_F(Boards, PciMarkersTimeOutsAndBursts) {
    Open(0x8610);
    Config("PhysMem", 1546);
    Config("MaxMem", 1536);
    ZFrameGrabberVector v(&Camera());
    ASSERT_TRUE(v.Detect());
    ASSERT_EQ(v.Open(), 0u);
    v.SetBlockSize(327680);
    // A 10 MB window has room for 32 such blocks, yet only 5 are offered. The small ring puts the
    // valid indexes at 0 to 4.
    ASSERT_EQ(v.LargestBlocks(), 5u);
    // Whether a first burst has happened is kept for the whole process, not per grabber, so
    // without this reset the counts below would depend on which tests ran earlier.
    ZFrameGrabberVector::ResetFirstBurst();
    EXPECT_EQ(v.BurstStart(), 0u);
    EXPECT_EQ(ccapi_->RegisterWrites, 2);
    EXPECT_EQ(ccapi_->Aborts, 0);
    EXPECT_EQ(v.BurstStart(), 0u);
    EXPECT_EQ(ccapi_->RegisterWrites, 2) << "the second burst aborts instead";
    EXPECT_EQ(ccapi_->Aborts, 1);
    EXPECT_EQ(v.GetBlockProgress(), 0u);

    // An unwritten block with 100 ms: 7 one-millisecond pauses, then filled with 9.
    const size_t before = Pauses(1);
    std::vector<uint8_t> frame(327680, 0);
    EXPECT_EQ(v.Fetch(2, frame.data(), 327680, 100), uint32_t(ZC_ERR_TIMEOUT));
    EXPECT_EQ(Pauses(1) - before, 7u);
    // Checks both ends of block 2 in the mapped memory, bytes 655360 and 983039. The fill goes
    // into the ring itself.
    EXPECT_EQ(ccapi_->Mapped[2 * 327680], 9);
    EXPECT_EQ(ccapi_->Mapped[3 * 327680 - 1], 9);
    // Without a budget the wait ends when the camera does not capture.
    EXPECT_EQ(v.Fetch(3, frame.data(), 327680, 10), uint32_t(ZC_ERR_TIMEOUT));
    // A block the board wrote is copied.
    ccapi_->Mapped[0] = ccapi_->Mapped[1] = 0x11;
    // With the two bytes above, both ends of block 0 now differ from an unwritten block, and the
    // progress rises from 0 to 1.
    ccapi_->Mapped[327678] = ccapi_->Mapped[327679] = 0x22;
    EXPECT_EQ(v.GetBlockProgress(), 1u);
    EXPECT_EQ(v.Fetch(0, frame.data(), 327680, 100), 0u);
    EXPECT_EQ(frame[0], 0x11);
    EXPECT_EQ(frame[327679], 0x22);
    EXPECT_EQ(v.Fetch(6, frame.data(), 327680, 100), uint32_t(ZC_ERR_TIMEOUT)) << "outside the ring";
    ccapi_->Register20 = 0;
    EXPECT_EQ(v.BurstStart(), uint32_t(ZC_ERR_FAILED)) << "no DMA";
}

// The board libraries' answers drawn at random from a fixed sequence: every
// grabber detects, opens, starts and fetches without writing a byte past its
// destination, and closes what it opened.
TEST_F(Boards, HostileLibraryAnswersNeverWritePastTheDestination) {
    Open(0x8610);
    // The fixed seed makes a failure repeatable. Adding, removing or reordering a draw changes the
    // values that follow it.
    std::mt19937 random(4613);
    // Returns a number from 0 to n - 1, and 0 for n = 0, which avoids a division by zero.
    auto pick = [&](uint32_t n) { return n ? static_cast<uint32_t>(random() % n) : 0u; };
    const char* names[] = {"CL", "L1", "", "CLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCLCL", nullptr};
    constexpr size_t kGuard = 64;
    // Fetches into a buffer with 64 spare bytes behind the size it announces and checks that those
    // still hold 0xEE. The lambda must return void, because a failed ASSERT_EQ leaves it with a
    // plain return.
    auto fetchSafely = [&](ZFrameGrabber& g) {
        // About a third of the destinations are under 64 bytes, including zero, to reach the case
        // where a frame is far larger than its destination.
        const uint32_t bytes = pick(3) == 0 ? pick(64) : pick(400000);
        std::vector<uint8_t> destination(bytes + kGuard, 0xEE);
        // Indexes run from -2 to 21, so negative and out of range blocks occur; the timeouts are
        // 0, 10 or 20 ms.
        g.Fetch(static_cast<int32_t>(pick(24)) - 2, destination.data(), bytes, pick(3) * 10);
        for (size_t i = bytes; i < destination.size(); ++i)
            ASSERT_EQ(destination[i], 0xEE) << "written past " << bytes << " bytes";
    };
    for (int round = 0; round < 40; ++round) {
        // Adds the round number to a failure message, which together with the seed finds the
        // failing draw.
        SCOPED_TRACE(round);
        imaq_->InterfaceOpenStatus = pick(4) == 0 ? -1 : 0;
        imaq_->SessionOpenStatus = pick(4) == 0 ? static_cast<int32_t>(random()) : 0;
        imaq_->BoardTypeStatus = pick(5) == 0 ? -7 : 0;
        imaq_->BoardType = pick(3) == 0 ? static_cast<uint32_t>(random()) : 0x1428;
        imaq_->Width = pick(5000), imaq_->Height = pick(5000);
        imaq_->ExamineStatus = std::array<int32_t, 3>{0, static_cast<int32_t>(0xBFF60022),
                                                      static_cast<int32_t>(random())}[pick(3)];
        imaq_->ExamineGivesAddress = pick(4) != 0;
        // The choices include an empty name, an overlong one and a null pointer.
        for (auto& n : ccapi_->Names) n = names[pick(5)];
        ccapi_->Register20 = static_cast<uint32_t>(random());
        ccapi_->CaptureSingleResult = static_cast<int32_t>(pick(3)) - 1;
        pleora_->Link = pick(3) ? 7 : 0;
        pleora_->GrabResult = static_cast<int32_t>(pick(3)) - 1;
        // Up to 1149 MB, on both sides of the 1024 MB at which the ring is still a single frame,
        // while keeping the rings small.
        env_->MemoryMB = pick(1150);
        Config("PhysMem", static_cast<int>(1536 + pick(40)));
        // Ranges from 1500 to 1579 against 1536 to 1575 for "PhysMem", so some rounds have a
        // window and others have none and fall back to single captures.
        Config("MaxMem", static_cast<int>(1500 + pick(80)));

        ZFrameGrabberNationalInstruments ni(&Camera());
        // Open is tried only after a successful detection; a round that fails either step skips
        // this grabber.
        if (ni.Detect() && ni.Open() == 0) {
            ni.SetMaxBlocks(pick(100));
            ni.BurstStart();
            for (int i = 0; i < 3; ++i) fetchSafely(ni);
            ni.Close();
            EXPECT_EQ(imaq_->BuffersLive, 0);
        }
        ZFrameGrabberPleora pleora(&Camera());
        if (pleora.Detect()) {
            pleora.SetBlockSize(pick(1 << 20));
            for (int i = 0; i < 3; ++i) fetchSafely(pleora);
            pleora.Close();
        }
        // These counters run on through all rounds, so the check below compares how far each has
        // moved since this point.
        const int unmapped = ccapi_->Unmaps, mapped = ccapi_->Maps;
        // Makes every round's first BurstStart take the first burst path, not just round 0.
        ZFrameGrabberVector::ResetFirstBurst();
        ZFrameGrabberVector pci(&Camera());
        if (pci.Detect() && pci.Open() == 0) {
            pci.SetBlockSize(pick(3) == 0 ? pick(64) : pick(1 << 20));
            // Can draw 0, which the grabber refuses; the result is ignored, as the fetches must
            // hold with the old limit too.
            pci.SetMaxBlocks(pick(50));
            pci.BurstStart();
            for (int i = 0; i < 3; ++i) fetchSafely(pci);
            pci.Close();
            EXPECT_EQ(ccapi_->Unmaps - unmapped, ccapi_->Maps - mapped) << "every mapping undone";
        }
    }
}

}  // namespace
