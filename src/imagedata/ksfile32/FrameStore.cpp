#include "ksfile32/FrameStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "ksfile32/PositionalIo.h"
#include "ksfile32/SharedFrameMapping.h"
#include "ksfile32/StreamCopy.h"
#include "ksfile32.h"

namespace ksfile32 {

namespace {

// Prefault writable pages (Linux 5.14); older kernels refuse it and the
// pages fault in on first use.
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

// Maps the pages of [p, p + bytes) writable without writing to them.
void Populate(uint8_t* p, size_t bytes) {
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = uintptr_t(p) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(first), uintptr_t(p) + bytes - first, kPopulateWrite);
}

}  // namespace

void FrameStore::Arena::Reserve(int slotCount, size_t frameBytes) {
    Release();
    if (slotCount <= 0 || frameBytes == 0) return;
    const size_t wanted = size_t(slotCount) * frameBytes;
    void* p = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;  // the slots then take blocks one by one
    // Large pages where the system has them: a frame takes a couple of page
    // faults rather than hundreds, and a frame read from end to end
    // (averaging, export) streams without a page walk every 4 KB.
    ::madvise(p, wanted, MADV_HUGEPAGE);
    base = static_cast<uint8_t*>(p);
    bytes = wanted;
    slots = slotCount;
}

void FrameStore::Arena::Release() {
    if (base) ::munmap(base, bytes);
    base = nullptr;
    bytes = 0;
    slots = 0;
}

FrameStore::~FrameStore() { Close(); }

int16_t FrameStore::Open(const char* path, const int16_t* factors, int16_t slotCount) {
    if (open_) Close();
    path_ = path ? path : "";
    const int32_t size = factors ? int32_t(factors[0]) * int32_t(factors[1]) : 0;
    frameSize_ = size;
    if (size <= 0) return kFileFrameSizeZero;
    if (path_.empty()) return kFileEmptyPath;

    // A link in the spill file's place is refused: truncating through it
    // would empty whatever file it names.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return kFileNotOpened;
    createdPath_ = path_;

    slotCount_ = slotCount < kFileBufMaxSlots ? slotCount : int16_t(kFileBufMaxSlots);
    if (slotCount_ < 0) slotCount_ = 0;
    lockedCount_ = 0;
    nextPosition_ = 0;
    usedCount_ = 0;
    lastWritten_ = 0;
    diskStart_ = slotCount_;
    spillEnd_ = 0;
    for (Slot& s : slots_) {
        s.id = 0;
        s.locked = false;
        s.place = Place::None;
        s.spillOffset = -1;
        s.spillWrite = 0;
        s.memory = nullptr;
    }
    // Every slot that may keep its frame in memory (the limit may still be
    // raised after the store opens, up to its largest value).
    arena_.Reserve(std::min<int>(slotCount_, kFileBufMaxMemorySlots + 1), size_t(frameSize_));
    open_ = true;
    return kFileOk;
}

int16_t FrameStore::Close() {
    StopPrefault();
    StopSpillWriter();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Only the file the store created is deleted: a refused open must not
    // take someone else's file with it.
    if (!createdPath_.empty()) {
        ::unlink(createdPath_.c_str());
        createdPath_.clear();
    }
    if (open_) {
        open_ = false;
        path_.clear();
        for (Slot& s : slots_) {
            s.memory = nullptr;
            s.place = Place::None;
        }
        for (auto& block : extraMemory_) block.reset();
        arena_.Release();
    }
    return kFileOk;
}

int FrameStore::FindSlot(int32_t id) const {
    if (!open_) return -1;
    for (int s = 0; s < usedCount_; ++s)
        if (slots_[s].id == id) return s;
    return -1;
}

// A new identifier takes the next position; a slot locked since the
// position was chosen is passed over, never overwritten.
int FrameStore::TakeNewSlot() {
    int s = nextPosition_;
    for (int n = 0; n < slotCount_ && slots_[s].locked; ++n) s = (s + 1) % slotCount_;
    lastWritten_ = int16_t(s);
    if (usedCount_ < slotCount_) ++usedCount_;
    int next = s;
    do {
        next = (next + 1) % slotCount_;
    } while (slots_[next].locked && next != s);
    nextPosition_ = int16_t(next);
    return s;
}

bool FrameStore::WriteSpill(int s, const void* frame) {
    Slot& slot = slots_[s];
    if (slot.spillOffset < 0) {
        // The slot's room in the file is taken at once: the file has its
        // size before the frame's bytes reach it, and a full disk is told
        // here rather than by a write that is still to come.
        if (::fallocate(fd_, 0, spillEnd_, frameSize_) != 0) {
            if (errno != EOPNOTSUPP) return false;
            if (::ftruncate(fd_, spillEnd_ + frameSize_) != 0) return false;
        }
        slot.spillOffset = spillEnd_;
        spillEnd_ += frameSize_;
    }
    if (!StartSpillWriter()) {
        // No writer: the frame goes to the file here.
        slot.spillWrite = 0;
        return WriteAll(fd_, static_cast<const uint8_t*>(frame), size_t(frameSize_), slot.spillOffset);
    }
    SpillWriter& w = spill_;
    std::unique_lock<std::mutex> lock(w.mutex);
    // The buffer of the write kSpillQueue before this one is free once that
    // write is finished.
    w.done.wait(lock, [&] { return w.queued - w.written < uint64_t(kSpillQueue); });
    const uint64_t number = w.queued + 1;
    const size_t index = size_t((number - 1) % kSpillQueue);
    lock.unlock();
    std::memcpy(w.buffers + index * size_t(frameSize_), frame, size_t(frameSize_));
    lock.lock();
    w.jobs[index] = {s, slot.spillOffset};
    w.queued = number;
    lock.unlock();
    w.wake.notify_one();
    slot.spillWrite = number;
    return true;
}

bool FrameStore::StartSpillWriter() {
    SpillWriter& w = spill_;
    if (w.thread.joinable()) return true;
    if (!w.buffers) {
        const size_t bytes = size_t(kSpillQueue) * size_t(frameSize_);
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        w.buffers = static_cast<uint8_t*>(p);
        w.bytes = bytes;
        Populate(w.buffers, bytes);
    }
    RegisterForkHandler();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stop = false;
    }
    try {
        w.thread = std::thread([this] { SpillWriterLoop(); });
    } catch (...) {
        return false;
    }
    return true;
}

void FrameStore::SpillWriterLoop() {
    pthread_setname_np(pthread_self(), "frame spill");
    SpillWriter& w = spill_;
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&] { return w.stop || w.queued > w.written; });
        if (w.stop) return;
        const size_t index = size_t(w.written % kSpillQueue);
        const SpillWriter::Job job = w.jobs[index];
        const uint8_t* frame = w.buffers + index * size_t(frameSize_);
        lock.unlock();
        // Written through to the file (no user-space buffer), so a crash
        // loses at most the frames still queued.
        const bool ok = WriteAll(fd_, frame, size_t(frameSize_), job.offset);
        lock.lock();
        ++w.written;
        if (!ok) w.failed.emplace_back(job.slot, w.written);
        w.done.notify_all();
    }
}

// Writes still queued are dropped: the file goes with the store.
void FrameStore::StopSpillWriter() {
    SpillWriter& w = spill_;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stop = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable()) w.thread.join();
    if (w.buffers) ::munmap(w.buffers, w.bytes);
    w.buffers = nullptr;
    w.bytes = 0;
    w.queued = w.written = 0;
    w.failed.clear();
}

int16_t FrameStore::FlushSpill() {
    SpillWriter& w = spill_;
    std::unique_lock<std::mutex> lock(w.mutex);
    w.done.wait(lock, [&] { return w.written == w.queued || !w.thread.joinable(); });
    return w.failed.empty() ? kFileOk : kFileWriteFailed;
}

bool FrameStore::TakeSpillFailures() {
    std::vector<std::pair<int, uint64_t>> failed;
    {
        std::lock_guard<std::mutex> lock(spill_.mutex);
        if (spill_.failed.empty()) return false;
        failed.swap(spill_.failed);
    }
    for (const auto& [s, number] : failed) {
        Slot& slot = slots_[size_t(s)];
        if (slot.place == Place::Disk && slot.spillWrite == number) {
            slot.place = Place::None;
            slot.spillWrite = 0;
        }
    }
    return true;
}

// The frame of a slot whose write is still queued or under way, in its
// buffer; null once it is in the file. The buffer stays as it is until the
// storing thread takes it again.
const uint8_t* FrameStore::PendingSpill(int s, bool& lost) const {
    lost = false;
    const Slot& slot = slots_[size_t(s)];
    if (slot.spillWrite == 0) return nullptr;
    std::lock_guard<std::mutex> lock(spill_.mutex);
    if (slot.spillWrite <= spill_.written) {
        for (const auto& [failedSlot, number] : spill_.failed)
            if (failedSlot == s && number == slot.spillWrite) lost = true;
        return nullptr;
    }
    return spill_.buffers + size_t((slot.spillWrite - 1) % kSpillQueue) * size_t(frameSize_);
}

uint8_t* FrameStore::TakeMemory(int s) {
    if (uint8_t* p = arena_.SlotMemory(s, size_t(frameSize_))) {
        // The slot's pages are mapped in one call rather than faulted in one
        // by one by its first copy (where the system offers the call; the
        // copy faults them in otherwise); nothing to do once the helper has
        // mapped them.
        Populate(p, size_t(frameSize_));
        StartPrefault(s + 1);
        return p;
    }
    extraMemory_[size_t(s)].reset(new (std::nothrow) uint8_t[size_t(frameSize_)]);
    return extraMemory_[size_t(s)].get();
}

// The helper maps the arena's slots from `from` up to the memory limit, one
// slot at a time, at most kPrefaultLead slots ahead of the newest frame in
// memory, and stops early when the store closes.
// A child process made by fork has none of its parent's threads: the store
// it inherits forgets the helper (and the helper's lock, which the helper
// may have held at the fork) rather than wait for it.
void ForgetStoreHelperInChild() { Store().ForgetPrefaultInChild(); }

void FrameStore::ForgetPrefaultInChild() {
    new (&prefault_) std::thread();
    new (&prefaultMutex_) std::mutex();
    new (&prefaultWake_) std::condition_variable();
    prefaultStarted_ = false;
    // The spill writer too: frames it had not written yet stay unwritten in
    // the child, which reads them from their buffers.
    new (&spill_.thread) std::thread();
    new (&spill_.mutex) std::mutex();
    new (&spill_.wake) std::condition_variable();
    new (&spill_.done) std::condition_variable();
}

void FrameStore::RegisterForkHandler() {
    static const int atFork = pthread_atfork(nullptr, nullptr, ForgetStoreHelperInChild);
    (void)atFork;
}

void FrameStore::StartPrefault(int from) {
    RegisterForkHandler();
    {
        std::lock_guard<std::mutex> lock(prefaultMutex_);
        newestMemorySlot_ = std::max(newestMemorySlot_, from - 1);
    }
    prefaultWake_.notify_one();
    if (prefaultStarted_) return;
    prefaultStarted_ = true;
    const int end = std::min(arena_.slots, memoryLimit_ + 1);
    if (from >= end) return;
    uint8_t* base = arena_.base;
    const size_t frameBytes = size_t(frameSize_);
    stopPrefault_ = false;
    prefaulted_ = 0;
    try {
        prefault_ = std::thread([this, base, frameBytes, from, end] {
            for (int s = from; s < end; ++s) {
                {
                    std::unique_lock<std::mutex> lock(prefaultMutex_);
                    prefaultWake_.wait(lock, [&] { return stopPrefault_.load() || s <= newestMemorySlot_ + kPrefaultLead; });
                }
                if (stopPrefault_.load()) return;
                Populate(base + size_t(s) * frameBytes, frameBytes);
                prefaulted_.fetch_add(1);
            }
        });
    } catch (...) {
        // No thread: the first copy into each slot maps its pages.
    }
}

void FrameStore::StopPrefault() {
    {
        std::lock_guard<std::mutex> lock(prefaultMutex_);
        stopPrefault_ = true;
        newestMemorySlot_ = 0;
    }
    prefaultWake_.notify_all();
    if (prefault_.joinable()) prefault_.join();
    prefaultStarted_ = false;
}

int16_t FrameStore::Put(uint16_t* frame, int32_t id, int16_t bitCount) {
    if (!open_) return kFileNotOpened;
    if (slotCount_ < 1 || frame == nullptr) return kFileWriteFailed;
    // A frame the spill writer could not write is reported here; the frame
    // offered now is not taken either.
    if (TakeSpillFailures()) return kFileWriteFailed;

    int s = FindSlot(id);
    if (s < 0) s = TakeNewSlot();
    Slot& slot = slots_[s];
    slot.id = id;

    if (!slot.memory && s < diskStart_) {
        if (s > memoryLimit_) {
            diskStart_ = int16_t(s);
        } else {
            slot.memory = TakeMemory(s);
            if (!slot.memory) diskStart_ = int16_t(s);
        }
    }

    if (bitCount == 10) {
        const size_t n = size_t(frameSize_) / 2;
        for (size_t i = 0; i < n; ++i) frame[i] = uint16_t(frame[i] << 6);
    }

    if (s < diskStart_ && slot.memory) {
        StreamCopy(slot.memory, frame, size_t(frameSize_));
        slot.place = Place::Memory;
        // From the frame itself, still in the caches.
        Mapping().Publish(frame, size_t(frameSize_), s, id);
    } else {
        slot.place = Place::None;
        if (!WriteSpill(s, frame)) return kFileWriteFailed;
        slot.place = Place::Disk;
    }
    return kFileOk;
}

int16_t FrameStore::Get(uint16_t* buffer, int32_t id) const {
    if (!open_) return kFileNotOpened;
    const int s = FindSlot(id);
    if (s < 0 || buffer == nullptr) return kFileIdNotFound;
    const Slot& slot = slots_[s];
    switch (slot.place) {
        case Place::Memory:
            std::memcpy(buffer, slot.memory, size_t(frameSize_));
            return kFileOk;
        case Place::Disk:
            if (bool lost = false; const uint8_t* pending = PendingSpill(s, lost)) {
                std::memcpy(buffer, pending, size_t(frameSize_));
                return kFileOk;
            } else if (lost) {
                return kFileIdNotFound;
            }
            return ReadAll(fd_, reinterpret_cast<uint8_t*>(buffer), size_t(frameSize_), slot.spillOffset)
                       ? kFileOk
                       : kFileReadFailed;
        case Place::None:
            break;
    }
    return kFileIdNotFound;
}

int16_t FrameStore::Peek(int32_t id, const uint16_t*& frame) const {
    frame = nullptr;
    if (!open_) return kFileNotOpened;
    const int s = FindSlot(id);
    if (s < 0 || slots_[s].place != Place::Memory) return kFileIdNotFound;
    frame = reinterpret_cast<const uint16_t*>(slots_[s].memory);
    return kFileOk;
}

int16_t FrameStore::Lock(int32_t id, int16_t flag) {
    if (!open_) return kFileNotOpened;
    const int s = FindSlot(id);
    if (s < 0) return kFileIdNotFound;
    Slot& slot = slots_[s];
    if (flag != 0) {
        if (slot.locked) return kFileOk;
        if (lockedCount_ >= slotCount_ - 1) return kFileTooManyLocked;
        slot.locked = true;
        ++lockedCount_;
    } else if (slot.locked) {
        slot.locked = false;
        --lockedCount_;
    }
    return kFileOk;
}

int16_t FrameStore::Discard(int32_t id) {
    if (!open_) return kFileNotOpened;
    const int s = FindSlot(id);
    if (s < 0) return kFileIdNotFound;
    Slot& slot = slots_[s];
    if (slot.locked) {
        slot.locked = false;
        --lockedCount_;
    }
    slot.id = 0;
    if (s == lastWritten_) nextPosition_ = int16_t(s);
    return kFileOk;
}

FrameStore& Store() {
    static FrameStore store;
    return store;
}

int16_t RunSelfTest(const char* path, int16_t rowBytes, int16_t rows, int16_t slots, int16_t diskStart,
                    int32_t frames, int32_t firstCheck) {
    FrameStore& store = Store();
    const int16_t factors[2] = {rowBytes, rows};
    int16_t rc = store.Open(path, factors, slots);
    if (rc != kFileOk) return rc;
    store.SetDiskStartIndex(diskStart);
    const size_t samples = size_t(store.FrameSize()) / 2;
    std::vector<uint16_t> frame(samples), back(samples);
    for (int32_t n = 0; n < frames && rc == kFileOk; ++n) {
        std::fill(frame.begin(), frame.end(), uint16_t(n));
        rc = store.Put(frame.data(), n, 16);
    }
    for (int32_t n = frames - 1; n >= firstCheck && rc == kFileOk; --n) {
        rc = store.Get(back.data(), n);
        if (rc == kFileOk) {
            for (uint16_t v : back)
                if (v != uint16_t(n)) {
                    rc = kFileReadFailed;
                    break;
                }
        }
    }
    store.Close();
    return rc;
}

}  // namespace ksfile32
