// The filter chain and the dispatcher of filter objects.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zcamera/ZFilterChain.h"
#include "zcamera/ZImageFilter.h"

namespace {

using zcam::ZFilterChain;

// Every message a recording filter saw: (user data, message).
std::vector<std::pair<intptr_t, uint32_t>> gSeen;
std::map<intptr_t, uint32_t> gAnswer;  // per user data: the answer to message 2

// Every message is recorded before it is answered. The lookup asks count first, because the index
// operator alone would add an entry for each user it is asked about.
uint32_t Recorder(ZCamera*, intptr_t user, uint32_t message, intptr_t) {
    gSeen.emplace_back(user, message);
    if (message == FltProcess && gAnswer.count(user)) return gAnswer[user];
    return 0;
}

class Chain : public ::testing::Test {
protected:
    // The callback is a plain function and can only record into globals, which outlive a test and
    // so are emptied before each one.
    void SetUp() override {
        gSeen.clear();
        gAnswer.clear();
    }
    std::vector<uint32_t> SeenBy(intptr_t user) {
        std::vector<uint32_t> m;
        for (auto [u, msg] : gSeen)
            if (u == user) m.push_back(msg);
        return m;
    }
    // The chain is built from the lock, the counter and the camera pointer, and members are
    // initialised in the order they are declared. The chain therefore has to stay last.
    std::recursive_mutex lock_;
    int changes_ = 0;
    // An invented address that must not be followed. The callbacks here ignore it, and the
    // dispatcher test only compares it.
    ZCamera* camera_ = reinterpret_cast<ZCamera*>(0x1234);
    ZFilterChain chain_{camera_, lock_, [this] { ++changes_; }};
};

TEST_F(Chain, IdentifiersCountUpAndAreNotReused) {
    EXPECT_EQ(chain_.Add(Recorder, 10), 1);
    EXPECT_EQ(chain_.Add(Recorder, 20), 2);
    EXPECT_EQ(chain_.Add(Recorder, 30), 3);
    chain_.Remove(2);
    // The freed number 2 is not handed out again, so an identifier that a caller still holds can't
    // come to mean another filter.
    EXPECT_EQ(chain_.Add(Recorder, 40), 4);
    EXPECT_EQ(chain_.Ids(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(SeenBy(20), (std::vector<uint32_t>{FltAdd, FltRemove}));
    // Four additions and one removal each called the change handler once.
    EXPECT_EQ(changes_, 5);
    chain_.Remove(99);  // unknown: nothing else changes
    EXPECT_EQ(chain_.Ids().size(), 3u);
}

TEST_F(Chain, AFilterThatRetiresGetsNoMoreFramesButEverythingElse) {
    // The identifiers count from 1, so in this test they equal the user data, and SeenBy(1) and
    // IsRunning(1) speak of the same filter.
    chain_.Add(Recorder, 1);
    chain_.Add(Recorder, 2);
    gAnswer[1] = ZC_ERR_FILTER_DONE;
    for (uint32_t m : {FltProcess, FltFrameDone, FltProcess, FltFrameDone, FltTimeout, FltGeometryChanged})
        chain_.Notify(m);
    // The answer to the first frame retires the filter: the second FltProcess is missing, while
    // both FltFrameDone and the later messages still arrive.
    EXPECT_EQ(SeenBy(1), (std::vector<uint32_t>{FltAdd, FltProcess, FltFrameDone, FltFrameDone, FltTimeout,
                                                FltGeometryChanged}));
    EXPECT_EQ(SeenBy(2), (std::vector<uint32_t>{FltAdd, FltProcess, FltFrameDone, FltProcess, FltFrameDone,
                                                FltTimeout, FltGeometryChanged}));
    EXPECT_FALSE(chain_.IsRunning(1));
    EXPECT_TRUE(chain_.IsRunning(2));
    // The recorder would still answer with the retiring code, so the 0 shows that it was not
    // called at all.
    EXPECT_EQ(chain_.Message(1, FltProcess, 0), 0u) << "message 2 to an inactive filter";
    EXPECT_EQ(chain_.Message(1, FltGetStatistic, 0), 0u);
}

TEST_F(Chain, MessagesToOneFilter) {
    EXPECT_EQ(chain_.Message(1, FltGetName, 0), uint32_t{ZC_ERR_NOT_FOUND}) << "empty chain";
    chain_.Add(Recorder, 1);
    // A filter without a callback can be added and takes a place in the chain. Only a message sent
    // to it shows the lack.
    chain_.Add(nullptr, 2);
    EXPECT_EQ(chain_.Message(7, FltGetName, 0), uint32_t{ZC_ERR_NOT_FOUND});
    EXPECT_EQ(chain_.Message(2, FltGetName, 0), uint32_t{ZC_ERR_NOT_SUPPORTED}) << "no callback";
    gAnswer[1] = 77;
    EXPECT_EQ(chain_.Message(1, FltProcess, 0), 77u);
    EXPECT_FALSE(chain_.IsRunning(7));
}

TEST_F(Chain, MovingAFilterToTheFrontMakesItSeeFramesFirst) {
    chain_.Add(Recorder, 1);
    chain_.Add(Recorder, 2);
    chain_.Add(Recorder, 3);
    chain_.Move(3, 0);
    // An unknown identifier leaves the order alone.
    chain_.Move(9, 0);
    EXPECT_EQ(chain_.Ids(), (std::vector<int32_t>{3, 1, 2}));
    // The position counts after the filter has been taken out, and anything beyond the end means
    // the end, so 3, 1, 2 becomes 3, 2, 1.
    chain_.Move(1, 5);  // past the end: last
    EXPECT_EQ(chain_.Ids(), (std::vector<int32_t>{3, 2, 1}));
    gSeen.clear();
    chain_.Notify(FltProcess);
    EXPECT_EQ(gSeen.front().first, 3);
}

TEST_F(Chain, RemovingAllGoesFromTheFront) {
    chain_.Add(Recorder, 1);
    chain_.Add(Recorder, 2);
    // Drops the two FltAdd messages, so that the list below holds the removals alone.
    gSeen.clear();
    chain_.RemoveAll();
    EXPECT_EQ(gSeen, (std::vector<std::pair<intptr_t, uint32_t>>{{1, FltRemove}, {2, FltRemove}}));
    EXPECT_TRUE(chain_.Ids().empty());
}

// The parameter carries the address of a record whose type depends on the message, so each case
// must cast to the type that its helper fills in.
uint32_t Valuer(ZCamera*, intptr_t, uint32_t message, intptr_t parameter) {
    if (message == FltGetValue) {
        auto* r = reinterpret_cast<ZC_FltGetValueRecord*>(parameter);
        r->Result = r->First * 1000.0 + r->Second;
        return ZC_ERR_NOT_SUPPORTED;  // the record counts, not the answer
    }
    if (message == FltSaveData || message == FltLoadData) {
        auto* r = reinterpret_cast<ZC_FltFileRecord*>(parameter);
        // Packs two facts into one answer: ten times the length given, plus 1 when the last of the
        // 512 name bytes is in use.
        return static_cast<uint32_t>(r->Length * 10 + (r->Name[511] != 0));
    }
    if (message == FltADUToTemperature) {
        auto* r = reinterpret_cast<ZC_FltConversionRecord*>(parameter);
        r->Result = r->Raw / 100.0;
    }
    return 0;
}

TEST_F(Chain, TheHelpersRecords) {
    const int32_t id = chain_.Add(Valuer, 0);
    EXPECT_DOUBLE_EQ(zcam::ZFltGetValue(chain_, id, 3, 4), 3004.0);
    // An identifier that is not in the chain gives 0, which looks the same as a real value of 0.
    EXPECT_DOUBLE_EQ(zcam::ZFltGetValue(chain_, 99, 3, 4), 0.0);
    EXPECT_EQ(zcam::ZFltSaveData(chain_, id, "dark.bin"), 80u);
    // Longer than the name field, so 600 times 10 plus 1 gives 6001. The field is then full to its
    // last byte without a closing zero, and a filter has to rely on the length to notice the cut.
    const std::string longName(600, 'n');
    EXPECT_EQ(zcam::ZFltLoadData(chain_, id, longName.c_str()), 6001u) << "the length as given, 512 characters kept";
    double t = -1;
    EXPECT_EQ(zcam::ZFltADUToTemperature(chain_, id, 29815, &t), 0u);
    EXPECT_DOUBLE_EQ(t, 298.15);
}

// Each method answers with a number of its own, so a result shows which one the dispatcher called.
// Deaths points outside the object because it is read after the object is gone.
struct Probe : zcam::ZImgFilterObject {
    explicit Probe(int* deaths) : Deaths(deaths) {}
    ~Probe() override { ++*Deaths; }
    // Fills the whole buffer and leaves no closing zero, so that the dispatcher has to supply one.
    void GetStatusText(char* text) override { std::memset(text, 's', zcam::kFilterTextSize); }
    void Initialise() override { ++Initialised; }
    void Reinitialise() override { ++Reinitialised; }
    bool IsLevelOk() override { return true; }
    uint32_t GetStatistic(intptr_t v) override { return static_cast<uint32_t>(v * 2); }
    uint32_t Message(uint32_t m, intptr_t) override { return 5000 + m; }
    uint32_t Process() override { return 42; }
    int* Deaths;
    int Initialised = 0, Reinitialised = 0;
};

TEST_F(Chain, TheDispatcherPassesMessagesToTheObject) {
    int deaths = 0;
    // Made with new and not deleted here: once it is added, the chain's remove message ends its
    // life.
    auto* probe = new Probe(&deaths);
    probe->Name = std::string(600, 'x');
    // The object travels as the user data of the callback. Adding it already sends FltAdd, which
    // sets the camera pointer and calls Initialise, as the next two lines check.
    const int32_t id = chain_.Add(zcam::ImageFilterDispatch, reinterpret_cast<intptr_t>(probe));
    EXPECT_EQ(probe->Camera, camera_);
    EXPECT_EQ(probe->Initialised, 1);
    // Eight bytes more than a filter may write. Filled with a mark, they show a write past the
    // limit, and the mark also keeps strlen from finding a zero by luck.
    char text[zcam::kFilterTextSize + 8];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(chain_.Message(id, FltGetName, reinterpret_cast<intptr_t>(text)), 0u);
    EXPECT_EQ(std::strlen(text), zcam::kFilterTextSize - 1) << "names are copied bounded";
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(chain_.Message(id, FltGetStatus, reinterpret_cast<intptr_t>(text)), 0u);
    EXPECT_EQ(std::strlen(text), zcam::kFilterTextSize - 1);
    EXPECT_EQ(text[zcam::kFilterTextSize], '#');
    EXPECT_EQ(chain_.Message(id, FltProcess, 0), 42u);
    EXPECT_EQ(chain_.Message(id, FltIsLevelOk, 0), 1u);
    EXPECT_EQ(chain_.Message(id, FltGetStatistic, 21), 42u);
    EXPECT_EQ(chain_.Message(id, FltGeometryChanged, 0), 0u);
    EXPECT_EQ(probe->Reinitialised, 1);
    // A message without a method of its own falls through to Message, which adds 5000 to its
    // number. FltLoadData takes the same way.
    EXPECT_EQ(chain_.Message(id, 10, 0), 5010u);
    EXPECT_EQ(chain_.Message(id, FltLoadData, 0), 5018u);
    chain_.Remove(id);
    EXPECT_EQ(deaths, 1) << "message 1 deletes the object";
}

}  // namespace
