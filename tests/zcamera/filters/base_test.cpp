// The filter base and the lifecycle every filter goes through: the factory
// puts the object into the chain, message 0 initialises it with the camera,
// the base answers what a filter does not, and message 1 deletes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "FilterRig.h"
#include "zcamera/filters/ZImgFilterCls.h"

namespace {

// The counters live outside the filter because the chain deletes the filter itself: a test can
// still read Deleted after the object is gone. Answer is what the next Process call returns, so a
// test can change the filter's behaviour while it is queued.
struct Log {
    int Initialised = 0, Processed = 0, Reinitialised = 0, Deleted = 0;
    ZCamera* Camera = nullptr;
    uint32_t Answer = 0;
};

class Probe : public zcam::ZImgFilterCls {
public:
    // The log is held by reference and the destructor writes to it. In the tests below it is
    // declared after the rig and so dies first, which is why they remove the filter before they
    // end.
    Probe(Log& log, void* parameters) : ZImgFilterCls("Probe filter", parameters), log_(log) {}
    ~Probe() override { ++log_.Deleted; }
    void Initialise() override {
        ++log_.Initialised;
        log_.Camera = Camera;
    }
    uint32_t Process() override {
        ++log_.Processed;
        return log_.Answer;
    }

private:
    Log& log_;
};

// The base alone: only the two abstract operations filled in.
class Bare : public zcam::ZImgFilterCls {
public:
    Bare() : ZImgFilterCls("Bare") {}
    void Initialise() override {}
    uint32_t Process() override { return 0; }
};

// Fails after the base part is already built, as an allocation inside a filter's constructor
// would.
class Huge : public zcam::ZImgFilterCls {
public:
    Huge() : ZImgFilterCls("Huge") { throw std::bad_alloc(); }
    void Initialise() override {}
    uint32_t Process() override { return 0; }
};

TEST(FilterBase, LifecycleThroughTheChain) {
    ftest::DisplayCamera rig("zcam-filter-base", 8, 4);
    ZCamera* camera = rig.Camera();
    Log log;
    int record = 5;
    // The arguments after the camera go to Probe's constructor. Initialise has already run when
    // the id comes back, as the checks just below rely on.
    const uint32_t id = zcam::QueueFilter<Probe>(camera, log, &record);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(log.Initialised, 1);
    EXPECT_EQ(log.Camera, camera);
    char name[zcam::kFilterTextSize];
    EXPECT_EQ(camera->MsgImageFilter(id, FltGetName, reinterpret_cast<intptr_t>(name)), 0u);
    EXPECT_STREQ(name, "Probe filter");
    EXPECT_EQ(camera->MsgImageFilter(id, FltProcess, 0), 0u);
    EXPECT_EQ(log.Processed, 1);
    // Probe overrides nothing for this message, so the 0 is the base's own answer.
    EXPECT_EQ(camera->MsgImageFilter(id, FltGeometryChanged, 0), 0u);
    camera->RemImageFilter(id);
    EXPECT_EQ(log.Deleted, 1);
    // Once removed, the id is unknown to the camera and the message ends in an error instead of
    // reaching the deleted object.
    EXPECT_EQ(camera->MsgImageFilter(id, FltProcess, 0), uint32_t{ZC_ERR_NOT_FOUND});
}

TEST(FilterBase, WhatTheBaseAnswers) {
    ftest::DisplayCamera rig("zcam-filter-bare", 8, 4);
    ZCamera* camera = rig.Camera();
    const uint32_t id = zcam::QueueFilter<Bare>(camera);
    char text[zcam::kFilterTextSize];
    // Filled with x so that the empty status below proves the base wrote a terminator.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(camera->MsgImageFilter(id, FltGetStatus, reinterpret_cast<intptr_t>(text)), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(camera->MsgImageFilter(id, FltIsLevelOk, 0), 1u);
    EXPECT_EQ(camera->MsgImageFilter(id, FltGetStatistic, 3), 0u);
    // A real address goes with each message, so the refusals are about the message and not about a
    // null argument.
    ZC_FltGetValueRecord value{};
    for (uint32_t message : {uint32_t{FltGetValue}, uint32_t{FltSaveData}, 10u, uint32_t{FltFrameDone},
                             uint32_t{FltTimeout}, 24200u})
        EXPECT_EQ(camera->MsgImageFilter(id, message, reinterpret_cast<intptr_t>(&value)),
                  uint32_t{ZC_ERR_NOT_SUPPORTED})
            << message;
    camera->RemImageFilter(id);
}

TEST(FilterBase, AFinishedFilterGetsNoMoreFrames) {
    ftest::DisplayCamera rig("zcam-filter-done", 8, 4);
    ZCamera* camera = rig.Camera();
    Log log;
    const uint32_t id = zcam::QueueFilter<Probe>(camera, log, nullptr);
    log.Answer = ZC_ERR_FILTER_DONE;
    // the capture thread's notification retires it
    rig.Camera()->Chain().Notify(FltProcess);
    EXPECT_EQ(log.Processed, 1);
    EXPECT_FALSE(camera->IsFilterRunning(id));
    // Neither a second notification nor a direct message reaches Process again. The direct one
    // still answers 0, not ZC_ERR_NOT_FOUND, because a finished filter keeps its place and its id
    // until it is removed.
    rig.Camera()->Chain().Notify(FltProcess);
    EXPECT_EQ(camera->MsgImageFilter(id, FltProcess, 0), 0u);
    EXPECT_EQ(log.Processed, 1);
    camera->RemImageFilter(id);
    EXPECT_EQ(log.Deleted, 1);
}

TEST(FilterBase, NothingIsAddedWithoutACameraOrAnObject) {
    ftest::DisplayCamera rig("zcam-filter-none", 8, 4);
    Log log;
    EXPECT_EQ(zcam::QueueFilter<Probe>(nullptr, log, nullptr), 0u);
    EXPECT_EQ(log.Initialised, 0);
    // The exception must not leave QueueFilter: the caller sees id 0, and the chain holds no
    // half-made entry.
    EXPECT_EQ(zcam::QueueFilter<Huge>(rig.Camera()), 0u);
    EXPECT_TRUE(rig.Camera()->Chain().Ids().empty());
}

}  // namespace
