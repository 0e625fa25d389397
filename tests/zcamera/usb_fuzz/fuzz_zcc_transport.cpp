// Feeds the USB transport with whatever a device might answer: busses and
// descriptors of any shape, control and bulk transfers that move any count
// (more than asked included), fail or time out, boot-memory and status
// replies of any content. The input also picks the operations, the
// boot-memory tool among them. Besides sanitizer reports it checks that
// the command queue stays within its buffer and that the tool writes its
// outputs only with an answer that allows them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zcamera/ZPause.h"
#include "zcamera/usb/Backends.h"
#include "zcamera/usb/ZccTransport.h"
#include "zcamera.h"

namespace {

using namespace zcam;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // An input that has run out reads as zeros, so its users need no check of their own. For the
    // backend below a zero means no busses, a refused open or an error of -110.
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    // The upper half is widened before the shift: as a promoted int, 0x8000 << 16 would not fit.
    uint32_t Long() { return Word() | uint32_t{Word()} << 16; }
    bool Empty() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct FuzzHandle : UsbDeviceHandle {};

// Plays a device with no state of its own. Its answers are drawn from the same Input that picks
// the operations in LLVMFuzzerTestOneInput, so one byte stream interleaves both.
class FuzzBackend : public UsbBackend {
public:
    explicit FuzzBackend(Input& in) : in_(in) {}
    void Init() override {}
    int FindBusses() override { return 0; }
    int FindDevices() override { return 0; }
    // Draws a new tree on each call, so two walks of the busses may disagree.
    std::vector<UsbBus> Busses() override {
        std::vector<UsbBus> busses(in_.Byte() % 4);
        for (UsbBus& b : busses) b.Devices = Devices(0);
        return busses;
    }
    std::unique_ptr<UsbDeviceHandle> Open(const UsbDevice&) override {
        if (in_.Byte() % 8 == 0) return nullptr;
        return std::make_unique<FuzzHandle>();
    }
    int Close(std::unique_ptr<UsbDeviceHandle>) override { return 0; }
    int SetConfiguration(UsbDeviceHandle&, int) override { return Result(0); }
    int ClaimInterface(UsbDeviceHandle&, int) override { return Result(0); }
    int ReleaseInterface(UsbDeviceHandle&, int) override { return Result(0); }
    int ControlMsg(UsbDeviceHandle&, int type, int, int, int, uint8_t* data, int size, int) override {
        int r = Result(size);
        // A device fills at most the buffer, whatever count it reports.
        if ((type & 0x80) && r > 0)
            for (int i = 0; i < std::min(r, size); ++i) data[i] = in_.Byte();
        return r;
    }
    int BulkWrite(UsbDeviceHandle&, int, const uint8_t* data, int size, int) override {
        for (int i = 0; i < size; ++i) sink_ += data[i];  // every byte handed over must be readable
        return Result(size);
    }
    UsbBulkReadResult BulkRead(UsbDeviceHandle&, int, uint8_t* data, int size, int) override {
        int r = Result(size);
        // r can be positive with a size of 0, since Result(0) may report more than was asked,
        // hence both conditions. The second value of the answer is drawn independently of r.
        if (r > 0 && size > 0) std::memset(data, in_.Byte(), std::min(r, size));
        return {r, (in_.Byte() & 1) != 0};
    }
    int ResetEndpoint(UsbDeviceHandle&, unsigned) override { return Result(0); }
    std::string ErrorText() override { return "fuzzed"; }

private:
    // Mostly the honest count; otherwise an error, a short, a long or a random count.
    int Result(int honest) {
        // Remainders 5 to 7 give the honest count, 0 to 4 one deviation each. For 64 bytes, 2
        // gives 32 and 3 gives 65 to 320; 4 can give any 32-bit value, negative ones included.
        switch (in_.Byte() % 8) {
            case 0:
                return -110;
            case 1:
                return -5;
            case 2:
                return honest > 0 ? honest / 2 : 0;
            case 3:
                return honest + 1 + in_.Byte();
            case 4:
                return static_cast<int32_t>(in_.Long());
            default:
                return honest;
        }
    }
    std::vector<UsbDevice> Devices(int depth) {
        std::vector<UsbDevice> devices(in_.Byte() % 4);
        // Vendors come from a short list because random 16-bit numbers would seldom match a
        // camera.
        static const uint16_t kVendors[] = {0x1593, 0x0547, 0x04B4, 0x1B21, 0x0661, 0x046D};
        for (UsbDevice& d : devices) {
            d.IdVendor = kVendors[in_.Byte() % 6];
            d.IdProduct = in_.Word();
            d.DeviceClass = in_.Byte() % 2 ? 9 : 0;
            d.Configurations.resize(in_.Byte() % 3);
            for (UsbConfiguration& c : d.Configurations) {
                c.ConfigurationValue = in_.Byte();
                c.Interfaces.resize(in_.Byte() % 3);
                for (UsbInterface& i : c.Interfaces) {
                    i.AltSettings.resize(in_.Byte() % 3);
                    for (UsbAltSetting& a : i.AltSettings) {
                        a.InterfaceNumber = in_.Byte();
                        a.Endpoints.resize(in_.Byte() % 4);
                        for (UsbEndpoint& e : a.Endpoints) e.Address = in_.Byte();
                    }
                }
            }
            // Stops at depth 2, so a tree has at most 3 + 9 + 27 devices, however long the input
            // is.
            if (depth < 2) d.Children = Devices(depth + 1);
        }
        return devices;
    }
    Input& in_;
    unsigned sink_ = 0;
};

// A word is two bytes, so an odd queue length means that a word was split. The abort turns a
// broken rule into a crash that the fuzzer reports.
void Check(const ZCC_Handle* h) {
    if (h->Queued < 0 || h->Queued > kCommandBufferSize || h->Queued % 2 != 0 || h->BatchDepth < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    FuzzBackend backend(in);
    usb::SetBackend(&backend);
    // An empty hook takes the place of the pauses, so they do not slow a run down.
    SetPauseHook([](uint32_t) {});
    if (in.Byte() % 4 == 0) {
        // 0xBEEF and 0xFEED mark outputs that were not touched. A product that really came back as
        // 0xBEEF would pass as untouched, which can hide a write but not raise a false alarm.
        uint16_t product = 0xBEEF;
        uint32_t serial = 0xFEEDu;
        const uint16_t newProduct = in.Byte() & 1 ? in.Word() : 0;
        const uint32_t r = ZC_RegCam(in.Byte() % 4, newProduct, &product, in.Byte() & 1 ? &serial : nullptr);
        const bool written = product != 0xBEEF;
        if (r == ZC_ERR_NOT_FOUND && (written || serial != 0xFEEDu)) std::abort();
    }
    ZCC_Handle* h = ZCC_Open(in.Byte() % 4);
    if (h) {
        // Stops with the input, since the zeros read after its end would just repeat case 0.
        for (int step = 0; step < 64 && !in.Empty(); ++step) {
            switch (in.Byte() % 16) {
                case 0:
                    ZCC_CmdFPGA(h, in.Word());
                    break;
                case 1:
                    ZCC_WriteRegister32(h, in.Word(), in.Long());
                    break;
                case 2:
                    ZCC_BeginBatch(h);
                    break;
                case 3:
                    ZCC_EndBatch(h);
                    break;
                case 4: {
                    uint16_t status = 0;
                    ZCC_GetStatus(h, in.Byte() & 1 ? &status : nullptr);
                    break;
                }
                case 5:
                    ZCC_ResetEP(h);
                    break;
                case 6: {
                    // Sizes from 0 to 299 cover no data, a part block and several whole 64-byte
                    // blocks. Of the targets 0 to 2, the last is one that the transport refuses.
                    std::vector<uint8_t> logic(in.Word() % 300, 0x5A);
                    ZCC_TransferLogic(h, in.Byte() % 3, logic.data(), static_cast<int32_t>(logic.size()));
                    break;
                }
                case 7: {
                    std::vector<uint8_t> bytes(in.Word() % 300, 0xA5);
                    ZCC_WriteSDF(h, in.Long(), static_cast<int32_t>(bytes.size()), bytes.data());
                    break;
                }
                case 8: {
                    std::vector<uint8_t> bytes(in.Word() % 300);
                    ZCC_ReadSDF(h, in.Long(), static_cast<int32_t>(bytes.size()), bytes.data());
                    break;
                }
                case 9: {
                    std::vector<uint8_t> frame(in.Word() % 4096);
                    h->ReadTimeout = in.Long();
                    ZCC_BulkRead(h, frame.data(), static_cast<int32_t>(frame.size()));
                    break;
                }
                case 10:
                    // Zero and negative sizes are possible too, and the value stays in force for
                    // the later flushes of this handle.
                    h->PacketSize = static_cast<int16_t>(in.Word());
                    break;
                case 11:
                    h->SendByEndpoint6 = in.Byte() & 1;
                    break;
                case 12:
                    ZCC_SetWindow(h, in.Word(), in.Word(), in.Word(), in.Word());
                    break;
                case 13:
                    ZCC_SetIntegrationTime(h, static_cast<float>(static_cast<int32_t>(in.Long())) / 7.0f);
                    break;
                case 14:
                    // Up to 4999 words, more than the 4096 that fit in the buffer, so inside a
                    // batch one step can run into the forced flush.
                    for (int i = in.Word() % 5000; i > 0; --i) ZCC_CmdBit(h, 0x100);
                    break;
                default:
                    ZCC_Flush(h);
                    break;
            }
            Check(h);
        }
        ZCC_Close(h);
    }
    // The backend is a local object, so the transport has to let go of it before the return. A
    // handle still counted as open by then is a leak.
    usb::SetBackend(nullptr);
    SetPauseHook(nullptr);
    if (ZCC_OpenCount() != 0) std::abort();
    return 0;
}
