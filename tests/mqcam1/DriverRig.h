// The driver's device record over a simulated camera on a bus thread,
// configured as the camera arrives: interface 0 with its two alternate
// settings, alternate setting 0 selected, the pipe roles chosen.
#pragma once

#include <cstring>
#include <memory>

#include "mqcam1/DeviceContext.h"
#include "Pool.h"
#include "mqcam1/UsbTransport.h"
#include "platform/kernel/KernelFixture.h"
#include "platform/usbbus/UsbRig.h"

namespace drivertest {

// Fixture for tests that call the driver's transport directly, without the driver's own arrival
// code: Configure fills in the context fields by hand. SetUp attaches a default camera, and a test
// may call Attach again for another one.
class DriverTest : public kerneltest::KernelTest {
   protected:
    void SetUp() override {
        KernelTest::SetUp();
        Attach("beam = pattern\nsensor = 64 x 8\ncode = 6\n");
    }
    // The camera goes first, while the kernel fixture that its cancel, wait and pool calls rely on
    // is still up.
    void TearDown() override {
        Detach();
        KernelTest::TearDown();
    }

    // The rig is made before the context because the context keeps a bare pointer to its bus.
    void Attach(const std::string& description) {
        Detach();
        rig = std::make_unique<usbtest::UsbRig>(description);
        context = std::make_unique<mqcam1::DeviceContext>();
        context->lowerDevice = &rig->bus;
        Configure();
        // Takes the configuration traffic out of the log, so that a test sees just what it caused
        // itself.
        rig->log.Take();
    }

    // Does nothing without a context, so Attach can call it the first time and TearDown after it.
    void Detach() {
        if (!context) return;
        // A pending event transfer still uses the context. It is cancelled and waited for before
        // anything it refers to is freed.
        if (context->eventPending && context->eventIrp) {
            kernel::IoCancelIrp(context->eventIrp);
            kernel::Wait(context->eventStopped, kernel::kInfinite);
        }
        mqcam1::FreeEventTransfer(context.get());
        // The pointer array is the start of the one block that also holds the interface
        // information, so a single free releases it all.
        if (context->interfaceInfos) kernel::FreePool(context->interfaceInfos);
        context.reset();
        rig.reset();
    }

    // The arrival steps the identity code performs: the configuration
    // descriptor, one interface-information block per alternate setting
    // (behind an array of pointers, in one block), and the selection of the
    // configuration with alternate setting 0.
    void Configure() {
        using namespace usb;
        // Offers 512 bytes, then shrinks to the length the bus reports, so the walk below does not
        // run into unused zeros.
        std::vector<uint8_t> config(512);
        {
            std::vector<uint8_t> u(sizeof(URB_CONTROL_DESCRIPTOR_REQUEST) + 8);
            auto* urb = reinterpret_cast<Urb*>(u.data());
            std::memset(urb, 0, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST));
            auto& d = urb->UrbControlDescriptorRequest;
            d.Hdr.Length = sizeof(URB_CONTROL_DESCRIPTOR_REQUEST);
            d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
            d.DescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
            d.TransferBuffer = config.data();
            d.TransferBufferLength = 512;
            ASSERT_EQ(mqcam1::SubmitUrb(context.get(), urb), kernel::STATUS_SUCCESS);
            config.resize(d.TransferBufferLength);
        }
        struct Alt {
            std::vector<std::array<uint8_t, 7>> endpoints;
            uint8_t alternate;
        };
        std::vector<Alt> alts;
        // Steps from descriptor to descriptor by the length in the first byte. A length below 2
        // ends the walk, as 0 would never advance.
        for (size_t i = 0; i + 2 <= config.size() && config[i] >= 2; i += config[i]) {
            // An endpoint belongs to the interface descriptor before it, so each one found below
            // goes to the last entry of alts.
            if (config[i + 1] == USB_INTERFACE_DESCRIPTOR_TYPE) alts.push_back({{}, config[i + 3]});
            if (config[i + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE) {
                std::array<uint8_t, 7> e;
                std::memcpy(e.data(), &config[i], 7);
                alts.back().endpoints.push_back(e);
            }
        }
        // One block holds a pointer per alternate setting, followed by the information blocks,
        // each sized by its endpoint count.
        size_t bytes = sizeof(void*) * alts.size();
        for (auto& a : alts) bytes += InterfaceInformationLength(uint32_t(a.endpoints.size()));
        auto* block = static_cast<uint8_t*>(kernel::AllocatePool(kernel::PoolType::NonPaged, bytes, mqcam1::kPoolTag));
        std::memset(block, 0, bytes);
        auto** infos = reinterpret_cast<USBD_INTERFACE_INFORMATION**>(block);
        uint8_t* at = block + sizeof(void*) * alts.size();
        auto* ctx = context.get();
        for (size_t j = 0; j < alts.size(); ++j) {
            auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(at);
            uint32_t n = uint32_t(alts[j].endpoints.size());
            info->Length = uint16_t(InterfaceInformationLength(n));
            info->AlternateSetting = alts[j].alternate;
            info->NumberOfPipes = n;
            for (uint32_t k = 0; k < n; ++k) {
                auto& e = alts[j].endpoints[k];
                auto& p = info->Pipes[k];
                p.EndpointAddress = e[2];
                p.PipeType = USBD_PIPE_TYPE(e[3] & 3);
                // The packet size is stored low byte first: 0x00, 0x02 gives 512.
                p.MaximumPacketSize = uint16_t(e[4] | e[5] << 8);
                bool in = e[2] & 0x80;
                if (p.PipeType == UsbdPipeTypeBulk && in) {
                    p.MaximumTransferSize = 0x80000;
                    // Relies on a new context having negative pipe numbers. The first bulk IN
                    // endpoint becomes the video pipe and the second the still pipe; further ones
                    // get no role. With 0x81 and 0x82 at positions 0 and 1, videoPipe is 0,
                    // stillPipe is 1 and streamCount ends at 2.
                    if (ctx->videoPipe < 0) {
                        ctx->videoPipe = int32_t(k);
                        // Roles are kept as positions, j in the pointer array and k in the pipe
                        // list, not as the numbers in the descriptors.
                        ctx->videoAltSetting = int32_t(j);
                        ctx->streamCount = 1;
                    } else if (ctx->stillPipe < 0) {
                        ctx->stillPipe = int32_t(k);
                        ctx->streamCount = 2;
                    }
                } else if (p.PipeType == UsbdPipeTypeBulk) {
                    p.MaximumTransferSize = 0x40000;
                    // No check for an earlier choice here: if there are several bulk OUT
                    // endpoints, the last one counts.
                    ctx->outPipe = int32_t(k);
                    ctx->outAltSetting = int32_t(j);
                } else if (p.PipeType == UsbdPipeTypeInterrupt) {
                    p.MaximumTransferSize = p.MaximumPacketSize;
                    ctx->eventPipe = int32_t(k);
                }
            }
            infos[j] = info;
            at += info->Length;
        }
        // From here the context holds the block, and Detach frees it.
        ctx->interfaceInfos = infos;
        ctx->alternateSettingCount = int32_t(alts.size());
        // Elements of 64 bits keep the request aligned for the pointers in it. The 20 extra words
        // also cover the rounding down: an information length of 24 gives 64 / 8 + 20 = 28 words.
        std::vector<uint64_t> u((40 + infos[0]->Length) / 8 + 20, 0);
        auto* urb = reinterpret_cast<Urb*>(u.data());
        urb->UrbHeader.Length = uint16_t(40 + infos[0]->Length);
        urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
        urb->UrbSelectConfiguration.ConfigurationDescriptor = config.data();
        // The request carries a copy of the first setting's block, placed at the 40 bytes counted
        // into its Length above.
        std::memcpy(&urb->UrbSelectConfiguration.Interface, infos[0], infos[0]->Length);
        ASSERT_EQ(mqcam1::SubmitUrb(ctx, urb), kernel::STATUS_SUCCESS);
        ctx->configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        ctx->currentAltSetting = 0;
    }

    // Setups and Lines both take from the same log, so use one of them for a given stretch of
    // traffic.
    std::vector<std::string> Setups() { return usbtest::Setups(rig->log.Take()); }
    std::vector<std::string> Lines() { return usbtest::Lines(rig->log.Take()); }

    // Declared before the context so that it is destroyed after it, the same order Detach keeps.
    std::unique_ptr<usbtest::UsbRig> rig;
    std::unique_ptr<mqcam1::DeviceContext> context;
};

}  // namespace drivertest
