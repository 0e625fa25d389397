// A camera's chain of image filters: each a callback with its user data,
// identified 1, 2, 3, ... in the order of adding, active until it retires
// (10006) or is removed. The capture thread notifies the chain under the
// camera lock; a caller may message one filter without a lock, so a filter
// removed meanwhile is told of its removal (message 1, which frees a filter
// object) only when the running message has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zcamera.h"

namespace zcam {

struct ZFilter {
    ZFilter(int32_t id, ZC_FilterCallback callback, intptr_t user) : Id(id), Callback(callback), User(user) {}
    virtual ~ZFilter() { Callback = nullptr; }
    const int32_t Id;
    std::atomic<ZC_FilterCallback> Callback;
    const intptr_t User;
    std::atomic<bool> Active{true};
    // Messages running on the filter; its removal waits for them.
    std::atomic<int> Running{0};
    std::atomic<bool> Removed{false};
};

class ZFilterChain {
public:
    // `cameraLock` is the camera's (re-entrant) lock; `changed` runs when
    // the chain changes (the camera clears its timing statistics then).
    ZFilterChain(ZCamera* camera, std::recursive_mutex& cameraLock, std::function<void()> changed);
    ~ZFilterChain();

    int32_t Add(ZC_FilterCallback callback, intptr_t user);
    uint32_t Message(int32_t id, uint32_t message, intptr_t parameter);
    void Remove(int32_t id);
    void Move(int32_t id, uint32_t position);
    bool IsRunning(int32_t id) const;
    // From the front of the chain: active filters, or any for messages other
    // than 2; an answer of 10006 retires the filter.
    void Notify(uint32_t message);
    // Every filter from the front, each with message 1 (the camera's destructor).
    void RemoveAll();
    std::vector<int32_t> Ids() const;

private:
    std::shared_ptr<ZFilter> Find(int32_t id) const;
    uint32_t Call(const std::shared_ptr<ZFilter>& f, uint32_t message, intptr_t parameter);
    void Release(const std::shared_ptr<ZFilter>& f);
    void Finish(const std::shared_ptr<ZFilter>& f);

    ZCamera* camera_;
    std::recursive_mutex& cameraLock_;
    std::function<void()> changed_;
    mutable std::mutex chainMutex_;
    std::vector<std::shared_ptr<ZFilter>> chain_;
    int32_t lastId_ = 0;
};

// The helpers that message a filter with the records of messages 4, 5, 18 and 12.
double ZFltGetValue(ZFilterChain& chain, int32_t id, int32_t first, int32_t second);
uint32_t ZFltSaveData(ZFilterChain& chain, int32_t id, const char* fileName);
uint32_t ZFltLoadData(ZFilterChain& chain, int32_t id, const char* fileName);
uint32_t ZFltADUToTemperature(ZFilterChain& chain, int32_t id, int32_t raw, double* result);

}  // namespace zcam
