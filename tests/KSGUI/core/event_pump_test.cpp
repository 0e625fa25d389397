#include <gtest/gtest.h>

#include "core/EventPump.h"

namespace {

class CountingDispatcher : public EventPump::Dispatcher {
public:
    void DispatchPending() override {
        ++Calls;
        if (Nested) EventPump::Pump();
    }
    int Calls = 0;
    bool Nested = false;
};

TEST(EventPumpTest, DeliversEventsThenPollsTheLinks) {
    CountingDispatcher d;
    EventPump::SetDispatcher(&d);
    std::vector<std::string> order;
    int id = EventPump::AddPoller([&] { order.push_back(d.Calls == 1 ? "poll after events" : "poll"); });
    EventPump::Pump();
    EventPump::RemovePoller(id);
    EventPump::Pump();
    EventPump::SetDispatcher(nullptr);
    EXPECT_EQ(d.Calls, 2);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "poll after events");
}

TEST(EventPumpTest, APumpFromInsideAHandlerIsRefused) {
    CountingDispatcher d;
    d.Nested = true;
    EventPump::SetDispatcher(&d);
    long refusedBefore = EventPump::RefusedCount();
    int polls = 0;
    int id = EventPump::AddPoller([&] {
        ++polls;
        EventPump::Pump();
    });
    EventPump::Pump();
    EXPECT_FALSE(EventPump::IsPumping());
    EventPump::RemovePoller(id);
    EventPump::SetDispatcher(nullptr);
    EXPECT_EQ(d.Calls, 1);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(EventPump::RefusedCount() - refusedBefore, 2);
}

TEST(EventPumpTest, HeadlessItOnlyPolls) {
    EventPump::SetDispatcher(nullptr);
    int polls = 0;
    int id = EventPump::AddPoller([&] { ++polls; });
    EventPump::Pump();
    EventPump::Pump();
    EventPump::RemovePoller(id);
    EXPECT_EQ(polls, 2);
}

TEST(EventPumpTest, APollerMayRemoveItself) {
    int polls = 0;
    int id = 0;
    id = EventPump::AddPoller([&] {
        ++polls;
        EventPump::RemovePoller(id);
    });
    EventPump::Pump();
    EventPump::Pump();
    EXPECT_EQ(polls, 1);
}

}  // namespace
