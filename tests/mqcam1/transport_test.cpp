// The driver's USB layer against the simulated camera, byte for byte on the
// wire, with its time-outs, faults and the event transfer.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "DriverRig.h"
#include "mqcam1/PixelFormat.h"
#include "StreamClass.h"

using namespace kernel;
using namespace mqcam1;

namespace {

class TransportTest : public drivertest::DriverTest {};

TEST_F(TransportTest, RequestsAreWireExact) {
    DeviceContext* c = context.get();
    uint32_t value = 0;
    uint8_t block[260] = {};
    struct Case {
        const char* name;
        std::function<NTSTATUS()> call;
        std::vector<std::string> wire;
    };
    // A setup reads as type, request, value, index and length, the last three low byte first. In
    // "4012000014020400" the index is 0x0214 = 532 and the length 4. Register requests (12) put
    // the register in the index; bus requests (13) put the address in the value and the bus in the
    // index. Page 3 starts at 0x02FC = 764, four bytes before 3 x 256, and a pipe reset sends its
    // request twice.
    std::vector<Case> cases = {
        {"register read", [&] { return ReadRegister(c, 0x1010, &value); }, {"S c012000010100400", "I 06000000"}},
        {"register write", [&] { return WriteRegister(c, 532, 0x01020304); }, {"S 4012000014020400", "O 04030201"}},
        {"register block", [&] { return ReadRegisterBlock(c, 1024, block, 16); },
         {"S c012000000041000", "I 00000000000000000000000000000000"}},
        {"page read", [&] { return ReadRegisterPage(c, 3, block); }, {"S c0120300fc020401"}},
        {"I2C address", [&] { return BusWrite(c, 0, 2 << 8 | 0x50, 2, "\x01\x3C"); }, {"S 4013500200000200", "O 013c"}},
        {"I2C read", [&] { return BusRead(c, 0, 4 << 8 | 0x50, 4, block); }, {"S c013500400000400", "I ffffffff"}},
        {"sensor write", [&] { return BusWrite(c, 6, 17, 4, "\x2A\0\0\0"); }, {"S 4013110006000400", "O 2a000000"}},
        {"record map", [&] { return BusRead(c, 12, 0, 4, block); }, {"S c01300000c000400", "I 01000000"}},
        {"generic read", [&] { return VendorRead(c, 0x13, 9, 0x77, 0, block); }, {"S c013770009000000", "I "}},
        {"alternate setting", [&] { return SelectAlternateSetting(c, 1); }, {"S 010b010000000000"}},
        {"pipe reset", [&] { return PipeReset(c, c->videoPipe); }, {"S 0201000081000000", "S 0201000081000000"}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.call(), STATUS_SUCCESS) << k.name;
        std::vector<std::string> wire = Lines();
        // The table holds just the setup of the page read. Its data is checked by length, two
        // characters and two hex digits for each of the 260 bytes, and then removed so that the
        // common comparison fits.
        if (std::string(k.name) == "page read") {
            ASSERT_EQ(wire.size(), 2u);
            EXPECT_EQ(wire[1].size(), 2u + 2 * 260);
            wire.pop_back();
        }
        EXPECT_EQ(wire, k.wire) << k.name;
    }
    // Set by the first case from the bytes 06 00 00 00, which are low byte first.
    EXPECT_EQ(value, 6u);
}

TEST_F(TransportTest, DescriptorAndStatusRequestsAreWireExact) {
    using namespace usb;
    uint8_t descriptor[18] = {};
    Urb urb{};
    auto& d = urb.UrbControlDescriptorRequest;
    // All request forms share one Urb, so the header has to name the length and function of the
    // form that is filled in.
    d.Hdr.Length = sizeof(URB_CONTROL_DESCRIPTOR_REQUEST);
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    d.TransferBuffer = descriptor;
    d.TransferBufferLength = 18;
    ASSERT_EQ(SubmitUrb(context.get(), &urb), STATUS_SUCCESS);
    // Request 6 is the standard descriptor request; the value 0x0100 holds type 1 in its high byte
    // and index 0, and 0x12 is the length of 18.
    EXPECT_EQ(Setups(), (std::vector<std::string>{"8006000100001200"}));
    EXPECT_EQ(descriptor[1], USB_DEVICE_DESCRIPTOR_TYPE);
    // Starts as 0xFFFF so that an answer of 0 shows that both bytes were really written.
    uint16_t status = 0xFFFF;
    Urb get{};
    auto& g = get.UrbControlGetStatusRequest;
    g.Hdr.Length = sizeof(URB_CONTROL_GET_STATUS_REQUEST);
    g.Hdr.Function = URB_FUNCTION_GET_STATUS_FROM_DEVICE;
    g.TransferBuffer = &status;
    g.TransferBufferLength = 2;
    ASSERT_EQ(SubmitUrb(context.get(), &get), STATUS_SUCCESS);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"S 8000000000000200", "I 0000"}));
    EXPECT_EQ(status, 0);
}

TEST_F(TransportTest, SilentCameraTimesOutAfterFiveSecondsAndTheNextRequestWorks) {
    rig->camera.SetSilent(true);
    uint32_t value = 0;
    Ticks before = clock::Now();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadRegister(context.get(), 12, &value), STATUS_IO_TIMEOUT);
    // The time-out runs on the kernel's simulated clock, which moves by exactly five seconds,
    // while the check below sees less than two real ones pass.
    EXPECT_EQ(clock::Now() - before, Seconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The request that timed out has to give the semaphore back, or the next control request would
    // wait for it.
    EXPECT_EQ(context->controlSemaphore.Count(), 1);
    rig->camera.SetSilent(false);
    EXPECT_EQ(ReadRegister(context.get(), 12, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1u);
}

TEST_F(TransportTest, LateAnswerWithinTheTimeOutArrives) {
    // Four seconds lie inside the five-second time-out, and the six seconds further down lie
    // beyond it.
    rig->camera.AnswerNextControlLate(Seconds(4));
    uint32_t value = 0;
    Ticks before = clock::Now();
    EXPECT_EQ(ReadRegister(context.get(), 12, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_GE(clock::Now() - before, Seconds(4));
    rig->camera.AnswerNextControlLate(Seconds(6));
    EXPECT_EQ(ReadRegister(context.get(), 12, &value), STATUS_IO_TIMEOUT);
}

TEST_F(TransportTest, LookupTablePieces) {
    // 0xB000 bytes are the room from register 0x5000, where the tables start, to 0xFFFF.
    std::vector<uint8_t> table(0xB000);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i);
    struct Case {
        uint32_t selector, bytes;
        std::vector<std::string> setups;
    };
    // The selector goes to 0x4FFC before any data. Selector 0 sends pieces of 64 bytes, so 100
    // bytes become 64 + 36 (0x24), and selector 2 sends pieces of 256. A table of 0 bytes still
    // sends one empty write.
    const Case cases[] = {
        {0, 256,
         {"40120000fc4f0400", "4012000000504000", "4012000040504000", "4012000080504000", "40120000c0504000"}},
        {2, 256, {"40120000fc4f0400", "4012000000500001"}},
        {0, 100, {"40120000fc4f0400", "4012000000504000", "4012000040502400"}},
        {1, 0, {"40120000fc4f0400", "4012000000500000"}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(WriteLookupTable(context.get(), k.selector, table.data(), k.bytes), STATUS_SUCCESS);
        EXPECT_EQ(Setups(), k.setups) << k.selector << "/" << k.bytes;
    }
    // The selector register holds the selector.
    EXPECT_EQ(rig->camera.Register(0x4FFC), 1u);
    // The largest table ends at register 0xFFFF; one byte more is refused
    // before anything is sent.
    EXPECT_EQ(WriteLookupTable(context.get(), 2, table.data(), 0xB000), STATUS_SUCCESS);
    std::vector<std::string> setups = Setups();
    // The last piece starts at 0xFF00 and is 256 bytes long, so it ends exactly at 0xFFFF.
    EXPECT_EQ(setups.back(), "4012000000ff0001");
    // The selector write plus 0xB000 / 256 = 176 pieces make 177 requests.
    EXPECT_EQ(setups.size(), 1u + 0xB000 / 256);
    std::vector<uint8_t> more(0xB001);
    EXPECT_EQ(WriteLookupTable(context.get(), 2, more.data(), 0xB001), STATUS_INVALID_PARAMETER);
    // Not even the selector was written, so a refused table leaves the camera as it was.
    EXPECT_TRUE(Setups().empty());
}

TEST_F(TransportTest, ShortReadsFailTheExactHelpers) {
    uint8_t block[16];
    rig->camera.ShortenNextReply(12);
    // Twelve of 16 bytes arrive. The transfer itself succeeds, but the helper demands the full
    // length.
    EXPECT_EQ(ReadRegisterBlock(context.get(), 1024, block, 16), STATUS_INVALID_PARAMETER);
    rig->camera.ShortenNextReply(2);
    EXPECT_EQ(BusRead(context.get(), 12, 0, 4, block), STATUS_INVALID_PARAMETER);
    // A plain register read answers the request's own status.
    uint32_t value = 0xDEAD;
    rig->camera.ShortenNextReply(2);
    EXPECT_EQ(ReadRegister(context.get(), 412, &value), STATUS_SUCCESS);
    // The two bytes that came replace 0xDEAD by 1, and the upper half was 0 already. Callers of a
    // plain register read don't learn from the status that it was short.
    EXPECT_EQ(value, 1u);
}

TEST_F(TransportTest, RequestsOverSixtyFourKilobytesAreRefused) {
    std::vector<uint8_t> big(0x10000);
    // The length field of a setup packet has 16 bits, so 0x10000 would go out as 0. Hence the
    // refusal before anything is sent; 0xFFFF below is the largest length that fits.
    EXPECT_EQ(BusWrite(context.get(), 7, 0, 0x10000, big.data()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VendorRead(context.get(), 0x13, 7, 0, 0x10000, big.data()), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(Setups().empty());
    EXPECT_EQ(BusWrite(context.get(), 7, 0, 0xFFFF, big.data()), STATUS_SUCCESS);
}

// A lower device that claims to have moved more bytes than were asked for.
struct Boastful : DeviceObject {
    NTSTATUS Dispatch(Irp* irp) override {
        // The request block travels in the first argument of the current stack location.
        auto* urb = static_cast<usb::Urb*>(IoGetCurrentIrpStackLocation(irp)->Argument1);
        auto& v = urb->UrbControlVendorClassRequest;
        std::memset(v.TransferBuffer, 0xAB, v.TransferBufferLength);
        // Just the reported length grows; the fill above stays inside the caller's transfer
        // buffer.
        v.TransferBufferLength += 100;
        urb->UrbHeader.Status = 0;
        irp->IoStatus.Status = STATUS_SUCCESS;
        // Completes within the dispatch call, so the requester finds its answer ready when the
        // call returns.
        IoCompleteRequest(irp);
        return STATUS_SUCCESS;
    }
};

TEST_F(TransportTest, VendorRequestCopiesBackNoMoreThanAsked) {
    Boastful lower;
    DeviceContext c;
    c.lowerDevice = &lower;
    // Twice the size asked for: the last four bytes keep 0x11 and show any copy that runs past the
    // request.
    uint8_t buffer[8];
    std::memset(buffer, 0x11, sizeof buffer);
    // The length goes in as the bytes wanted and comes back as the bytes delivered, here cut from
    // the claimed 104 to 4.
    uint32_t length = 4;
    EXPECT_EQ(VendorRequest(&c, 0x12, 0, 12, buffer, &length, true), STATUS_SUCCESS);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer[3], 0xAB);
    EXPECT_EQ(buffer[4], 0x11);
}

TEST_F(TransportTest, RequestAtDispatchLevelRunsFromTheWorkQueue) {
    uint8_t bytes[4] = {};
    uint32_t length = 4;
    // Buffer, length and waiter are handed over by address and used after the call returns, so
    // they have to live until the waiter is signalled.
    VendorWaiter waiter;
    NTSTATUS queued;
    {
        // Code at dispatch level must not block, so the request is put on the work queue and
        // answers pending.
        DispatchLevelScope dispatch;
        queued = QueueVendorRequest(context.get(), 0x12, 0, 412, bytes, &length, true, &RequestDone, &waiter);
    }
    EXPECT_EQ(queued, STATUS_PENDING);
    // Nothing reaches the wire until the queue is pumped, which runs one item and completes the
    // waiter.
    EXPECT_TRUE(Setups().empty());
    EXPECT_FALSE(waiter.done.IsSet());
    EXPECT_EQ(DelayedWorkQueue().Pump(), 1u);
    EXPECT_TRUE(waiter.done.IsSet());
    EXPECT_EQ(waiter.status, STATUS_SUCCESS);
    EXPECT_EQ(bytes[0], 1);
    // Register 412 is 0x019C, written as 9c01.
    EXPECT_EQ(Setups(), (std::vector<std::string>{"c01200009c010400"}));
}

TEST_F(TransportTest, AfterRemovalPipeResetAndAlternateSettingSendNothing) {
    // The setting has to be 1 before the removal, so that a change to 0 is refused while asking
    // for 1 again succeeds.
    ASSERT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    Setups();
    context->removed = true;
    EXPECT_EQ(PipeReset(context.get(), context->videoPipe), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(SelectAlternateSetting(context.get(), 0), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(SubmitEventRead(context.get()), STATUS_DEVICE_REMOVED);
    // The same setting is no change at all.
    EXPECT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    EXPECT_TRUE(Setups().empty());
}

TEST_F(TransportTest, AlternateSettingRefreshesThePipeHandles) {
    void* before = context->interfaceInfos[1]->Pipes[0].PipeHandle;
    // The pipes of setting 1 have no handle until that setting is selected.
    EXPECT_EQ(before, nullptr);
    ASSERT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    void* first = context->interfaceInfos[1]->Pipes[0].PipeHandle;
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(context->currentAltSetting, 1);
    ASSERT_EQ(SelectAlternateSetting(context.get(), 0), STATUS_SUCCESS);
    ASSERT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    // Selecting the setting again gives a new handle, even for the same pipe. Code that keeps a
    // handle across a change of setting holds a stale one.
    EXPECT_NE(context->interfaceInfos[1]->Pipes[0].PipeHandle, first);
    // The camera has the settings 0 and 1; a number beyond them is refused.
    EXPECT_EQ(SelectAlternateSetting(context.get(), 2), STATUS_INVALID_PARAMETER);
}

TEST_F(TransportTest, QueuedPipeResetOfTheVideoPipeStopsTheStreamFirst) {
    ASSERT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    Setups();
    struct Result {
        NTSTATUS status = STATUS_PENDING;
        int calls = 0;
    } result;
    // The lambda captures nothing; its result travels through the data pointer, so `result` has to
    // outlive the queued work.
    auto callback = [](DeviceContext*, NTSTATUS status, void* data) {
        auto* r = static_cast<Result*>(data);
        r->status = status;
        ++r->calls;
        // The work record is gone by now.
        EXPECT_EQ(pool::Outstanding().size(), 1u);  // the interface block only
    };
    // The call answers pending, and the real outcome comes with the callback once the queue has
    // run.
    EXPECT_EQ(QueuePipeReset(context.get(), context->videoPipe, callback, &result), STATUS_PENDING);
    DelayedWorkQueue().Pump();
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    // First a write to register 532 (0x0214), then the two requests of the pipe reset for endpoint
    // 0x81.
    EXPECT_EQ(Setups(), (std::vector<std::string>{"4012000014020400", "0201000081000000", "0201000081000000"}));
    context->removed = true;
    // Removal does not change the answer of the call, which is still pending. The callback reports
    // it, so a caller can't skip the callback's status.
    EXPECT_EQ(QueuePipeReset(context.get(), context->outPipe, callback, &result), STATUS_PENDING);
    DelayedWorkQueue().Pump();
    EXPECT_EQ(result.status, STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(Setups().empty());
}

TEST_F(TransportTest, AllocationFailuresAnswerCleanly) {
    uint32_t value;
    pool::FailAfter(0);  // the request block
    EXPECT_EQ(ReadRegister(context.get(), 12, &value), STATUS_INSUFFICIENT_RESOURCES);
    pool::FailAfter(1);  // the IRP
    // FailAfter(1) lets the request block through and fails the allocation after it. That one
    // answers a different status from the first.
    EXPECT_EQ(ReadRegister(context.get(), 12, &value), STATUS_UNSUCCESSFUL);
    // Neither failure may keep the semaphore, or the reads that follow would hang.
    EXPECT_EQ(context->controlSemaphore.Count(), 1);
    {
        DispatchLevelScope dispatch;
        VendorWaiter waiter;
        pool::FailAfter(0);
        EXPECT_EQ(QueueVendorRequest(context.get(), 0x12, 0, 12, &value, nullptr, true, &RequestDone, &waiter),
                  STATUS_INSUFFICIENT_RESOURCES);
        pool::FailAfter(1);  // the work item
        EXPECT_EQ(QueueVendorRequest(context.get(), 0x12, 0, 12, &value, nullptr, true, &RequestDone, &waiter),
                  STATUS_INSUFFICIENT_RESOURCES);
    }
    // A failed call leaves nothing queued. The waiter was a local that is gone by now, so work
    // left behind would write to a dead object.
    EXPECT_EQ(DelayedWorkQueue().Pending(), 0u);
    EXPECT_TRUE(Setups().empty());
    EXPECT_EQ(ReadRegister(context.get(), 12, &value), STATUS_SUCCESS);
}

TEST_F(TransportTest, BulkTransferUploadsInPacketsOfThePipe) {
    ASSERT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    Lines();
    std::vector<uint8_t> image(1300);
    // Seven is odd, so 256 bytes in a row all differ and a lost or repeated byte shows in the
    // comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    EXPECT_EQ(BulkTransfer(context.get(), image.data(), uint32_t(image.size()), context->outPipe, false), STATUS_SUCCESS);
    // 1300 bytes at 512 per packet: 512 + 512 + 276, sent to endpoint 3.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"PO 03 512", "PO 03 512", "PO 03 276"}));
    EXPECT_EQ(rig->camera.BulkOutData(), image);
    // Beyond the pipe's maximum transfer size the bus refuses it.
    std::vector<uint8_t> big(0x40001);
    // One byte over 0x40000 (262,144).
    EXPECT_EQ(BulkTransfer(context.get(), big.data(), uint32_t(big.size()), context->outPipe, false),
              STATUS_INVALID_PARAMETER);
}

// The sink fills the list while the test reads it, possibly from another thread, so both take the
// lock.
struct EventLog {
    std::mutex lock;
    std::vector<uint32_t> ids;
};

TEST_F(TransportTest, EventWordRaisesItsEventsInOrderThenRearms) {
    EventLog log;
    // The sink holds a reference to the local log, so it has to be removed before the test
    // returns.
    streamclass::SetDeviceEventSink([&](void* ext, const streamclass::GUID& set, uint32_t id) {
        EXPECT_EQ(ext, context.get());
        EXPECT_EQ(set, kCameraEventSet);
        std::lock_guard<std::mutex> lk(log.lock);
        log.ids.push_back(id);
    });
    ASSERT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    // Set before the read goes out: a word that arrives while this is 0 ends the pipe instead of
    // raising events.
    context->enabledEvents = 1;
    ASSERT_EQ(SubmitEventRead(context.get()), STATUS_SUCCESS);
    rig->camera.RaiseEvents(0x00000005);
    rig->bus.Kick();
    // Waits up to a second for n ids and returns a copy taken under the lock. The outcome of the
    // wait is ignored, because the comparison at the caller fails anyway if ids are missing.
    auto seen = [&](size_t n) {
        WaitFor([&] {
            std::lock_guard<std::mutex> lk(log.lock);
            return log.ids.size() >= n;
        }, Seconds(1));
        std::lock_guard<std::mutex> lk(log.lock);
        return log.ids;
    };
    // 0x00000005 has bits 0 and 2 set; each set bit raises the event of its number, lowest first.
    EXPECT_EQ(seen(2), (std::vector<uint32_t>{0, 2}));
    EXPECT_TRUE(context->eventPending);  // re-armed
    // A one-byte word after it: the bits of the earlier word beyond that
    // byte are not raised again.
    context->eventBits = 0xFFFFFF00;
    rig->camera.RaiseEvents(0x08, 1);
    rig->bus.Kick();
    // 0x08 is bit 3. The upper three bytes were preset to ones, and none of them turns into an
    // event.
    EXPECT_EQ(seen(3), (std::vector<uint32_t>{0, 2, 3}));
    // With events disabled the next word ends the pipe.
    context->enabledEvents = 0;
    rig->camera.RaiseEvents(0x01);
    rig->bus.Kick();
    EXPECT_EQ(Wait(context->eventStopped, Seconds(1)), STATUS_SUCCESS);
    EXPECT_FALSE(context->eventPending);
    // The word 0x01 arrived with events disabled, so it ended the pipe without adding a fourth id.
    EXPECT_EQ(seen(3).size(), 3u);
    streamclass::SetDeviceEventSink(nullptr);
}

TEST_F(TransportTest, TransferErrorEndsTheEventPipe) {
    ASSERT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    context->enabledEvents = 1;
    ASSERT_EQ(SubmitEventRead(context.get()), STATUS_SUCCESS);
    // 0x84 is the endpoint of the event read. An error there means the read is not sent again, and
    // eventStopped is set.
    rig->camera.FailNextPacket(0x84, usb::Handshake::XactError);
    rig->bus.Kick();
    EXPECT_EQ(Wait(context->eventStopped, Seconds(1)), STATUS_SUCCESS);
    EXPECT_FALSE(context->eventPending);
}

TEST_F(TransportTest, UnplugEndsTheEventPipeAndLaterRequests) {
    ASSERT_EQ(SelectAlternateSetting(context.get(), 1), STATUS_SUCCESS);
    context->enabledEvents = 1;
    ASSERT_EQ(SubmitEventRead(context.get()), STATUS_SUCCESS);
    rig->camera.Unplug();
    rig->bus.Kick();
    uint32_t value;
    // The bus gives this status because the camera is gone. Requests refused by the driver itself,
    // once `removed` is set, answer STATUS_DEVICE_REMOVED.
    EXPECT_EQ(ReadRegister(context.get(), 12, &value), STATUS_DEVICE_NOT_CONNECTED);
    // Whoever waits for the event pipe to end is released by an unplug too, not just by disabled
    // events.
    EXPECT_EQ(Wait(context->eventStopped, Seconds(1)), STATUS_SUCCESS);
    EXPECT_EQ(context->eventUrb->UrbHeader.Status, usb::USBD_STATUS_DEVICE_GONE);
}

TEST_F(TransportTest, ControlRequestsFromManyThreadsGoOneAtATime) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            KernelThreadScope registered;
            for (int i = 0; i < 50; ++i) {
                // The threads use registers 3000, 3004, 3008 and 3012. A write and the read after
                // it are two separate requests, so on a shared register another thread could get
                // in between; with their own registers a wrong value means mixed-up transfers.
                uint32_t reg = 3000 + 4 * t, value = 0;
                if (WriteRegister(context.get(), uint16_t(reg), uint32_t(i)) != STATUS_SUCCESS ||
                    ReadRegister(context.get(), uint16_t(reg), &value) != STATUS_SUCCESS || value != uint32_t(i))
                    ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // After 400 requests the semaphore is back at 1, so acquires and releases were balanced.
    EXPECT_EQ(context->controlSemaphore.Count(), 1);
}

}  // namespace
