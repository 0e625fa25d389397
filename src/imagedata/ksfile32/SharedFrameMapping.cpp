/*
 * Offers one frame at a time to other processes through a named block. Attach must succeed before
 * Publish can do anything, and mutex and block are held together or not at all.
 */
#include "ksfile32/SharedFrameMapping.h"

#include <cstdio>
#include <cstring>

#include "ksfile32.h"

namespace ksfile32 {

void SharedFrameMapping::Attach(std::string_view mutexName, std::string_view mappingName) {
    Detach();
    mutex_ = sharedmem::NamedMutex::Create(mutexName);
    if (!mutex_) {
        std::fputs("ksfile32.dll: Creating of mutex failed\n", stderr);
        return;
    }
    block_ = sharedmem::SharedBlock::Create(mappingName, kSharedFrameBytes);
    if (!block_) {
        std::fputs("ksfile32.dll: Creating of file mapping failed\n", stderr);
        // Without the block the mutex has no use, so it is dropped too.
        mutex_.reset();
    }
}

void SharedFrameMapping::Detach() {
    block_.reset();
    mutex_.reset();
}

bool SharedFrameMapping::Publish(const void* frame, size_t bytes, int32_t slot, int32_t id) {
    if (!block_ || !mutex_ || bytes > block_->Size()) return false;
    sharedmem::MutexGuard guard(*mutex_);
    if (!guard.Held()) return false;
    auto* dst = static_cast<uint8_t*>(block_->Data());
    std::memcpy(dst, frame, bytes);
    // Stamped after the frame copy, which would otherwise overwrite it; slot 0 is stored as 1.
    const SharedFrameHead head{slot + 1, id};
    std::memcpy(dst, &head, sizeof(head));
    return true;
}

SharedFrameMapping& Mapping() {
    static SharedFrameMapping mapping;
    return mapping;
}

}  // namespace ksfile32
