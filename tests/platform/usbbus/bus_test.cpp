// The simulated bus: URB checks, pipe handles of each selection, wire form
// of transfers, completion, cancel, unplug and the out-of-order fault.
#include <cstring>

#include "UsbRig.h"
#include "platform/kernel/KernelFixture.h"

using namespace kernel;
using namespace usb;
using usbtest::Submission;

namespace {

// A URB buffer of any length, zero-filled, 8-byte aligned.
struct UrbBuffer {
    // The words are 64 bits wide so the block is 8-byte aligned. Moving the struct hands over the
    // heap block, so a URB returned by value keeps its contents and its address.
    std::vector<uint64_t> words;
    // The storage holds at least a whole Urb, even when the header is to claim less, so writing
    // any member of the union stays inside it. The sum rounds up to whole words: 1201 bytes need
    // (1201 + 7) / 8 = 151 words.
    UrbBuffer(uint32_t length, uint16_t function) : words((std::max<size_t>(length, sizeof(Urb)) + 7) / 8, 0) {
        // This is the length the bus is told, not the size of the storage. The header field has 16
        // bits, so keep lengths below 65536.
        urb()->UrbHeader.Length = static_cast<uint16_t>(length);
        urb()->UrbHeader.Function = function;
    }
    Urb* urb() { return reinterpret_cast<Urb*>(words.data()); }
};

// Fixture with a stepped bus: a pending URB moves on only when the test runs the bus, so a test
// decides what is still in flight when it cancels, aborts or unplugs.
class BusTest : public kerneltest::KernelTest {
   protected:
    void SetUp() override {
        KernelTest::SetUp();
        rig = std::make_unique<usbtest::UsbRig>("beam = pattern\nsensor = 64 x 8\ncode = 5\n",
                                                SimulatedBus::Mode::Stepped);
    }
    void TearDown() override {
        // The rig goes before the kernel fixture is torn down, the reverse of SetUp. Left to the
        // member's destructor, it would outlive that teardown.
        rig.reset();
        KernelTest::TearDown();
    }
    // Sends the URB and runs the bus until it completes.
    NTSTATUS Run(Urb* urb) {
        // The IRP lives only as long as this Submission, so the status is read before returning.
        // Use Run only for URBs that end by themselves; one that may stay pending needs a
        // Submission held by the test.
        Submission s(rig->bus, urb);
        // Any status other than pending means the URB has already completed during dispatch, as a
        // refused one does, and the bus need not run.
        if (s.dispatchStatus == STATUS_PENDING) rig->bus.RunUntilIdle();
        EXPECT_TRUE(s.Done());
        return s.Status();
    }
    std::vector<uint8_t> ConfigDescriptor() {
        std::vector<uint8_t> buffer(256);
        UrbBuffer u(sizeof(URB_CONTROL_DESCRIPTOR_REQUEST), URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
        auto& d = u.urb()->UrbControlDescriptorRequest;
        d.DescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
        d.TransferBuffer = buffer.data();
        d.TransferBufferLength = 256;
        EXPECT_EQ(Run(u.urb()), STATUS_SUCCESS);
        // The bus has replaced the room offered, 256 bytes, by the count it delivered, so the
        // vector shrinks to the descriptor itself.
        buffer.resize(d.TransferBufferLength);
        return buffer;
    }
    // Selects the configuration with interface 0 alternate setting 0, then
    // alternate setting 1; answers the pipes of the latter.
    std::vector<USBD_PIPE_INFORMATION> SelectStreaming(uint32_t maxTransfer = 0x80000) {
        // Kept in the fixture because the select URB below carries a pointer to these bytes.
        config = ConfigDescriptor();
        // 40 bytes lie in front of the interface information in this URB, and alternate setting 0
        // has no pipes to add to it.
        UrbBuffer sc(40 + InterfaceInformationLength(0), URB_FUNCTION_SELECT_CONFIGURATION);
        sc.urb()->UrbSelectConfiguration.ConfigurationDescriptor = config.data();
        sc.urb()->UrbSelectConfiguration.Interface.Length = InterfaceInformationLength(0);
        EXPECT_EQ(Run(sc.urb()), STATUS_SUCCESS);
        // SelectAlternate puts this handle into its URB, so a configuration must have been
        // selected before it is called.
        configuration = sc.urb()->UrbSelectConfiguration.ConfigurationHandle;
        EXPECT_NE(configuration, nullptr);
        return SelectAlternate(1, maxTransfer);
    }
    std::vector<USBD_PIPE_INFORMATION> SelectAlternate(uint8_t alternate, uint32_t maxTransfer) {
        // Alternate setting 1 of the camera has three pipes: bulk in 0x81, endpoint 0x03 and an
        // interrupt pipe. The URB must have room for all of them, since the bus writes their
        // details into it.
        uint32_t pipes = alternate == 1 ? 3 : 0;
        UrbBuffer si(32 + InterfaceInformationLength(pipes), URB_FUNCTION_SELECT_INTERFACE);
        auto& s = si.urb()->UrbSelectInterface;
        s.ConfigurationHandle = configuration;
        s.Interface.Length = static_cast<uint16_t>(InterfaceInformationLength(pipes));
        s.Interface.AlternateSetting = alternate;
        s.Interface.NumberOfPipes = pipes;
        // The maximum is the caller's to set for each pipe; the bus later refuses a transfer above
        // it.
        for (uint32_t i = 0; i < pipes; ++i) s.Interface.Pipes[i].MaximumTransferSize = maxTransfer;
        EXPECT_EQ(Run(si.urb()), STATUS_SUCCESS);
        // The pipes are copied out because the URB that holds them is freed on return.
        return std::vector<USBD_PIPE_INFORMATION>(s.Interface.Pipes, s.Interface.Pipes + s.Interface.NumberOfPipes);
    }
    // Builds the URB without sending it. The data buffer is only pointed to, so it must outlive
    // the transfer.
    UrbBuffer Bulk(void* pipe, void* buffer, uint32_t length, bool in) {
        UrbBuffer b(sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
        auto& t = b.urb()->UrbBulkOrInterruptTransfer;
        t.PipeHandle = pipe;
        t.TransferBuffer = buffer;
        t.TransferBufferLength = length;
        // A read accepts a short packet as a good end: 1200 bytes received into a room of 4096 are
        // a success, not an error. Zero flags mean a write.
        t.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
        return b;
    }
    void WriteRegister(uint16_t reg, uint32_t value) {
        UrbBuffer v(sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), URB_FUNCTION_VENDOR_DEVICE);
        auto& r = v.urb()->UrbControlVendorClassRequest;
        r.Request = 0x12;
        r.Index = reg;
        // The address of the parameter is good enough, because Run returns only after the URB has
        // completed.
        r.TransferBuffer = &value;
        r.TransferBufferLength = 4;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(Run(v.urb()), STATUS_SUCCESS);
    }

    // Tests that need another sensor replace the rig, and must then select again, since handles
    // from the old bus mean nothing to the new one.
    std::unique_ptr<usbtest::UsbRig> rig;
    std::vector<uint8_t> config;
    void* configuration = nullptr;
};

TEST_F(BusTest, UrbLengthMustMatchItsFunction) {
    struct Case {
        uint16_t function;
        uint32_t length;
        USBD_STATUS usbd;
    };
    // Each length is wrong for its function except in the last row, where the function itself is
    // unknown and gets a status of its own.
    const Case cases[] = {
        {URB_FUNCTION_VENDOR_DEVICE, 128, USBD_STATUS_INVALID_PARAMETER},
        {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 135, USBD_STATUS_INVALID_PARAMETER},
        {URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, 40, USBD_STATUS_INVALID_PARAMETER},
        {URB_FUNCTION_GET_STATUS_FROM_DEVICE, 128, USBD_STATUS_INVALID_PARAMETER},
        {URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, 32, USBD_STATUS_INVALID_PARAMETER},
        {URB_FUNCTION_ABORT_PIPE, 136, USBD_STATUS_INVALID_PARAMETER},
        {URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 136, USBD_STATUS_INVALID_PARAMETER},
        {URB_FUNCTION_SELECT_INTERFACE, 40, USBD_STATUS_INVALID_PARAMETER},
        {0x55, 136, USBD_STATUS_INVALID_URB_FUNCTION},
    };
    for (const Case& c : cases) {
        // Only the header is filled in; handles and buffers stay null.
        UrbBuffer u(c.length, c.function);
        EXPECT_EQ(Run(u.urb()), STATUS_INVALID_PARAMETER) << "function " << c.function;
        EXPECT_EQ(u.urb()->UrbHeader.Status, c.usbd) << "function " << c.function;
    }
    // A refused URB must not reach the wire, so not even a setup packet is logged.
    EXPECT_TRUE(rig->log.Take().empty());
}

TEST_F(BusTest, EachSelectionGivesNewPipeHandlesAndStaleOnesFail) {
    auto first = SelectStreaming();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].EndpointAddress, 0x81);
    EXPECT_EQ(first[0].MaximumPacketSize, 512);
    EXPECT_EQ(first[1].EndpointAddress, 0x03);
    EXPECT_EQ(first[2].PipeType, UsbdPipeTypeInterrupt);
    // Setting 0 has no pipes, so this closes the first three. Selecting setting 1 again opens the
    // same endpoints under new handles.
    SelectAlternate(0, 0);
    auto second = SelectAlternate(1, 0x80000);
    EXPECT_NE(first[0].PipeHandle, second[0].PipeHandle);
    uint8_t data[512];
    // The endpoint 0x81 is open again, but under another handle; the old one must not be taken for
    // it.
    UrbBuffer stale = Bulk(first[0].PipeHandle, data, sizeof data, true);
    EXPECT_EQ(Run(stale.urb()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(stale.urb()->UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
}

TEST_F(BusTest, TransferAboveThePipesMaximumFails) {
    auto pipes = SelectStreaming(4096);
    std::vector<uint8_t> data(4097);
    // One byte over the 4096 given at selection.
    UrbBuffer big = Bulk(pipes[0].PipeHandle, data.data(), 4097, true);
    EXPECT_EQ(Run(big.urb()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(big.urb()->UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
}

TEST_F(BusTest, BulkDataTravelsInPacketsOfThePipesSize) {
    auto pipes = SelectStreaming();
    WriteRegister(532, 1);
    // Take empties the log, which drops the setup packets of the selection and the register write
    // from the comparison below.
    rig->log.Take();
    // A frame of 64 x 8 pixels of 16 bits is two full packets; the room of
    // the transfer asks for a third, the start of the next frame.
    std::vector<uint8_t> data(1536);
    // The frame is 64 * 8 * 2 = 1024 bytes, a multiple of 512, so no short packet marks its end
    // and the transfer runs on until its 1536 bytes are full.
    UrbBuffer in = Bulk(pipes[0].PipeHandle, data.data(), 1536, true);
    EXPECT_EQ(Run(in.urb()), STATUS_SUCCESS);
    EXPECT_EQ(usbtest::Lines(rig->log.Take()), (std::vector<std::string>{"PI 81 512", "PI 81 512", "PI 81 512"}));
    // Three packets are one and a half frames, and only whole frames count.
    EXPECT_EQ(rig->camera.FramesSent(0x81), 1u);
    EXPECT_EQ(in.urb()->UrbBulkOrInterruptTransfer.TransferBufferLength, 1536u);
}

TEST_F(BusTest, ARunOfPacketsEndsAtTheFramesShortPacketWithItsBytesInPlace) {
    // 200 x 3 pixels of 16 bits: 1200 bytes, two full packets and a short
    // one, in a transfer with room for eight packets.
    rig = std::make_unique<usbtest::UsbRig>("beam = pattern\nsensor = 200 x 3\ncode = 5\nbitdepth = 16\n",
                                            SimulatedBus::Mode::Stepped);
    auto pipes = SelectStreaming();
    WriteRegister(532, 1);
    rig->log.Take();
    // The fill value shows whether anything is written behind the 1200 bytes of the frame.
    std::vector<uint8_t> data(4096, 0xEE);
    UrbBuffer in = Bulk(pipes[0].PipeHandle, data.data(), 4096, true);
    EXPECT_EQ(Run(in.urb()), STATUS_SUCCESS);
    EXPECT_EQ(usbtest::Lines(rig->log.Take()), (std::vector<std::string>{"PI 81 512", "PI 81 512", "PI 81 176"}));
    ASSERT_EQ(in.urb()->UrbBulkOrInterruptTransfer.TransferBufferLength, 1200u);
    // Frame 0 of the pattern: sample i is i, high byte first.
    for (size_t i = 0; i < 600; ++i) ASSERT_EQ(data[2 * i] << 8 | data[2 * i + 1], int(i)) << "sample " << i;
    EXPECT_EQ(data[1200], 0xEE) << "nothing past the frame";
    EXPECT_EQ(rig->camera.FramesSent(0x81), 1u);

    // A failed packet ends the run and the transfer with its handshake.
    std::vector<uint8_t> more(4096);
    // Takes the first 512 bytes of the next frame, so the failure below strikes in the middle of a
    // frame.
    UrbBuffer first = Bulk(pipes[0].PipeHandle, more.data(), 512, true);
    EXPECT_EQ(Run(first.urb()), STATUS_SUCCESS);
    rig->camera.FailNextPacket(0x81, Handshake::XactError);
    rig->log.Take();
    UrbBuffer failing = Bulk(pipes[0].PipeHandle, more.data(), 4096, true);
    EXPECT_EQ(Run(failing.urb()), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(failing.urb()->UrbHeader.Status, USBD_STATUS_XACT_ERROR);
    // The first packet of the run fails, so no data line comes before it. The 3 is the handshake's
    // number in its enum.
    EXPECT_EQ(usbtest::Lines(rig->log.Take()), (std::vector<std::string>{"H 81 3"}));
}

TEST_F(BusTest, TheCameraLeavingInTheMiddleOfARunEndsTheTransferAfterItsLastPacket) {
    rig = std::make_unique<usbtest::UsbRig>("beam = pattern\nsensor = 200 x 3\ncode = 5\nbitdepth = 16\n",
                                            SimulatedBus::Mode::Stepped);
    auto pipes = SelectStreaming();
    WriteRegister(532, 1);
    // Set after the selection and the register write, so that the two packets still allowed are
    // those of the transfer.
    rig->camera.UnplugAfter(2);
    rig->log.Take();
    std::vector<uint8_t> data(4096);
    UrbBuffer in = Bulk(pipes[0].PipeHandle, data.data(), 4096, true);
    EXPECT_EQ(Run(in.urb()), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(usbtest::Lines(rig->log.Take()), (std::vector<std::string>{"PI 81 512", "PI 81 512", "H 81 5"}));
    // 1024 of the 1200 bytes went out, so the frame was never finished.
    EXPECT_EQ(rig->camera.FramesSent(0x81), 0u);
}

TEST_F(BusTest, PendingTransferCanBeCancelledAndAbortedPipesEndTheirs) {
    auto pipes = SelectStreaming();
    uint32_t word = 0;
    UrbBuffer event = Bulk(pipes[2].PipeHandle, &word, 4, true);
    Submission s(rig->bus, event.urb());
    ASSERT_EQ(s.dispatchStatus, STATUS_PENDING);
    rig->bus.RunUntilIdle();
    EXPECT_FALSE(s.Done());  // nothing to say yet
    // The cancel completes the IRP within the call: the bus is not run again before Done is
    // checked.
    EXPECT_TRUE(IoCancelIrp(s.irp));
    EXPECT_TRUE(s.Done());
    EXPECT_EQ(s.Status(), STATUS_CANCELLED);
    EXPECT_EQ(event.urb()->UrbHeader.Status, USBD_STATUS_CANCELED);

    uint8_t frame[512];
    UrbBuffer video = Bulk(pipes[0].PipeHandle, frame, 512, true);
    // The bus is not run between this submission and the abort, so the transfer is still waiting
    // when its pipe is aborted.
    Submission v(rig->bus, video.urb());
    UrbBuffer abort(sizeof(URB_PIPE_REQUEST), URB_FUNCTION_ABORT_PIPE);
    abort.urb()->UrbPipeRequest.PipeHandle = pipes[0].PipeHandle;
    EXPECT_EQ(Run(abort.urb()), STATUS_SUCCESS);
    EXPECT_TRUE(v.Done());
    EXPECT_EQ(v.Status(), STATUS_CANCELLED);
}

TEST_F(BusTest, UnplugEndsPendingAndLaterUrbs) {
    auto pipes = SelectStreaming();
    uint32_t word = 0;
    UrbBuffer event = Bulk(pipes[2].PipeHandle, &word, 4, true);
    Submission s(rig->bus, event.urb());
    rig->bus.RunUntilIdle();
    // Unplug itself completes the waiting transfer, with no further step of the bus.
    rig->bus.Unplug();
    ASSERT_TRUE(s.Done());
    EXPECT_EQ(event.urb()->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    UrbBuffer later = Bulk(pipes[2].PipeHandle, &word, 4, true);
    EXPECT_EQ(Run(later.urb()), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(later.urb()->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
}

TEST_F(BusTest, DeviceLeavingMidTransferEndsIt) {
    auto pipes = SelectStreaming();
    WriteRegister(532, 1);
    rig->camera.UnplugAfter(1);  // one packet, then gone
    std::vector<uint8_t> data(1024);
    UrbBuffer in = Bulk(pipes[0].PipeHandle, data.data(), 1024, true);
    EXPECT_EQ(Run(in.urb()), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(in.urb()->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    // The test never unplugs the bus; it learns from the failed packet that the camera has left.
    EXPECT_TRUE(rig->bus.Unplugged());
}

TEST_F(BusTest, StallHaltsThePipeUntilReset) {
    auto pipes = SelectStreaming();
    WriteRegister(532, 1);
    rig->camera.FailNextPacket(0x81, Handshake::Stall);
    uint8_t data[512];
    UrbBuffer first = Bulk(pipes[0].PipeHandle, data, 512, true);
    EXPECT_EQ(Run(first.urb()), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(first.urb()->UrbHeader.Status, USBD_STATUS_STALL_PID);
    UrbBuffer second = Bulk(pipes[0].PipeHandle, data, 512, true);
    // The first URB reports the stall itself, this one the halted state it left behind. Only the
    // URB status tells them apart.
    Run(second.urb());
    EXPECT_EQ(second.urb()->UrbHeader.Status, USBD_STATUS_ENDPOINT_HALTED);
    UrbBuffer reset(sizeof(URB_PIPE_REQUEST), URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL);
    reset.urb()->UrbPipeRequest.PipeHandle = pipes[0].PipeHandle;
    rig->log.Take();
    EXPECT_EQ(Run(reset.urb()), STATUS_SUCCESS);
    // A standard CLEAR_FEATURE request (01) to an endpoint (02) for feature 0, the halt, with
    // index 0x0081 sent low byte first.
    EXPECT_EQ(usbtest::Setups(rig->log.Take()), (std::vector<std::string>{"0201000081000000"}));
    UrbBuffer third = Bulk(pipes[0].PipeHandle, data, 512, true);
    EXPECT_EQ(Run(third.urb()), STATUS_SUCCESS);
}

TEST_F(BusTest, TransactionErrorsReachTheUrb) {
    auto pipes = SelectStreaming();
    WriteRegister(532, 1);
    uint8_t data[512];
    // The second round works without a reset in between: unlike a stall, a transaction error does
    // not halt the pipe.
    for (auto [hs, usbd] : {std::pair{Handshake::XactError, USBD_STATUS_XACT_ERROR},
                            std::pair{Handshake::Babble, USBD_STATUS_BABBLE_DETECTED}}) {
        rig->camera.FailNextPacket(0x81, hs);
        UrbBuffer u = Bulk(pipes[0].PipeHandle, data, 512, true);
        EXPECT_EQ(Run(u.urb()), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(u.urb()->UrbHeader.Status, usbd);
    }
}

TEST_F(BusTest, OutOfOrderFaultSwapsTwoCompletions) {
    auto pipes = SelectStreaming();
    WriteRegister(532, 1);
    struct Order {
        std::vector<int> seen;
    } order;
    uint8_t a[512], b[512];
    UrbBuffer ua = Bulk(pipes[0].PipeHandle, a, 512, true), ub = Bulk(pipes[0].PipeHandle, b, 512, true);
    // Both IRPs share one completion routine, so each carries its tag in DriverContext, and the
    // routine notes the tags in the order of completion.
    auto submit = [&](Urb* urb, int tag) {
        Irp* irp = IoAllocateIrp(1);
        auto* next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Argument1 = urb;
        irp->DriverContext[0] = reinterpret_cast<void*>(intptr_t(tag));
        IoSetCompletionRoutine(
            irp,
            [](DeviceObject*, Irp* i, void* c) {
                static_cast<Order*>(c)->seen.push_back(int(reinterpret_cast<intptr_t>(i->DriverContext[0])));
                // This status leaves the IRP with the test, which frees it after checking the
                // order.
                return STATUS_MORE_PROCESSING_REQUIRED;
            },
            &order, true, true, true);
        IoCallDriver(&rig->bus, irp);
        return irp;
    };
    // Asked for before either transfer is submitted, so the pair it swaps is these two.
    rig->bus.SwapNextCompletions();
    Irp* first = submit(ua.urb(), 1);
    Irp* second = submit(ub.urb(), 2);
    rig->bus.RunUntilIdle();
    EXPECT_EQ(order.seen, (std::vector<int>{2, 1}));
    IoFreeIrp(first);
    IoFreeIrp(second);
}

}  // namespace
