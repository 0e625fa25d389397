// The device's event tables, its event routine and the camera's events.
#include "DeviceRig.h"
#include "mqcam1/Events.h"
#include "mqcam1/UsbTransport.h"

using namespace kernel;
using namespace mqcam1;
using namespace streamclass;
using drivertest::kCamera;

namespace {

class EventsTest : public drivertest::DeviceTest {
   protected:
    // Keeps the table's order, so the comparisons below check the sequence as well as the members.
    std::vector<uint32_t> Ids(const KSEVENT_SET& set) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < set.EventsCount; ++i) ids.push_back(set.EventItem[i].EventId);
        return ids;
    }
};

// The five ids from 32 to 39 are there for either camera, followed by one id for each bit set in
// register 544: 0x5 has bits 0 and 2, hence 0 and 2. The still trigger set exists only with the
// second pin; without it the camera's set moves up to index 0.
TEST_F(EventsTest, TablesFollowThePinsAndTheCamerasEventBits) {
    ASSERT_EQ(Arrive(std::string(kCamera) + "pins = 2\nreg.544 = 0x5\n"), STATUS_SUCCESS);
    const HW_STREAM_HEADER& h = adapter->Descriptor()->StreamHeader;
    ASSERT_EQ(h.NumDevEventArrayEntries, 2u);
    EXPECT_EQ(*h.DeviceEventsArray[0].Set, kStillTriggerEventSet);
    EXPECT_EQ(Ids(h.DeviceEventsArray[0]), (std::vector<uint32_t>{0}));
    EXPECT_EQ(*h.DeviceEventsArray[1].Set, kCameraEventSet);
    EXPECT_EQ(Ids(h.DeviceEventsArray[1]), (std::vector<uint32_t>{32, 36, 37, 38, 39, 0, 2}));
    EXPECT_NE(h.DeviceEventRoutine, nullptr);
    ASSERT_EQ(Arrive(kCamera + std::string("reg.544 = 0\n")), STATUS_SUCCESS);
    const HW_STREAM_HEADER& one = adapter->Descriptor()->StreamHeader;
    ASSERT_EQ(one.NumDevEventArrayEntries, 1u);
    EXPECT_EQ(Ids(one.DeviceEventsArray[0]), (std::vector<uint32_t>{32, 36, 37, 38, 39}));
}

TEST_F(EventsTest, EnabledEventsCountThroughTheClassAndReachTheClient) {
    ASSERT_EQ(Arrive(std::string(kCamera) + "reg.544 = 0x5\n"), STATUS_SUCCESS);
    DeviceContext* c = Context();
    Event two, removal;
    ASSERT_EQ(adapter->EnableDeviceEvent(kCameraEventSet, 2, &two), STATUS_SUCCESS);
    ASSERT_EQ(adapter->EnableDeviceEvent(kCameraEventSet, kEventRemoval, &removal), STATUS_SUCCESS);
    // A count of enabled events, not a mask: event 2 and the removal event make 2.
    EXPECT_EQ(c->enabledEvents, 2u);
    EXPECT_EQ(adapter->EnableDeviceEvent(kCameraEventSet, 1, &two), STATUS_NOT_FOUND);  // bit 1 not offered
    // 0x8000 asks for enabling and 0 for disabling. Enabling writes the mask to register 548,
    // starts the read and selects the setting that holds the event pipe.
    ASSERT_EQ(SetCameraEvents(c, 0x8000, 0x5), STATUS_SUCCESS);
    EXPECT_EQ(rig->camera.Register(548), 0x5u);
    EXPECT_EQ(c->enabledCameraEvents, 0x5u);
    EXPECT_TRUE(c->eventPending);
    EXPECT_EQ(c->currentAltSetting, c->videoAltSetting);
    // The camera reports bits and the client waits for numbers: mask 0x4 is bit 2, which is event
    // 2.
    rig->camera.RaiseEvents(0x4);
    rig->bus.Kick();
    EXPECT_EQ(Wait(two, Seconds(1)), STATUS_SUCCESS);
    EXPECT_EQ(adapter->DisableDeviceEvent(kCameraEventSet, 2), STATUS_SUCCESS);
    EXPECT_EQ(c->enabledEvents, 1u);
    Adapter::FileObject* held;  // keeps the device initialised after its removal
    ASSERT_EQ(adapter->Open(&held), STATUS_SUCCESS);
    adapter->SurpriseRemoval();
    EXPECT_TRUE(removal.IsSet());
    EXPECT_FALSE(c->eventPending);
    // Enabling on a removed device is refused by the driver.
    Event late;
    EXPECT_EQ(adapter->EnableDeviceEvent(kCameraEventSet, 36, &late), STATUS_DEVICE_REMOVED);
    adapter->Close(held);
    EXPECT_TRUE(adapter->Uninitialised());
    // Asked once more after the last close, when the device has been uninitialised; the answer
    // must not change.
    EXPECT_EQ(adapter->EnableDeviceEvent(kCameraEventSet, 36, &late), STATUS_DEVICE_REMOVED);
}

TEST_F(EventsTest, WithNothingEnabledTheReadIsNotResubmitted) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    DeviceContext* c = Context();
    std::vector<uint32_t> raised;
    SetDeviceEventSink([&](void*, const GUID&, uint32_t id) { raised.push_back(id); });
    // The camera's event is switched on, but enabledEvents is still 0. The read therefore starts,
    // completes once and ends without telling the sink anything.
    ASSERT_EQ(SetCameraEvents(c, 0x8000, 0x1), STATUS_SUCCESS);
    rig->camera.RaiseEvents(0x1);
    rig->bus.Kick();
    // Completion happens outside this thread, so the test waits for the stop to be signalled
    // before it looks at the flags.
    EXPECT_EQ(Wait(c->eventStopped, Seconds(1)), STATUS_SUCCESS);
    EXPECT_FALSE(c->eventPending);
    EXPECT_TRUE(raised.empty());
    SetDeviceEventSink(nullptr);
}

TEST_F(EventsTest, PartialDisableKeepsThePipeAndTheLastOneStopsIt) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    DeviceContext* c = Context();
    // Stands for a client with an enabled event, without which a completed read would not be
    // submitted again.
    c->enabledEvents = 1;
    ASSERT_EQ(SetCameraEvents(c, 0x8000, 0x3), STATUS_SUCCESS);
    ASSERT_EQ(SetCameraEvents(c, 0x0000, 0x1), STATUS_SUCCESS);
    // Register 552 receives just the bits to switch off. Taking 0x1 from 0x3 leaves 0x2, so the
    // read has to go on.
    EXPECT_EQ(rig->camera.Register(552), 0x1u);
    EXPECT_EQ(c->enabledCameraEvents, 0x2u);
    EXPECT_TRUE(c->eventPending);
    ASSERT_EQ(SetCameraEvents(c, 0x0000, 0x2), STATUS_SUCCESS);
    EXPECT_EQ(c->enabledCameraEvents, 0u);
    EXPECT_FALSE(c->eventPending);
    // With the last bit gone the transfer block is released and the camera returns to alternate
    // setting 0.
    EXPECT_EQ(c->eventUrb, nullptr);
    EXPECT_EQ(c->currentAltSetting, 0);
    // A mask of 0 is no enable.
    ASSERT_EQ(SetCameraEvents(c, 0x8000, 0), STATUS_SUCCESS);
    EXPECT_FALSE(c->eventPending);
}

TEST_F(EventsTest, TransferLeftPendingByALostAbortIsCancelledBeforeAnythingIsFreed) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    DeviceContext* c = Context();
    c->enabledEvents = 1;
    ASSERT_EQ(SetCameraEvents(c, 0x8000, 0x1), STATUS_SUCCESS);
    // The bus swallows the abort, so the read stays pending. The driver waits a second for it,
    // then cancels the request itself, and only then may it free the memory the request still
    // uses.
    rig->bus.LoseNextAbort();
    Ticks before = clock::Now();
    ASSERT_EQ(SetCameraEvents(c, 0x0000, 0x1), STATUS_SUCCESS);
    EXPECT_GE(clock::Now() - before, Seconds(1));  // the wait for the abort
    EXPECT_FALSE(c->eventPending);
    EXPECT_EQ(c->eventIrp, nullptr);
    EXPECT_EQ(rig->bus.PendingCount(), 0u);
}

TEST_F(EventsTest, PagingOutStopsTheEventPipe) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    DeviceContext* c = Context();
    c->enabledEvents = 1;
    ASSERT_EQ(SetCameraEvents(c, 0x8000, 0x1), STATUS_SUCCESS);
    ASSERT_TRUE(c->eventPending);
    EXPECT_EQ(DeviceSrb(SRB_PAGING_OUT_DRIVER), STATUS_SUCCESS);
    EXPECT_FALSE(c->eventPending);
    EXPECT_EQ(c->eventUrb, nullptr);
    EXPECT_EQ(c->currentAltSetting, 0);
    EXPECT_EQ(rig->bus.PendingCount(), 0u);
    EXPECT_EQ(DeviceSrb(SRB_PAGING_OUT_DRIVER), STATUS_SUCCESS);  // nothing left to stop
}

TEST_F(EventsTest, NoEventPipeNoCameraEvents) {
    ASSERT_EQ(Arrive(kCamera), STATUS_SUCCESS);
    DeviceContext* c = Context();
    // -1 marks a missing pipe. Enabling is refused and leaves the mask alone, while aborting and
    // releasing succeed because there is nothing to do.
    c->eventPipe = -1;
    EXPECT_EQ(SetCameraEvents(c, 0x8000, 0x1), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->enabledCameraEvents, 0u);
    EXPECT_EQ(AbortEventPipe(c), STATUS_SUCCESS);
    EXPECT_EQ(ReleaseEventPipe(c), STATUS_SUCCESS);
}

}  // namespace
