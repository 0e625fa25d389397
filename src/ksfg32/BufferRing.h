// The host buffer ring: 16 slots, each with the tag of the frame captured
// into it and a lock flag. The pixels live only in the working frame; the
// ring decides which tags are still valid and where the next capture goes.
// Owned by the program's thread.
#pragma once

#include <array>
#include <cstdint>

#include "ksfg32.h"

namespace ksfg {

class BufferRing {
public:
    static constexpr int kNone = -1;

    // Buffer counts back to 16, 16 and 5.
    void ResetCounts();
    // All tags cleared, tag counter 0, no current buffer, position 0.
    void ResetTags();
    void ClearTagsAndPosition();

    // The count of the resolution in force (0 half, 1 full, 2 frame).
    void SetResolution(int resolution) { resolution_ = resolution; }
    int Count() const;
    int CountOf(int resolution) const;

    // First slot whose tag equals `tag` (0 finds the first empty slot), or kNone.
    int FindTag(uint32_t tag) const;
    // The slot holding the frame of `tag`, or kNone; tag 0 names no frame.
    int FindFrame(uint32_t tag) const { return tag == 0 ? kNone : FindTag(tag); }
    // The slot to use now; the position moves on to the next unlocked slot.
    int NextFreeBuffer();
    // Steps the position back to the previous unlocked slot.
    void PrevFreeBuffer();
    // Lock (true) or unlock the slot holding `tag`: 0, FG_BAD_MODE when no
    // slot holds it, FG_BAD_RECORD when locking would leave no slot free.
    uint16_t LockBuffer(uint32_t tag, bool lock);
    void UnlockAllBuffers();

    uint32_t NewTag() { return ++tagCounter_; }
    uint32_t TagCounter() const { return tagCounter_; }
    uint32_t Tag(int slot) const { return tags_[size_t(slot)]; }
    void SetTag(int slot, uint32_t tag) { tags_[size_t(slot)] = tag; }
    bool Locked(int slot) const { return locked_[size_t(slot)]; }
    int LockedCount() const { return lockedCount_; }
    int Position() const { return position_; }
    void SetPosition(int position) { position_ = position; }
    int Current() const { return current_; }
    void SetCurrent(int slot) { current_ = slot; }

    // Smallest non-zero tag (0 when slot 0 is empty), the current buffer's
    // tag and the largest tag.
    uint32_t OldestTag() const;
    uint32_t CurrentTag() const;
    uint32_t NewestTag() const;

private:
    std::array<uint32_t, kFgRingSlots> tags_{};
    std::array<bool, kFgRingSlots> locked_{};
    std::array<int, 3> counts_{16, 16, 5};
    int resolution_ = 1;
    int lockedCount_ = 0;
    int position_ = 0;
    int current_ = kNone;
    uint32_t tagCounter_ = 0;
};

}  // namespace ksfg
