// The driver taking a camera on and off the bus: entry, dispatch, identity,
// configuration, power and removal.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "DeviceRig.h"
#include "mqcam1/Firmware.h"
#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/Identity.h"
#include "Registry.h"
#include "mqcam1/Settings.h"
#include "mqcam1/UsbTransport.h"
#include "VideoFormats.h"

using namespace kernel;
using namespace mqcam1;
using namespace streamclass;
using drivertest::kCamera;

namespace {

class DeviceTest : public drivertest::DeviceTest {};

// The extra "pins = 2" gives the camera a still stream beside the video one, so streamCount and
// the class's NumberOfStreams must both come out as 2. Most checks read fields that arrival alone
// has filled: nothing has been opened yet.
TEST_F(DeviceTest, ArrivalConfiguresThePipesWithAlternateSettingZero) {
    ASSERT_EQ(Arrive(std::string(kCamera) + "pins = 2\n"), STATUS_SUCCESS);
    DeviceContext* c = Context();
    EXPECT_TRUE(c->initialised);
    EXPECT_EQ(c->modelId, 0x9Au);
    EXPECT_EQ(c->serialNumber, 12345u);
    EXPECT_EQ(c->alternateSettingCount, 2);
    // The streaming pipes sit in alternate setting 1 while 0 is selected.
    EXPECT_EQ(c->videoAltSetting, 1);
    EXPECT_EQ(c->currentAltSetting, 0);
    EXPECT_EQ(c->videoPipe, 0);
    EXPECT_EQ(c->stillPipe, 1);
    EXPECT_EQ(c->outPipe, 2);
    EXPECT_EQ(c->eventPipe, 3);
    EXPECT_EQ(c->streamCount, 2u);
    EXPECT_TRUE(c->highSpeed);
    // The transfer limits belong to the pipes of alternate setting 1, so they are read from
    // interfaceInfos[1] although setting 0 is selected. The video pipe's 0x80000 depends on the
    // WDM version as well as on high speed, as the next test shows.
    EXPECT_EQ(c->interfaceInfos[1]->Pipes[0].MaximumTransferSize, 0x80000u);
    EXPECT_EQ(c->interfaceInfos[1]->Pipes[2].MaximumTransferSize, 0x40000u);
    EXPECT_EQ(c->interfaceInfos[1]->Pipes[3].MaximumTransferSize, 4u);
    EXPECT_NE(c->configurationHandle, nullptr);
    EXPECT_EQ(c->triggerCaps, 1u);
    EXPECT_EQ(c->cap760, 0x100u);
    EXPECT_EQ(adapter->Descriptor()->StreamHeader.NumberOfStreams, 2u);
    EXPECT_EQ(FindDeviceContext(adapter->ClassDevice()), c);
    // Published identity.
    std::string key = DeviceKeyPath(&rig->bus, DeviceKeyKind::CaptureInterface);
    EXPECT_EQ(registry::Read(key, "SerialNumber").data, (std::vector<uint8_t>{0x39, 0x30, 0, 0}));
    // The expected string is built with a length of 9, the eight letters and their closing zero,
    // because the registry value stores the terminator and the comparison covers every byte. The
    // serial number above is stored low byte first: 12345 is 0x3039, hence 0x39, 0x30, 0, 0.
    auto manufacturer = registry::Read(key, "Manufacturer");
    EXPECT_EQ(std::string(manufacturer.data.begin(), manufacturer.data.end()), std::string("Pravenka", 9));
    EXPECT_TRUE(registry::Read(key, "Model").present);
    EXPECT_EQ(registry::Read(key, "HardwareRevision").data, (std::vector<uint8_t>{0x00, 0x01, 0, 0}));
}

TEST_F(DeviceTest, WithoutWdmSixHighSpeedPipesTakeTheSmallerTransfers) {
    // The version has to be set before the camera arrives, since the pipe limits are fixed while
    // the interface is configured. The same pipe that gets 0x80000 in the test above gets half of
    // that here.
    SetWdmVersion(5, 1);
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    EXPECT_EQ(Context()->interfaceInfos[1]->Pipes[0].MaximumTransferSize, 0x40000u);
    ASSERT_EQ(Arrive(std::string(kCamera) + "highspeed = 0\n"), STATUS_SUCCESS);
    EXPECT_FALSE(Context()->highSpeed);
}

TEST_F(DeviceTest, ModelOverrideFromTheDriverKey) {
    struct Case {
        const char* text;
        uint32_t model;
    };
    // The prefix matches in either letter case and hexadecimal digits are read up to the first
    // other character: VEXAM9G7 gives 0x9 because G ends the number. No digit at all, or another
    // prefix, gives 0, which means no override. The length passed bounds the reading: with 7 of
    // the 9 bytes of VEXAM9AFF the model is 0x9A, where reading on would give 0x9AFF.
    const Case cases[] = {{"VEXAM9A", 0x9A}, {"vexam16d", 0x16D}, {"VEXAM", 0}, {"VEXAMZ1", 0},
                          {"VEXAM9G7", 0x9}, {"CAM9A", 0},       {"Vexam0057", 0x57}};
    for (const Case& k : cases)
        EXPECT_EQ(ParsePravenkaKey(reinterpret_cast<const uint8_t*>(k.text), uint32_t(strlen(k.text))), k.model)
            << k.text;
    // Only the value's bytes count: no terminator is needed.
    EXPECT_EQ(ParsePravenkaKey(reinterpret_cast<const uint8_t*>("VEXAM9AFF"), 7), 0x9Au);
    // A bare device object, needed only so that the driver key can be opened before any camera is
    // there.
    struct Dev : DeviceObject {
        NTSTATUS Dispatch(Irp*) override { return STATUS_NOT_SUPPORTED; }
    } named;
    // The key is found by instance name, so this has to be the name the arriving camera's bus
    // device carries; otherwise the value would be written where the driver does not look.
    named.InstanceName = "camera0";
    // The arriving camera calls itself 0x57. That number is expected wherever the value yields no
    // model, so the second and third rows show the fallback and the first shows the override
    // winning.
    const std::pair<const char*, uint32_t> arrivals[] = {{"VEXAM9A", 0x9A}, {"VEXAM", 0x57}, {"ABCDE9A", 0x57}};
    for (auto [text, model] : arrivals) {
        // Without the reset, the value of the previous round would still be there.
        registry::Reset();
        HANDLE key;
        ASSERT_EQ(IoOpenDeviceRegistryKey(&named, DeviceKeyKind::Driver, &key), STATUS_SUCCESS);
        char value[16] = {};  // at least 16 bytes: the answer a value must give to count
        std::strncpy(value, text, sizeof value - 1);
        // All 16 bytes are written, not just the text: VEXAM9A is stored as seven letters and nine
        // zeros.
        ZwSetValueKey(key, "PravenkaKey", REG_SZ, value, sizeof value);
        ZwClose(key);
        ASSERT_EQ(Arrive("product = 0x57\n"), STATUS_SUCCESS);
        EXPECT_EQ(Context()->modelId, model) << text;
    }
}

TEST_F(DeviceTest, SerialNumberDigitsOnlyAndAskedAgainWhenUnknown) {
    struct Case {
        const char* serial;
        uint32_t value;
    };
    // One character that is no digit makes the whole serial 0, not just the part after it.
    // 4294967295 is the largest value 32 bits hold, so it is kept, while one more, or eleven
    // digits, gives 0. An unusable serial does not fail the arrival.
    const Case cases[] = {{"00012345", 12345},     {"0001A345", 0}, {"4294967295", 4294967295u},
                          {"4294967296", 0},       {"", 0},         {"12345678901", 0}};
    for (const Case& k : cases) {
        ASSERT_EQ(Arrive(std::string("serial = ") + k.serial + "\n"), STATUS_SUCCESS) << k.serial;
        EXPECT_EQ(Context()->serialNumber, k.value) << k.serial;
    }
    ASSERT_EQ(Arrive("serial = 12A45\n"), STATUS_SUCCESS);
    // Arrival has already asked for the serial once; emptying the log leaves only the traffic of
    // the call below.
    rig->log.Take();
    // The setup packet expected next is a standard USB request: 80 06 is GET_DESCRIPTOR from the
    // device, 03 03 selects string descriptor 3, 09 04 is language 0x0409 and 20 00 asks for 32
    // bytes.
    EXPECT_EQ(ReadSerialNumber(Context()), 0u);
    // Unknown: the camera is asked again.
    EXPECT_EQ(usbtest::Setups(rig->log.Take()), (std::vector<std::string>{"8006030309042000"}));
}

TEST_F(DeviceTest, BitDepthFromRegisterOrModelTable) {
    struct Case {
        const char* description;
        uint32_t bits;
    };
    // A register value of 12 or 16 is taken as it is, even where the model's own depth differs: 16
    // wins over the 10 of model 0x12. The values 20, 7 and 0 are not accepted and the model
    // decides: 8 for 0x16D, 12 for 0x9A, 10 for 0x12 and 16 for 0x02.
    const Case cases[] = {{"bitdepth = 12\nproduct = 0x16D\n", 12}, {"bitdepth = 20\nproduct = 0x16D\n", 8},
                          {"bitdepth = 7\nproduct = 0x9A\n", 12},   {"bitdepth = 0\nproduct = 0x12\n", 10},
                          {"bitdepth = 0\nproduct = 0x02\n", 16},   {"bitdepth = 16\nproduct = 0x12\n", 16}};
    for (const Case& k : cases) {
        ASSERT_EQ(Arrive(k.description), STATUS_SUCCESS);
        EXPECT_EQ(Context()->bitDepth, k.bits) << k.description;
    }
}

TEST_F(DeviceTest, UnknownAndStreamRequests) {
    ASSERT_EQ(Arrive(std::string(kCamera) + "pins = 2\n"), STATUS_SUCCESS);
    // The class's own unknown command and a number picked at random, 0x1FF, must get the same
    // answer, so that the class driver can tell an unhandled request from a failed one.
    EXPECT_EQ(DeviceSrb(SRB_UNKNOWN_DEVICE_COMMAND), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(DeviceSrb(0x1FF), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(DeviceSrb(SRB_INITIALIZATION_COMPLETE), STATUS_SUCCESS);
    // Closing stream 2 of two pins is refused before anything is touched;
    // a pin that is not open cannot be closed.
    EXPECT_EQ(DeviceSrb(SRB_CLOSE_STREAM, 2), STATUS_INVALID_PARAMETER);
    // Streams count from 0, so with two pins 1 is a valid number and 2 is the first one past the
    // end. That is why the two refusals carry different codes.
    EXPECT_EQ(DeviceSrb(SRB_CLOSE_STREAM, 1), STATUS_UNSUCCESSFUL);
    Adapter::FileObject* file;
    ASSERT_EQ(adapter->Open(&file), STATUS_SUCCESS);
    // The still pin's own range as the format, at the full window.
    auto* range = mqcam1::RangeOf(mqcam1::PinRanges(Context(), 1)->formats[0]);
    // The format is put together from the pin's advertised range, so the driver is offered exactly
    // what it claims to support.
    KS_DATAFORMAT_VIDEOINFOHEADER format{range->video.DataRange, range->video.VideoInfoHeader};
    // The part copied from the range brings the range's own size with it; FormatSize has to state
    // the size of this structure before the pin is opened.
    format.DataFormat.FormatSize = sizeof format;
    Adapter::Pin* pin;
    ASSERT_EQ(adapter->OpenPin(file, 1, &format.DataFormat, &pin), STATUS_SUCCESS);
    // The stream's slot has the same index as its pin, and it must be empty again once the pin is
    // closed.
    EXPECT_NE(Context()->streams[1], nullptr);
    EXPECT_EQ(adapter->ClosePin(pin), STATUS_SUCCESS);
    EXPECT_EQ(Context()->streams[1], nullptr);
    adapter->Close(file);
}

TEST_F(DeviceTest, OpensLoadOnceAndTheLastCloseSavesOnce) {
    UseRegistryEverywhere();
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    DeviceContext* c = Context();
    // The settings path holds the model as four hexadecimal digits and the serial as eight decimal
    // ones: 0x9A becomes 009A and 12345 becomes 00012345.
    const std::string settings = "\\REGISTRY\\MACHINE\\SOFTWARE\\Pravenka Corporation\\Vexam\\009A\\00012345\\Settings";
    Adapter::FileObject *a, *b;
    ASSERT_EQ(adapter->Open(&a), STATUS_SUCCESS);
    EXPECT_TRUE(c->settingsLoaded);
    EXPECT_TRUE(c->useRegistry);
    // Nothing stored: the keys exist, empty, and nothing was applied.
    EXPECT_TRUE(registry::KeyExists(settings + "\\Video"));
    EXPECT_TRUE(registry::KeyExists(settings + "\\Still"));
    EXPECT_FALSE(registry::Read(settings + "\\Video", "Width").present);
    EXPECT_EQ(c->pins[0].width, 0u);
    // Drops the traffic of the first open, so that anything logged afterwards comes from the
    // second.
    rig->log.Take();
    ASSERT_EQ(adapter->Open(&b), STATUS_SUCCESS);
    EXPECT_TRUE(rig->log.Take().empty());  // the second open loads nothing
    // Saving is detected by counting registry writes, which also catches a save that stores the
    // same values again.
    uint64_t writes = registry::WriteCount();
    adapter->Close(a);
    EXPECT_EQ(registry::WriteCount(), writes);  // one of two: nothing saved
    // Both fields are changed between the two closes, so that finding them in the registry proves
    // the last close wrote the current state and not what was loaded.
    c->pins[0].width = 64;
    c->propertyValues[5] = 0x1122;
    adapter->Close(b);
    EXPECT_TRUE(c->settingsSaved);
    EXPECT_EQ(registry::Read(settings + "\\Video", "Width").data, (std::vector<uint8_t>{64, 0, 0, 0}));
    for (const char* name : {"Height", "BinX", "BinY", "StartX", "StartY", "PixelFormat", "KiloBytesPerSeconds"})
        EXPECT_TRUE(registry::Read(settings + "\\Video", name).present) << name;
    // The still pin has the same values as the video pin except KiloBytesPerSeconds, which is
    // looked for under Video only.
    for (const char* name : {"Width", "Height", "BinX", "BinY", "StartX", "StartY", "PixelFormat"})
        EXPECT_TRUE(registry::Read(settings + "\\Still", name).present) << name;
    // Property 5 starts at byte 40, so an entry takes eight bytes, and the low byte of 0x1122
    // comes first. At that size the 648 bytes are 81 entries.
    auto properties = registry::Read(settings, "DeviceProperties");
    ASSERT_EQ(properties.data.size(), 648u);
    EXPECT_EQ(properties.data[40], 0x22);
    // The last close has just written, so the count is taken anew before the removal.
    writes = registry::WriteCount();
    adapter->SurpriseRemoval();  // after the last close: nothing more
    EXPECT_EQ(registry::WriteCount(), writes);
}

TEST_F(DeviceTest, RemovalWhileOpenSavesOnceAndTheCloseAfterItNothing) {
    UseRegistryEverywhere();
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    Adapter::FileObject* a;
    ASSERT_EQ(adapter->Open(&a), STATUS_SUCCESS);
    // Counted after the open, because the first open creates keys of its own.
    uint64_t writes = registry::WriteCount();
    adapter->SurpriseRemoval();
    EXPECT_TRUE(Context()->removed);
    // Removal has to save by itself: a client may hold its file long after the camera has gone.
    // The context is still readable here because the open file keeps the device initialised.
    EXPECT_GT(registry::WriteCount(), writes);
    writes = registry::WriteCount();
    adapter->Close(a);
    // The close that follows removal lets the device go, and it must do so without a second save.
    EXPECT_TRUE(adapter->Uninitialised());
    EXPECT_EQ(registry::WriteCount(), writes);
}

TEST_F(DeviceTest, UseRegistryOffNeverWritesSettings) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    Adapter::FileObject* a;
    ASSERT_EQ(adapter->Open(&a), STATUS_SUCCESS);
    EXPECT_FALSE(Context()->useRegistry);
    // Gives a save something to write, so that an empty result means the driver held back and not
    // that nothing had changed.
    Context()->pins[0].width = 64;
    adapter->Close(a);
    adapter->SurpriseRemoval();
    // Destroying the adapter takes the test through the final teardown as well, the last point at
    // which a save could happen.
    adapter.reset();
    // Searches the key names and not the values, because even an empty Settings key would break
    // the rule.
    for (const std::string& key : registry::Keys())
        EXPECT_EQ(key.find("Settings"), std::string::npos) << key;
}

TEST_F(DeviceTest, CloseOfAnUnknownFileObjectStillCountsDown) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    Adapter::FileObject *a, *b;
    ASSERT_EQ(adapter->Open(&a), STATUS_SUCCESS);
    ASSERT_EQ(adapter->Open(&b), STATUS_SUCCESS);
    // Only a is registered as a client. The count below is still 2, so the client list and
    // openCount are kept apart: opens raise the count, AddClient fills the list.
    ASSERT_EQ(AddClient(Context(), a), STATUS_SUCCESS);
    EXPECT_EQ(Context()->openCount.load(), 2);
    adapter->Close(b);  // not a client
    EXPECT_EQ(Context()->openCount.load(), 1);
    // Closing b lowered the count but found no entry to remove, so the entry of a has to be left
    // in the list.
    EXPECT_NE(Context()->clients, nullptr);
    adapter->Close(a);
    EXPECT_EQ(Context()->openCount.load(), 0);
    EXPECT_EQ(Context()->clients, nullptr);
}

TEST_F(DeviceTest, PowerUpFromD3UploadsTheLogicOnlyWhenMissing) {
    // Model 0x57 at revision 0x0010 has a logic image; revision 0x0011 of the same model has none,
    // as a later test shows.
    ASSERT_EQ(Arrive("product = 0x57\nbcd = 0x0010\nlogic = missing\n"), STATUS_SUCCESS);
    EXPECT_EQ(rig->camera.BulkOutData().size(), 158224u);  // uploaded at arrival
    EXPECT_EQ(rig->camera.Register(8), 0x20u);
    EXPECT_EQ(Context()->currentAltSetting, 0);  // put back after the upload
    rig->camera.SetRegister(8, 0);               // the camera lost its logic
    // Power states are numbered as in Windows: 1 is D0, 2 and 3 are D1 and D2, 4 is D3. Register 8
    // is 0 throughout this first round trip and still nothing is uploaded, because only the way
    // back from D3 looks at it.
    EXPECT_EQ(adapter->ChangePowerState(2), STATUS_SUCCESS);
    EXPECT_EQ(adapter->ChangePowerState(1), STATUS_SUCCESS);  // D1/D2 -> D0: nothing
    EXPECT_EQ(rig->camera.BulkOutData().size(), 158224u);
    EXPECT_EQ(adapter->ChangePowerState(4), STATUS_SUCCESS);
    EXPECT_EQ(adapter->ChangePowerState(1), STATUS_SUCCESS);
    // The simulated camera collects everything it was ever sent, so a second upload shows as twice
    // the image size.
    EXPECT_EQ(rig->camera.BulkOutData().size(), 2 * 158224u);
    EXPECT_EQ(rig->camera.Register(8), 0x20u);
    // Present: D3 -> D0 uploads nothing.
    EXPECT_EQ(adapter->ChangePowerState(4), STATUS_SUCCESS);
    EXPECT_EQ(adapter->ChangePowerState(1), STATUS_SUCCESS);
    EXPECT_EQ(rig->camera.BulkOutData().size(), 2 * 158224u);
    // 7 lies outside the device power states. It is refused, and the stored state stays at D0.
    EXPECT_EQ(adapter->ChangePowerState(7), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Context()->powerState, 1);
}

// A real camera is sent the operator's logic image, and only when it is
// exactly the image's size; otherwise nothing, and the driver says why. A
// simulated camera is sent the driver's own made-up image.
TEST_F(DeviceTest, ARealCameraIsNeverSentAMadeUpLogicImage) {
    // The process id in the name keeps test runs going on at the same time from overwriting each
    // other's file.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("ks-logic-" + std::to_string(::getpid()) + ".bin")).string();
    std::vector<uint8_t> supplied(kLogicImageBytes);
    // The bytes run 7, 38, 69 and so on. As 31 is odd, all 256 values occur before the pattern
    // repeats, so a shifted or shortened upload would not compare equal.
    for (size_t i = 0; i < supplied.size(); ++i) supplied[i] = uint8_t(i * 31 + 7);
    const LogicImage made = LogicImageTable().image;
    const std::vector<uint8_t> madeUp(made.data, made.data + made.size);
    // If the two images were equal, the cases could not tell which one was sent.
    ASSERT_NE(madeUp, supplied);
    std::vector<std::string> problems;
    SetProblemSink([&](const std::string& text) { problems.push_back(text); });
    enum Sent { kNothing, kMadeUp, kSupplied };
    struct Case {
        const char* what;
        bool real;
        // Naming a file and having one are separate conditions: named with bytes at -1 is a path
        // that leads nowhere.
        bool named;
        long bytes;  // of the file; -1: no file
        Sent sent;
        // A piece of the expected message, or null where the driver must stay silent.
        const char* problem;
    } cases[] = {
        {"simulated camera", false, false, -1, kMadeUp, nullptr},
        {"simulated camera, a file at hand", false, true, long(kLogicImageBytes), kMadeUp, nullptr},
        {"real camera, no file named", true, false, -1, kNothing, "no file is named"},
        {"real camera, the file missing", true, true, -1, kNothing, "cannot be read"},
        {"real camera, a file a byte short", true, true, long(kLogicImageBytes) - 1, kNothing, "is not 158224 bytes"},
        {"real camera, a file a byte long", true, true, long(kLogicImageBytes) + 1, kNothing, "is not 158224 bytes"},
        {"real camera, an empty file", true, true, 0, kNothing, "is not 158224 bytes"},
        {"real camera, the operator's file", true, true, long(kLogicImageBytes), kSupplied, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file left by the previous case would turn a missing file into a present one.
        std::filesystem::remove(file);
        if (c.bytes >= 0) {
            std::vector<uint8_t> bytes(supplied);
            // Cuts the good image short or pads it with 0x5A. The file that is one byte too long
            // therefore starts with the entire correct image, and only its size can give it away.
            bytes.resize(size_t(c.bytes), 0x5A);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the driver reads it.
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        std::streamsize(bytes.size()));
        }
        SetLogicImageFile(c.named ? file : "");
        problems.clear();
        // The arrival succeeds in every case: a camera without its logic still comes up, and the
        // problem sink is where the reason appears.
        ASSERT_EQ(Arrive("product = 0x57\nbcd = 0x0010\nlogic = missing\n", c.real), STATUS_SUCCESS);
        const std::vector<uint8_t> sent = rig->camera.BulkOutData();
        switch (c.sent) {
            case kNothing:
                EXPECT_TRUE(sent.empty());
                EXPECT_EQ(rig->camera.Register(8) & 0x20u, 0u);
                // This has to be an ASSERT, since the lines below index the first element.
                ASSERT_EQ(problems.size(), 1u);
                EXPECT_NE(problems[0].find("logic image was not supplied"), std::string::npos) << problems[0];
                EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
                break;
            case kMadeUp:
                EXPECT_EQ(sent, madeUp);
                EXPECT_TRUE(problems.empty());
                break;
            case kSupplied:
                EXPECT_EQ(sent, supplied);
                EXPECT_EQ(rig->camera.Register(8), 0x20u);
                EXPECT_TRUE(problems.empty());
                break;
        }
    }
    // The sink refers to the local vector, so it is taken away before that vector goes out of
    // scope.
    SetProblemSink(nullptr);
    SetLogicImageFile("");
    std::filesystem::remove(file);
}

// UseRegistry switched on in the registry file as the README says: a key
// line and a value line, both in hexadecimal; driver-wide, and for one
// camera under its model and serial.
TEST_F(DeviceTest, UseRegistryIsSwitchedOnInTheRegistryFile) {
    // Turns text into two hexadecimal digits per byte, so k becomes 6b. The loop variable is
    // unsigned because a negative char would be widened to int and print as eight digits, of which
    // the buffer keeps only the first two.
    auto hex = [](const std::string& text) {
        std::string out;
        char pair[3];
        for (unsigned char c : text) {
            std::snprintf(pair, sizeof pair, "%02x", c);
            out += pair;
        }
        return out;
    };
    const std::string firm = "\\REGISTRY\\MACHINE\\SOFTWARE\\Pravenka Corporation\\Vexam";
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("ks-registry-" + std::to_string(::getpid()) + ".reg")).string();
    struct Case {
        const char* what;
        std::string key;
        bool driverWide;
    } cases[] = {
        {"every camera", firm, true},
        {"one camera", firm + "\\009A\\00012345", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value line holds the name in hexadecimal, the type 4, which is REG_DWORD, and the
        // data low byte first, so 01000000 is the number 1. The file is closed when the statement
        // ends, before UseFile reads it.
        std::ofstream(file) << "key " << hex(c.key) << "\nvalue " << hex("UseRegistry") << " 4 01000000\n";
        ASSERT_TRUE(registry::UseFile(file));
        // The driver-wide reading sees only the value directly under the common key. In the second
        // case it gives 0, and the camera has to find the switch under its own model and serial.
        EXPECT_EQ(ReadDriverUseRegistry(), c.driverWide ? 1 : 0);
        // The test stores the answer in the global itself, so that the arrival below works with
        // what this file says.
        gDriverUseRegistry = ReadDriverUseRegistry();
        ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
        Adapter::FileObject* a;
        ASSERT_EQ(adapter->Open(&a), STATUS_SUCCESS);
        EXPECT_TRUE(Context()->useRegistry);
        adapter->Close(a);
        // The camera goes before the registry is reset, so that its teardown cannot write into the
        // next case.
        adapter.reset();
        registry::Reset();
    }
    // The global outlives the test; left at 1 it would turn the registry on for the tests that
    // follow.
    gDriverUseRegistry = 0;
    std::filesystem::remove(file);
}

TEST_F(DeviceTest, UploadThatStaysBusyFailsAndLeavesRegisterEightZero) {
    // The logic is present at first, so arrival uploads nothing and the direct call below is the
    // only upload.
    ASSERT_EQ(Arrive("product = 0x57\nbcd = 0x0010\nlogic = present\n"), STATUS_SUCCESS);
    rig->camera.SetRegister(8, 0);
    rig->camera.SetLogicBusyStuck(true);
    EXPECT_EQ(UploadFirmware(Context()), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(rig->camera.Register(8), 0u);
    // The upload moves to another alternate setting for its bulk pipe, and it has to return to 0
    // on failure too.
    EXPECT_EQ(Context()->currentAltSetting, 0);
    // Another model or revision has no image.
    ASSERT_EQ(Arrive("product = 0x57\nbcd = 0x0011\nlogic = missing\n"), STATUS_SUCCESS);
    // The arrival above succeeded although no image fits; only the direct call reports why nothing
    // was sent.
    EXPECT_EQ(UploadFirmware(Context()), STATUS_UNKNOWN_REVISION);
    EXPECT_TRUE(rig->camera.BulkOutData().empty());
}

TEST_F(DeviceTest, SurpriseRemovalRaisesItsEventAndStopsTheEventPipe) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    DeviceContext* c = Context();
    // The event pipe exists in alternate setting 1 only, so that setting has to be selected before
    // a read can be submitted.
    ASSERT_EQ(SelectAlternateSetting(c, 1), STATUS_SUCCESS);
    c->enabledEvents = 1;
    ASSERT_EQ(SubmitEventRead(c), STATUS_SUCCESS);
    std::vector<uint32_t> raised;
    SetDeviceEventSink([&](void* ext, const GUID& set, uint32_t id) {
        EXPECT_EQ(ext, c);
        EXPECT_EQ(set, kCameraEventSet);
        raised.push_back(id);
    });
    adapter->SurpriseRemoval();
    SetDeviceEventSink(nullptr);
    // Exactly one event, number 32, may be raised, even though a read was pending when the camera
    // went.
    EXPECT_EQ(raised, (std::vector<uint32_t>{32}));
    EXPECT_TRUE(c->removed);
    EXPECT_FALSE(c->eventPending);
    EXPECT_EQ(c->eventIrp, nullptr);
    // From here on nothing may reach the bus: both calls must be refused by the driver itself,
    // which the empty log confirms.
    rig->log.Take();
    EXPECT_EQ(PipeReset(c, c->videoPipe), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(SelectAlternateSetting(c, 0), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(rig->log.Take().empty());
}

// Every allocation of an arrival fails in turn, then every transaction
// with the camera: the arrival fails cleanly each time and leaves nothing.
TEST_F(DeviceTest, FailuresAtEachStepOfArrivalLeaveNothingBehind) {
    const size_t driverBlocks = pool::Outstanding().size();  // the driver's own, until unload
    auto clean = [&] { return pool::Outstanding().size() == driverBlocks; };
    // A first, undisturbed arrival counts the allocations, which tells the loop how many failure
    // points there are.
    uint64_t before = pool::AllocationCount();
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    uint64_t allocations = pool::AllocationCount() - before;
    // The adapter goes first, as it still uses the bus that belongs to the rig.
    adapter.reset();
    rig.reset();
    ASSERT_TRUE(clean()) << pool::DescribeOutstanding();
    int failed = 0;
    for (uint64_t n = 0; n < allocations; ++n) {
        // The rig is built before the failure is armed, so that its own allocations are neither
        // counted nor hit.
        rig = std::make_unique<usbtest::UsbRig>(kCamera);
        rig->bus.InstanceName = "camera0";
        // Lets n allocations pass and fails the next, so n from 0 to one less than the total hits
        // each in turn. It is switched off again before the teardown.
        pool::FailAfter(int64_t(n));
        NTSTATUS status;
        adapter = Adapter::Arrive(driver.get(), &rig->bus, &rig->bus, &status);
        pool::FailAfter(-1);
        if (!adapter) ++failed;
        adapter.reset();
        rig.reset();
        ASSERT_TRUE(clean()) << "allocation " << n << "\n" << pool::DescribeOutstanding();
    }
    // The driver may survive the loss of some allocations, so the test asks only that at least one
    // arrival failed; otherwise the loop would have proved nothing.
    EXPECT_GT(failed, 0);
    for (uint64_t n = 0; n < 40; ++n) {
        rig = std::make_unique<usbtest::UsbRig>(kCamera);
        rig->bus.InstanceName = "camera0";
        rig->camera.UnplugAfter(n);
        NTSTATUS status;
        adapter = Adapter::Arrive(driver.get(), &rig->bus, &rig->bus, &status);
        // With a large n the arrival completes before the camera leaves, and the device then has
        // to be removed in the normal way.
        if (adapter) adapter->SurpriseRemoval();
        adapter.reset();
        rig.reset();
        ASSERT_TRUE(clean()) << "unplug after " << n << "\n" << pool::DescribeOutstanding();
    }
}

// The first open loads the settings: every allocation of it fails in
// turn, and the camera leaves at every transaction of it; each open either
// works or fails cleanly, and nothing stays behind once the camera is gone.
TEST_F(DeviceTest, FailuresAtEachStepOfAnOpenLeaveNothingBehind) {
    const size_t driverBlocks = pool::Outstanding().size();
    UseRegistryEverywhere();
    // Switching the registry on leaves blocks of its own. They are counted apart from the
    // driver's, so that the checks below can demand an exact number.
    const size_t registryBlocks = pool::Outstanding().size() - driverBlocks;
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    uint64_t before = pool::AllocationCount();
    Adapter::FileObject* f;
    ASSERT_EQ(adapter->Open(&f), STATUS_SUCCESS);
    uint64_t allocations = pool::AllocationCount() - before;
    adapter->Close(f);
    // Two rounds more than were counted, so the loop also covers opens in which the failure comes
    // too late to matter.
    for (uint64_t n = 0; n < allocations + 2; ++n) {
        ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
        pool::FailAfter(int64_t(n));
        NTSTATUS status = adapter->Open(&f);
        pool::FailAfter(-1);
        if (NT_SUCCESS(status)) adapter->Close(f);
        adapter.reset();
        rig.reset();
        ASSERT_EQ(pool::Outstanding().size(), driverBlocks + registryBlocks)
            << "allocation " << n << "\n" << pool::DescribeOutstanding();
    }
    for (uint64_t n = 0; n < 12; ++n) {
        ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
        rig->camera.UnplugAfter(n);
        // An open that succeeded despite the unplugging still owes its close; removal and
        // destruction follow in either case.
        if (NT_SUCCESS(adapter->Open(&f))) adapter->Close(f);
        adapter->SurpriseRemoval();
        adapter.reset();
        rig.reset();
        ASSERT_EQ(pool::Outstanding().size(), driverBlocks + registryBlocks) << "unplug after " << n;
    }
}

TEST_F(DeviceTest, ConcurrentRequestsOpensAndCloses) {
    ASSERT_EQ(Arrive(std::string(kCamera) + "pins = 2\n"), STATUS_SUCCESS);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    // Of the four threads, the odd ones open and close files while the even ones send requests
    // that must be refused. All of them share one adapter.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Registers the thread with the simulated kernel for as long as the loop runs.
            KernelThreadScope registered;
            for (int i = 0; i < 20; ++i) {
                Adapter::FileObject* f;
                if (t % 2) {
                    if (adapter->Open(&f) != STATUS_SUCCESS) ++bad;
                    else adapter->Close(f);
                } else if (DeviceSrb(SRB_CLOSE_STREAM, 1) != STATUS_UNSUCCESSFUL ||
                           DeviceSrb(SRB_UNKNOWN_DEVICE_COMMAND) != STATUS_NOT_IMPLEMENTED) {
                    ++bad;
                }
            }
        });
    // The counters are read only after every thread has finished, so an openCount other than 0
    // would be a lost update and not an open in progress.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Context()->openCount.load(), 0);
}

}  // namespace
