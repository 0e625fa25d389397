/*
 * Walks a position around the ring to hand out slots and looks frames up again by their tag. A
 * slot comes from NextFreeBuffer, gets its number through SetTag, and is found by FindTag until
 * that slot is tagged again or cleared. The position wraps at Count(), which follows the
 * resolution in force, while tag searches cover the whole array. lockedCount_ has to agree with
 * the flags in locked_, so both change together.
 */
#include "ksfg32/BufferRing.h"

#include <algorithm>

namespace ksfg {

void BufferRing::ResetCounts() { counts_ = {16, 16, 5}; }

void BufferRing::ResetTags() {
    tags_.fill(0);
    tagCounter_ = 0;
    current_ = kNone;
    position_ = 0;
}

// The tag counter and the current buffer stay as they are, so tags given out later keep rising
// instead of repeating earlier ones.
void BufferRing::ClearTagsAndPosition() {
    tags_.fill(0);
    position_ = 0;
}

int BufferRing::CountOf(int resolution) const {
    if (resolution < 0 || resolution > 2) return counts_[1];
    return counts_[size_t(resolution)];
}

int BufferRing::Count() const { return std::clamp(CountOf(resolution_), 1, kFgRingSlots); }

int BufferRing::FindTag(uint32_t tag) const {
    for (int i = 0; i < kFgRingSlots; ++i) {
        if (tags_[size_t(i)] == tag) return i;
    }
    return kNone;
}

// With 5 slots, position 2 and slot 3 locked, this returns 2 and leaves the position at 4. Both
// walks are bounded, so they end even if every slot is locked.
int BufferRing::NextFreeBuffer() {
    const int count = Count();
    if (position_ < 0 || position_ >= count) position_ = 0;
    // A slot locked after the position reached it is passed over as well, so
    // a capture never reuses a locked slot.
    for (int tries = 0; locked_[size_t(position_)] && tries < count; ++tries) position_ = (position_ + 1) % count;
    const int p = position_;
    do {
        position_ = (position_ + 1) % count;
    } while (locked_[size_t(position_)] && position_ != p);
    return p;
}

void BufferRing::PrevFreeBuffer() {
    const int count = Count();
    if (position_ < 0 || position_ >= count) position_ = 0;
    const int start = position_;
    do {
        position_ = position_ - 1 < 0 ? count - 1 : position_ - 1;
    } while (locked_[size_t(position_)] && position_ != start);
}

uint16_t BufferRing::LockBuffer(uint32_t tag, bool lock) {
    const int slot = FindTag(tag);
    if (slot == kNone) return FG_BAD_MODE;
    if (lock) {
        if (locked_[size_t(slot)]) return 0;
        // One slot of the count must stay unlocked: with 5 slots, the fifth lock is refused.
        if (lockedCount_ >= Count() - 1) return FG_BAD_RECORD;
        locked_[size_t(slot)] = true;
        ++lockedCount_;
    } else if (locked_[size_t(slot)]) {
        locked_[size_t(slot)] = false;
        --lockedCount_;
    }
    return 0;
}

void BufferRing::UnlockAllBuffers() {
    locked_.fill(false);
    lockedCount_ = 0;
}

uint32_t BufferRing::OldestTag() const {
    if (tags_[0] == 0) return 0;
    uint32_t oldest = 0;
    for (uint32_t t : tags_) {
        if (t != 0 && (oldest == 0 || t < oldest)) oldest = t;
    }
    return oldest;
}

uint32_t BufferRing::CurrentTag() const { return current_ == kNone ? 0 : tags_[size_t(current_)]; }

uint32_t BufferRing::NewestTag() const { return *std::max_element(tags_.begin(), tags_.end()); }

}  // namespace ksfg
