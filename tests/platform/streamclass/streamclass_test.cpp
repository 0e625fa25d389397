// The stream class stand-in with a small minidriver of the test's own:
// arrival, property checks against the published tables, pins, reads,
// events and surprise removal.
#include <deque>

#include "StreamClass.h"
#include "platform/kernel/KernelFixture.h"

using namespace kernel;
using namespace streamclass;

namespace {

constexpr GUID kSet{0x11111111, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kOther{0x22222222, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// Property 1 can be read and set and needs 8 bytes of data; property 2 can only be read and needs
// 4. The property test takes its expected sizes and refusals from these rows.
const KSPROPERTY_ITEM kItems[] = {{1, true, sizeof(KSPROPERTY), 8, true}, {2, true, sizeof(KSPROPERTY), 4, false}};
// The empty set comes first so that kSet has index 1; a driver handed a constant zero instead of
// the real index would be noticed.
const KSPROPERTY_SET kSets[] = {{&kOther, 0, nullptr}, {&kSet, 2, kItems}};
// The ids leave a gap, so an event has to be found by its id and not by its position.
const KSEVENT_ITEM kEventItems[] = {{0, 0, 0}, {2, 0, 0}};
const KSEVENT_SET kEventSets[] = {{&kSet, 2, kEventItems}};

// The minidriver: it records what reaches it and answers at once, except
// reads, which wait for the test.
struct Mini {
    std::vector<uint32_t> commands;
    // Holds the position of the set in kSets, which is how a request names its set to the driver.
    std::vector<uint32_t> propertySetIndex;
    std::vector<bool> eventEnables;
    // Requests left pending. Each must leave the queue before it is completed, either by the test
    // acting as the hardware or by CancelPacket.
    std::deque<HW_STREAM_REQUEST_BLOCK*> reads;
    KSSTATE state = KSSTATE_STOP;
    void* clock = nullptr;
    // Set before Arrive to make the initialisation fail.
    NTSTATUS initStatus = STATUS_SUCCESS;
    uint32_t streams = 2;
};
// The driver callbacks are plain functions without a context argument, so they find the current
// test's record here. SetUp sets it and TearDown clears it.
Mini* gMini;

NTSTATUS EventRoutine(HW_EVENT_DESCRIPTOR* d) {
    gMini->eventEnables.push_back(d->Enable);
    return STATUS_SUCCESS;
}

void ControlPacket(HW_STREAM_REQUEST_BLOCK* srb) {
    gMini->commands.push_back(srb->Command);
    srb->Status = STATUS_SUCCESS;
    // The three commands known here keep the success set above; any other is answered as not
    // implemented, but is completed all the same.
    if (srb->Command == SRB_SET_STREAM_STATE) gMini->state = srb->CommandData.StreamState;
    else if (srb->Command == SRB_GET_STREAM_STATE) srb->CommandData.StreamState = gMini->state;
    else if (srb->Command == SRB_INDICATE_MASTER_CLOCK) gMini->clock = srb->CommandData.MasterClockHandle;
    else srb->Status = STATUS_NOT_IMPLEMENTED;
    // Completion hands the request back, so it comes last and srb is not touched afterwards.
    StreamRequestComplete(srb->StreamObject, srb);
}

void DataPacket(HW_STREAM_REQUEST_BLOCK* srb) {
    // Reads have to arrive at dispatch level. Nothing is completed here, which keeps them pending.
    EXPECT_EQ(CurrentIrql(), Irql::Dispatch);
    gMini->reads.push_back(srb);
}

void ReceivePacket(HW_STREAM_REQUEST_BLOCK* srb) {
    gMini->commands.push_back(srb->Command);
    srb->Status = STATUS_SUCCESS;
    switch (srb->Command) {
        case SRB_INITIALIZE_DEVICE:
            srb->Status = gMini->initStatus;
            // Given with the first request because the next one, SRB_GET_STREAM_INFO, fills a
            // buffer of this size: 344 bytes for two streams.
            srb->CommandData.ConfigInfo->StreamDescriptorSize = StreamDescriptorSize(gMini->streams);
            break;
        case SRB_GET_STREAM_INFO: {
            HW_STREAM_HEADER& h = srb->CommandData.StreamBuffer->StreamHeader;
            // Only the header is filled in; the entries of the single streams are left as they
            // came.
            h.NumberOfStreams = gMini->streams;
            h.SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
            h.NumDevPropArrayEntries = 2;
            h.DevicePropertiesArray = kSets;
            h.NumDevEventArrayEntries = 1;
            h.DeviceEventsArray = kEventSets;
            h.DeviceEventRoutine = &EventRoutine;
            break;
        }
        case SRB_OPEN_STREAM:
            // The stream's own routines are known only from here on, so control and data requests
            // can reach it only once it is open.
            srb->StreamObject->ReceiveControlPacket = &ControlPacket;
            srb->StreamObject->ReceiveDataPacket = &DataPacket;
            break;
        case SRB_GET_DEVICE_PROPERTY:
        case SRB_SET_DEVICE_PROPERTY:
            gMini->propertySetIndex.push_back(srb->CommandData.PropertyInfo->PropertySetID);
            // Claims the whole buffer as transferred, which is why a 16-byte read of an 8-byte
            // property returns 16 in the property test.
            srb->ActualBytesTransferred = srb->CommandData.PropertyInfo->PropertyOutputSize;
            break;
        default:
            break;
    }
    DeviceRequestComplete(srb->HwDeviceExtension, srb);
}

void CancelPacket(HW_STREAM_REQUEST_BLOCK* srb) {
    auto& q = gMini->reads;
    auto it = std::find(q.begin(), q.end(), srb);
    // A request no longer in the queue was already taken, and completing it here would complete it
    // twice.
    if (it == q.end()) return;
    q.erase(it);
    srb->Status = STATUS_CANCELLED;
    StreamRequestComplete(srb->StreamObject, srb);
}

struct Device : DeviceObject {
    // The device below the adapter; it only has to exist, and refuses whatever it is sent.
    NTSTATUS Dispatch(Irp*) override { return STATUS_NOT_SUPPORTED; }
};

class StreamClassTest : public kerneltest::KernelTest {
   protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Set before the registration, so that no callback can find a null pointer.
        gMini = &mini;
        HW_INITIALIZATION_DATA init{};
        init.HwInitializationDataSize = sizeof init;
        init.HwReceivePacket = &ReceivePacket;
        init.HwCancelPacket = &CancelPacket;
        init.DeviceExtensionSize = 100;
        init.PerStreamExtensionSize = 40;
        ASSERT_EQ(StreamClassRegisterAdapter(&driver, "\\Registry\\Machine\\Services\\cam", &init), STATUS_SUCCESS);
    }
    void TearDown() override {
        // Destroyed while gMini is still set, because a request sent on the way out would end in
        // ReceivePacket, which dereferences it.
        adapter.reset();
        gMini = nullptr;
        KernelTest::TearDown();
    }
    void Arrive() {
        NTSTATUS status;
        adapter = Adapter::Arrive(&driver, &lower, nullptr, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        ASSERT_NE(adapter, nullptr);
    }

    Mini mini;
    DriverObject driver;
    Device lower;
    std::unique_ptr<Adapter> adapter;
};

TEST_F(StreamClassTest, RegistrationAndArrival) {
    EXPECT_NE(driver.MajorFunction[IRP_MJ_CREATE], nullptr);
    EXPECT_NE(driver.MajorFunction[IRP_MJ_CLOSE], nullptr);
    EXPECT_NE(driver.DriverUnload, nullptr);
    HW_INITIALIZATION_DATA wrong{};
    // The size field must match the structure; 8 does not, and the registration is refused.
    wrong.HwInitializationDataSize = 8;
    DriverObject other;
    EXPECT_EQ(StreamClassRegisterAdapter(&other, "x", &wrong), STATUS_INVALID_PARAMETER);
    Arrive();
    // The order matters: the stream information can be fetched only after the driver has given its
    // size.
    EXPECT_EQ(mini.commands, (std::vector<uint32_t>{SRB_INITIALIZE_DEVICE, SRB_GET_STREAM_INFO,
                                                    SRB_INITIALIZATION_COMPLETE}));
    EXPECT_EQ(adapter->Descriptor()->StreamHeader.NumberOfStreams, 2u);
    // A header of 72 bytes and 136 for each stream, 344 in all.
    EXPECT_EQ(StreamDescriptorSize(2), 72u + 2 * 136u);
}

TEST_F(StreamClassTest, FailedInitialisationLeavesNoAdapter) {
    mini.initStatus = STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status;
    EXPECT_EQ(Adapter::Arrive(&driver, &lower, nullptr, &status), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    // After the failure the driver is asked nothing more, not even for its streams.
    EXPECT_EQ(mini.commands, (std::vector<uint32_t>{SRB_INITIALIZE_DEVICE}));
}

TEST_F(StreamClassTest, PropertiesAreCheckedAgainstThePublishedTables) {
    Arrive();
    Adapter::FileObject* file;
    ASSERT_EQ(adapter->Open(&file), STATUS_SUCCESS);
    uint8_t data[16];
    uint32_t returned = 0;
    struct Case {
        GUID set;
        uint32_t id, flags, size;
        NTSTATUS status;
        uint32_t returned;
    };
    // The first three rows fail the lookup: a set without properties, an unknown id, and a set
    // request on the read-only property. For property 1, 4 bytes are too few, while a size of 0
    // asks for the size needed; both report 8. A larger buffer passes.
    const Case cases[] = {
        {kOther, 1, KSPROPERTY_TYPE_GET, 8, STATUS_NOT_FOUND, 0},
        {kSet, 9, KSPROPERTY_TYPE_GET, 8, STATUS_NOT_FOUND, 0},
        {kSet, 2, KSPROPERTY_TYPE_SET, 8, STATUS_NOT_FOUND, 0},
        {kSet, 1, KSPROPERTY_TYPE_GET, 4, STATUS_BUFFER_TOO_SMALL, 8},
        {kSet, 1, KSPROPERTY_TYPE_GET, 0, STATUS_BUFFER_OVERFLOW, 8},
        {kSet, 1, KSPROPERTY_TYPE_GET, 16, STATUS_SUCCESS, 16},
        {kSet, 1, KSPROPERTY_TYPE_SET, 8, STATUS_SUCCESS, 8},
    };
    for (const Case& c : cases) {
        KSPROPERTY p{c.set, c.id, c.flags};
        EXPECT_EQ(adapter->DeviceProperty(file, p, data, c.size, &returned), c.status) << c.id << "/" << c.size;
        EXPECT_EQ(returned, c.returned) << c.id << "/" << c.size;
    }
    // Only the two that passed reached the driver, with the set's index.
    EXPECT_EQ(mini.propertySetIndex, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(adapter->Close(file), STATUS_SUCCESS);
}

TEST_F(StreamClassTest, PinStateAndReads) {
    Arrive();
    Adapter::FileObject* file;
    ASSERT_EQ(adapter->Open(&file), STATUS_SUCCESS);
    KSDATAFORMAT format{sizeof(KSDATAFORMAT), 0, 0, 0, {}, {}, {}};
    Adapter::Pin* pin = nullptr;
    // With two streams the valid numbers are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(adapter->OpenPin(file, 2, &format, &pin), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(adapter->OpenPin(file, 0, &format, &pin), STATUS_SUCCESS);
    EXPECT_NE(pin->Stream()->HwStreamExtension, nullptr);
    EXPECT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    KSSTATE state;
    EXPECT_EQ(pin->GetState(&state), STATUS_SUCCESS);
    // The value went to ControlPacket and back through the driver's record, so both directions are
    // covered.
    EXPECT_EQ(state, KSSTATE_RUN);
    int masterClock;
    EXPECT_EQ(pin->IndicateMasterClock(&masterClock), STATUS_SUCCESS);
    // Only the address is compared; the handle has to reach the driver unchanged.
    EXPECT_EQ(mini.clock, &masterClock);
    uint8_t frame[64];
    // Both reads can share one buffer because the mini driver never writes to it.
    auto first = pin->QueueRead(frame, sizeof frame);
    auto second = pin->QueueRead(frame, sizeof frame);
    ASSERT_EQ(mini.reads.size(), 2u);
    EXPECT_EQ(first->srb.CommandData.DataBufferArray->FrameExtent, 64u);
    // A wait of zero shows that the read is still pending without blocking the test.
    EXPECT_EQ(pin->Await(*first, 0), STATUS_TIMEOUT);
    HW_STREAM_REQUEST_BLOCK* srb = mini.reads.front();
    // Taken off the queue before completion, as CancelPacket does, so that the request cannot be
    // completed again later.
    mini.reads.pop_front();
    srb->CommandData.DataBufferArray->DataUsed = 64;
    srb->Status = STATUS_SUCCESS;
    StreamRequestComplete(srb->StreamObject, srb);
    EXPECT_EQ(pin->Await(*first, Seconds(1)), STATUS_SUCCESS);
    // The count the driver wrote through DataBufferArray must show up in the read's own header.
    EXPECT_EQ(first->headers.header.DataUsed, 64u);
    // Goes through CancelPacket, which finds the request still queued and completes it as
    // cancelled.
    pin->Cancel(*second);
    EXPECT_EQ(pin->Await(*second, Seconds(1)), STATUS_CANCELLED);
    EXPECT_EQ(adapter->Close(file), STATUS_SUCCESS);  // closes the pin too
    EXPECT_NE(std::find(mini.commands.begin(), mini.commands.end(), SRB_CLOSE_STREAM), mini.commands.end());
}

TEST_F(StreamClassTest, DeviceEventsReachTheirClient) {
    Arrive();
    Event zero, two;
    EXPECT_EQ(adapter->EnableDeviceEvent(kSet, 0, &zero), STATUS_SUCCESS);
    EXPECT_EQ(adapter->EnableDeviceEvent(kSet, 2, &two), STATUS_SUCCESS);
    EXPECT_EQ(adapter->EnableDeviceEvent(kSet, 7, &two), STATUS_NOT_FOUND);
    // The unknown id 7 was refused before the driver's routine was called, so there are two
    // entries and not three.
    EXPECT_EQ(mini.eventEnables, (std::vector<bool>{true, true}));
    SignalMultipleDeviceEvents(adapter->Extension(), kSet, 2);
    EXPECT_FALSE(zero.IsSet());
    EXPECT_TRUE(two.IsSet());
    EXPECT_EQ(adapter->DisableDeviceEvent(kSet, 2), STATUS_SUCCESS);
    EXPECT_EQ(mini.eventEnables, (std::vector<bool>{true, true, false}));
    // Cleared first, or the earlier signal would still be there and hide whether the disabled
    // event stays quiet.
    two.Reset();
    SignalMultipleDeviceEvents(adapter->Extension(), kSet, 2);
    EXPECT_FALSE(two.IsSet());
}

TEST_F(StreamClassTest, SurpriseRemovalUninitialisesAfterTheLastHandle) {
    Arrive();
    Adapter::FileObject *a, *b;
    ASSERT_EQ(adapter->Open(&a), STATUS_SUCCESS);
    ASSERT_EQ(adapter->Open(&b), STATUS_SUCCESS);
    // Drops the commands of the arrival, so that the comparisons below see the removal alone.
    mini.commands.clear();
    adapter->SurpriseRemoval();
    // The driver hears of the removal at once, but with two handles open the uninitialising has to
    // wait.
    EXPECT_EQ(mini.commands, (std::vector<uint32_t>{SRB_SURPRISE_REMOVAL}));
    Adapter::FileObject* c;
    EXPECT_EQ(adapter->Open(&c), STATUS_DEVICE_REMOVED);
    adapter->Close(a);
    // Handle b is still open, so closing a alone must not trigger it.
    EXPECT_FALSE(adapter->Uninitialised());
    adapter->Close(b);
    EXPECT_TRUE(adapter->Uninitialised());
    EXPECT_EQ(mini.commands, (std::vector<uint32_t>{SRB_SURPRISE_REMOVAL, SRB_UNINITIALIZE_DEVICE}));
}

TEST_F(StreamClassTest, RemovalWithNothingOpenUninitialisesAtOnce) {
    Arrive();
    mini.commands.clear();
    adapter->SurpriseRemoval();
    EXPECT_EQ(mini.commands, (std::vector<uint32_t>{SRB_SURPRISE_REMOVAL, SRB_UNINITIALIZE_DEVICE}));
    adapter.reset();
    // The destructor finds the device uninitialised already and must not send the command again.
    EXPECT_EQ(mini.commands.size(), 2u);  // not twice
}

TEST_F(StreamClassTest, PowerAndMasterClock) {
    Arrive();
    EXPECT_EQ(adapter->ChangePowerState(4), STATUS_SUCCESS);
    EXPECT_EQ(mini.commands.back(), SRB_CHANGE_POWER_STATE);
    // The exact comparison needs a clock that stands still between the two calls.
    Ticks now = clock::Now();
    EXPECT_EQ(StreamClassQueryMasterClockSync(nullptr), now);
}

}  // namespace
