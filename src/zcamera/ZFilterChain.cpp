/*
 * Keeps an ordered list of filter callbacks and sends them messages, one filter by id or all in
 * order. Changes to the list take the camera lock first and chainMutex_ second; a message to one
 * filter takes only chainMutex_, and just for the lookup. Callbacks run without chainMutex_, and a
 * shared_ptr held during the call lets the record outlive its erasure. Running and Removed settle
 * which thread sends FltRemove: the one that drops the last count after the removal.
 */
#include "zcamera/ZFilterChain.h"

#include <algorithm>
#include <cstring>

namespace zcam {

ZFilterChain::ZFilterChain(ZCamera* camera, std::recursive_mutex& cameraLock, std::function<void()> changed)
    : camera_(camera), cameraLock_(cameraLock), changed_(std::move(changed)) {}

ZFilterChain::~ZFilterChain() { RemoveAll(); }

// FltAdd goes out before the filter enters the chain, so no other message can come ahead of it;
// its answer is not looked at. A null callback still gets an id.
int32_t ZFilterChain::Add(ZC_FilterCallback callback, intptr_t user) {
    std::lock_guard camera(cameraLock_);
    auto f = std::make_shared<ZFilter>(++lastId_, callback, user);
    if (callback) callback(camera_, user, FltAdd, 0);
    {
        std::lock_guard lock(chainMutex_);
        chain_.push_back(f);
    }
    if (changed_) changed_();
    return f->Id;
}

std::shared_ptr<ZFilter> ZFilterChain::Find(int32_t id) const {
    std::lock_guard lock(chainMutex_);
    for (const auto& f : chain_)
        if (f->Id == id) return f;
    return nullptr;
}

// The last message to leave a removed filter tells it of its removal.
void ZFilterChain::Release(const std::shared_ptr<ZFilter>& f) {
    // With one message running, Remove raises the count from 1 to 2 and drops it back to 1; the
    // message's return makes it 0 and calls Finish.
    if (--f->Running == 0 && f->Removed.load()) Finish(f);
}

// FltRemove may thus come from a Message caller's thread, which need not hold the camera lock.
void ZFilterChain::Finish(const std::shared_ptr<ZFilter>& f) {
    // exactly once, whoever gets here first
    ZC_FilterCallback callback = f->Callback.exchange(nullptr);
    if (callback) callback(camera_, f->User, FltRemove, 0);
}

uint32_t ZFilterChain::Call(const std::shared_ptr<ZFilter>& f, uint32_t message, intptr_t parameter) {
    // Counted before Removed is read: in the other order a removal could finish in between and
    // free what the callback is about to use.
    ++f->Running;
    ZC_FilterCallback callback = f->Removed ? nullptr : f->Callback.load();
    uint32_t r = callback ? callback(camera_, f->User, message, parameter) : uint32_t{ZC_ERR_NOT_SUPPORTED};
    Release(f);
    return r;
}

uint32_t ZFilterChain::Message(int32_t id, uint32_t message, intptr_t parameter) {
    std::shared_ptr<ZFilter> f = Find(id);
    if (!f) return ZC_ERR_NOT_FOUND;
    // A retired filter answers FltProcess with 0, yet still takes other messages.
    if (message == FltProcess && !f->Active) return 0;
    if (!f->Callback) return ZC_ERR_NOT_SUPPORTED;
    return Call(f, message, parameter);
}

void ZFilterChain::Remove(int32_t id) {
    std::lock_guard camera(cameraLock_);
    // Runs ahead of the lookup, so for an unknown id too.
    if (changed_) changed_();
    std::shared_ptr<ZFilter> f;
    {
        std::lock_guard lock(chainMutex_);
        auto it = std::find_if(chain_.begin(), chain_.end(), [id](const auto& x) { return x->Id == id; });
        if (it == chain_.end()) return;
        f = *it;
        chain_.erase(it);
    }
    f->Active = false;
    // Remove holds a count of its own while it sets Removed, so a filter may remove itself from
    // its own callback: FltRemove waits until that callback returns.
    ++f->Running;
    f->Removed = true;
    Release(f);
}

void ZFilterChain::Move(int32_t id, uint32_t position) {
    std::lock_guard camera(cameraLock_);
    std::lock_guard lock(chainMutex_);
    auto it = std::find_if(chain_.begin(), chain_.end(), [id](const auto& x) { return x->Id == id; });
    if (it == chain_.end()) return;
    auto f = *it;
    chain_.erase(it);
    // The position counts in the chain without the filter: with ids 1, 2, 3, Move(1, 1) gives 2,
    // 1, 3, and Move(1, 9) is held to 2 and gives 2, 3, 1.
    chain_.insert(chain_.begin() + std::min<size_t>(position, chain_.size()), f);
}

bool ZFilterChain::IsRunning(int32_t id) const {
    auto f = Find(id);
    // Active, not Running: true also when no message is in progress.
    return f && f->Active;
}

void ZFilterChain::Notify(uint32_t message) {
    std::vector<std::shared_ptr<ZFilter>> snapshot;
    {
        std::lock_guard lock(chainMutex_);
        // The copy lets callbacks add, remove or move filters without meeting a held chainMutex_;
        // a filter added meanwhile waits for the next Notify.
        snapshot = chain_;
    }
    for (const auto& f : snapshot) {
        if ((!f->Active && message == FltProcess) || !f->Callback) continue;
        if (Call(f, message, 0) == ZC_ERR_FILTER_DONE) f->Active = false;
    }
}

void ZFilterChain::RemoveAll() {
    for (;;) {
        int32_t id;
        {
            std::lock_guard lock(chainMutex_);
            if (chain_.empty()) return;
            id = chain_.front()->Id;
        }
        // Called with the mutex dropped, as Remove locks it again and it is not recursive.
        Remove(id);
    }
}

std::vector<int32_t> ZFilterChain::Ids() const {
    std::lock_guard lock(chainMutex_);
    std::vector<int32_t> ids;
    for (const auto& f : chain_) ids.push_back(f->Id);
    return ids;
}

double ZFltGetValue(ZFilterChain& chain, int32_t id, int32_t first, int32_t second) {
    ZC_FltGetValueRecord r{first, second, 0.0};
    // The code is dropped, so 0.0 is also the result for an unknown id.
    chain.Message(id, FltGetValue, reinterpret_cast<intptr_t>(&r));
    return r.Result;
}

namespace {
uint32_t FileMessage(ZFilterChain& chain, int32_t id, uint32_t message, const char* fileName) {
    ZC_FltFileRecord r{};
    const size_t n = fileName ? strnlen(fileName, sizeof r.Name) : 0;
    // The full length, while Name takes at most its own size: a Length above that size shows that
    // the name was cut.
    r.Length = static_cast<int32_t>(fileName ? std::strlen(fileName) : 0);
    if (n) std::memcpy(r.Name, fileName, n);
    return chain.Message(id, message, reinterpret_cast<intptr_t>(&r));
}
}  // namespace

uint32_t ZFltSaveData(ZFilterChain& chain, int32_t id, const char* fileName) {
    return FileMessage(chain, id, FltSaveData, fileName);
}

uint32_t ZFltLoadData(ZFilterChain& chain, int32_t id, const char* fileName) {
    return FileMessage(chain, id, FltLoadData, fileName);
}

uint32_t ZFltADUToTemperature(ZFilterChain& chain, int32_t id, int32_t raw, double* result) {
    ZC_FltConversionRecord r{raw, 0.0};
    uint32_t code = chain.Message(id, FltADUToTemperature, reinterpret_cast<intptr_t>(&r));
    if (result) *result = r.Result;
    return code;
}

}  // namespace zcam
