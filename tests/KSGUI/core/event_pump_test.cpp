/*
 * Drives the static EventPump with fake dispatchers and counting pollers, and checks which nested
 * pumps run and which are refused. The fakes call back into the pump from inside their own
 * callbacks, so a nested call happens at a known depth without a real window. Pump state is shared
 * by the whole test process, so each dispatcher, a local of its test, is taken out again before it
 * goes out of scope. RefusedCount is only ever compared with a value read earlier in the same
 * test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/EventPump.h"

namespace {

class CountingDispatcher : public EventPump::Dispatcher {
public:
    void DispatchPending() override {
        ++Calls;
        // Must be refused: a nested pump that got through would come back here and recurse without
        // end.
        if (Nested) EventPump::Pump();
    }
    int Calls = 0;
    bool Nested = false;
};

TEST(EventPumpTest, DeliversEventsThenPollsTheLinks) {
    CountingDispatcher d;
    EventPump::SetDispatcher(&d);
    std::vector<std::string> order;
    // d.Calls would still be 0 if the poll ran before the dispatch, so the text records the order.
    int id = EventPump::AddPoller([&] { order.push_back(d.Calls == 1 ? "poll after events" : "poll"); });
    EventPump::Pump();
    // The second pump still dispatches but finds no poller, so Calls reaches 2 while order keeps
    // one entry.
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
    // One outer pump gives two refusals, one from the dispatcher and one from this poller: polling
    // counts as being inside the pump too.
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

// A wait for outside work, from inside a handler that a pump dispatched:
// the windows' display events and the links run, the operator's input and
// a nested full pump do not.
class DisplayDispatcher : public EventPump::Dispatcher {
public:
    void DispatchPending() override {
        ++Pending;
        if (WaitInHandler) EventPump::PumpWhileWaiting();
    }
    void DispatchDisplay() override {
        ++Display;
        // Asks for a full pump from inside the wait. It has to be refused both when the wait runs
        // under an outer pump and when it runs alone.
        EventPump::Pump();
    }
    int Pending = 0, Display = 0;
    bool WaitInHandler = false;
};

TEST(EventPumpTest, AWaitInsideAHandlerRepaintsAndPollsButDeliversNoInput) {
    DisplayDispatcher d;
    EventPump::SetDispatcher(&d);
    const long refusedBefore = EventPump::RefusedCount();
    std::vector<bool> pollsPumping;
    // The number of entries counts the polls, and each value tells whether a pump was marked as
    // running at that moment.
    const int id = EventPump::AddPoller([&] { pollsPumping.push_back(EventPump::IsPumping()); });

    d.WaitInHandler = true;
    EventPump::Pump();
    EXPECT_EQ(d.Pending, 1) << "input delivered again from the wait";
    EXPECT_EQ(d.Display, 1);
    // The wait's own poll, then the outer pump's.
    EXPECT_EQ(pollsPumping, (std::vector<bool>{true, true}));
    EXPECT_EQ(EventPump::RefusedCount() - refusedBefore, 1) << "a full pump inside the wait";
    EXPECT_FALSE(EventPump::IsPumping());

    // Outside any pump it does the same.
    pollsPumping.clear();
    // WaitInHandler is still true but plays no part, since a wait does not reach DispatchPending:
    // Pending stays 1 and Display goes from 1 to 2.
    EventPump::PumpWhileWaiting();
    EXPECT_EQ(d.Pending, 1);
    EXPECT_EQ(d.Display, 2);
    EXPECT_EQ(pollsPumping, (std::vector<bool>{true}));
    EXPECT_FALSE(EventPump::IsPumping());

    EventPump::RemovePoller(id);
    EventPump::SetDispatcher(nullptr);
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
    // The poller captures id by reference because its value is known only once AddPoller returns.
    // The pump must cope with the removal of the poller it is just running.
    id = EventPump::AddPoller([&] {
        ++polls;
        EventPump::RemovePoller(id);
    });
    EventPump::Pump();
    EventPump::Pump();
    EXPECT_EQ(polls, 1);
}

}  // namespace

// A modal window's own event loop above the one the control loop pumps: a
// live loop that the window's loop started pumps it; nothing else nests.
class LoopDispatcher : public EventPump::Dispatcher {
public:
    void DispatchPending() override {
        ++Calls;
        // OnDispatch may be left empty, and calling an empty std::function would throw.
        if (OnDispatch) OnDispatch();
    }
    const void* ActiveLoop() override { return Active; }
    const void* Active = nullptr;
    int Calls = 0;
    std::function<void()> OnDispatch;
};

TEST(EventPumpTest, AModalWindowsLoopIsPumpedFromInsideThePumpThatOpenedIt) {
    // Only the two addresses matter: they stand for two different loops.
    const int programLoop = 0, windowLoop = 0;
    struct Case {
        const char* name;
        const void* activeInside;  // the loop active when the live loop pumps
        int dispatches;            // outer and inner
        long refused;
    };
    // A modal pump that is let through adds a second dispatch and no refusal. A refused one leaves
    // one dispatch and adds one refusal, and a null loop is treated as refused.
    const Case cases[] = {
        {"the window's own loop", &windowLoop, 2, 0},
        {"the loop the pump delivers already", &programLoop, 1, 1},
        {"a dispatcher that cannot tell", nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopDispatcher d;
        d.Active = &programLoop;
        EventPump::SetDispatcher(&d);
        int polls = 0;
        const int id = EventPump::AddPoller([&] { ++polls; });
        const long refusedBefore = EventPump::RefusedCount();
        d.OnDispatch = [&] {
            // In the first case the inner dispatch arrives here with Calls at 2; without this
            // return it would start another modal pump.
            if (d.Calls != 1) return;
            // The menu's handler opens the window, whose activation runs the
            // live loop.
            d.Active = c.activeInside;
            EventPump::PumpModalLoop();
            d.Active = &programLoop;
        };
        EventPump::Pump();
        EventPump::RemovePoller(id);
        EventPump::SetDispatcher(nullptr);
        EXPECT_EQ(d.Calls, c.dispatches);
        EXPECT_EQ(EventPump::RefusedCount() - refusedBefore, c.refused);
        EXPECT_EQ(polls, 1) << "the links are polled by the outer pump only";
        EXPECT_FALSE(EventPump::IsPumping());
    }
}

TEST(EventPumpTest, InsideAModalLoopsPumpNothingNestsFurther) {
    const int programLoop = 0, windowLoop = 0;
    LoopDispatcher d;
    d.Active = &programLoop;
    EventPump::SetDispatcher(&d);
    const long refusedBefore = EventPump::RefusedCount();
    bool pumpingInside = false;
    // Dispatch 1 opens the modal pump, which is let through and makes dispatch 2. There both kinds
    // of pump are refused, even though windowLoop is still the active loop, which gives the two
    // refusals.
    d.OnDispatch = [&] {
        if (d.Calls == 1) {
            d.Active = &windowLoop;
            EventPump::PumpModalLoop();
        } else if (d.Calls == 2) {
            // A handler of the window's loop, delivered by the live loop's pump.
            pumpingInside = EventPump::IsPumping();
            EventPump::Pump();
            EventPump::PumpModalLoop();
        }
    };
    EventPump::Pump();
    EventPump::SetDispatcher(nullptr);
    EXPECT_TRUE(pumpingInside);
    EXPECT_EQ(d.Calls, 2);
    EXPECT_EQ(EventPump::RefusedCount() - refusedBefore, 2);
}

TEST(EventPumpTest, WithoutAPumpBelowTheModalPumpIsThePump) {
    LoopDispatcher d;
    EventPump::SetDispatcher(&d);
    int polls = 0;
    const int id = EventPump::AddPoller([&] { ++polls; });
    // Active is null here, yet the call dispatches and polls: the loop matters only when another
    // pump is already running.
    EventPump::PumpModalLoop();
    EventPump::RemovePoller(id);
    EventPump::SetDispatcher(nullptr);
    EXPECT_EQ(d.Calls, 1);
    EXPECT_EQ(polls, 1);
}
