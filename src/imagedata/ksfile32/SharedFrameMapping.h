// The block through which other processes see the newest frame that the
// store kept in memory, guarded by a named mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "sharedmem.h"

namespace ksfile32 {

class SharedFrameMapping {
public:
    // Creates (or opens) the mutex and the block. Each failure is reported
    // with one line on stderr and leaves the mapping absent; the store then
    // works without it. Replaces any earlier attachment.
    void Attach(std::string_view mutexName, std::string_view mappingName);
    void Detach();
    bool Exists() const { return block_ != nullptr; }

    // Copies the frame into the block and stamps slot + 1 and id over its
    // first 8 bytes, under the mutex. A frame larger than the block is not
    // published (the block keeps the previous frame whole). True when
    // published.
    bool Publish(const void* frame, size_t bytes, int32_t slot, int32_t id);

private:
    std::unique_ptr<sharedmem::NamedMutex> mutex_;
    std::unique_ptr<sharedmem::SharedBlock> block_;
};

SharedFrameMapping& Mapping();

}  // namespace ksfile32
