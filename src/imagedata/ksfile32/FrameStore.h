// The frame store: up to 1024 slots of caller-tagged frames, the first kept
// in memory and the rest in a spill file, reused as a ring that skips
// locked slots.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ksfile32 {

class FrameStore {
public:
    FrameStore() = default;
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    int16_t Open(const char* path, const int16_t* factors, int16_t slotCount);
    int16_t Close();
    int16_t Put(uint16_t* frame, int32_t id, int16_t bitCount);
    int16_t Get(uint16_t* buffer, int32_t id) const;
    // The frame of id where it lies in memory, read in place: valid until
    // the store next stores, discards or closes.
    int16_t Peek(int32_t id, const uint16_t*& frame) const;
    bool Contains(int32_t id) const { return FindSlot(id) >= 0; }
    int16_t Lock(int32_t id, int16_t flag);
    int16_t Discard(int32_t id);

    int16_t DiskStartIndex() const { return diskStart_; }
    void SetDiskStartIndex(int16_t index) { diskStart_ = index; }
    void SetMemorySlotLimit(int32_t limit) { memoryLimit_ = limit; }
    int32_t MemorySlotLimit() const { return memoryLimit_; }
    bool IsOpen() const { return open_; }
    // Memory slots the helper has mapped ahead of the frames so far; it
    // keeps at most kPrefaultLead slots ahead of the newest frame in memory.
    int PrefaultedSlots() const { return prefaulted_.load(); }
    static constexpr int kPrefaultLead = 16;
    int32_t FrameSize() const { return frameSize_; }
    // Waits until every frame handed to the spill writer is in the spill
    // file; kFileWriteFailed when one of them could not be written (the
    // next Put reports it too).
    int16_t FlushSpill();
    // Frames the spill writer holds at most before storing waits for it.
    static constexpr int kSpillQueue = 4;

private:
    enum class Place : uint8_t { None, Memory, Disk };
    struct Slot {
        int32_t id = 0;
        bool locked = false;
        Place place = Place::None;  // where the slot's current frame lives
        int64_t spillOffset = -1;   // fixed once the slot first spills
        uint64_t spillWrite = 0;    // the number of its newest write handed to the spill writer
        uint8_t* memory = nullptr;  // set when the slot first keeps a frame in memory
    };

    // The memory slots' frames side by side in one block of large pages,
    // reserved when the store opens (address space only) and kept until it
    // closes. Once the first frame is stored, a helper thread maps the pages
    // of the slots after it, a few slots ahead of the frames that will use
    // them and never past the memory limit: storing is one copy, with no
    // allocation and no page fault on the storing thread, and the memory
    // taken grows with the frames kept. The helper only maps pages, it never
    // writes to them, so a slot it has not reached yet still takes its frame
    // (the copy then faults the pages in itself).
    struct Arena {
        uint8_t* base = nullptr;
        size_t bytes = 0;
        int slots = 0;  // slots 0 .. slots-1 lie in it
        void Reserve(int slotCount, size_t frameBytes);
        void Release();
        uint8_t* SlotMemory(int s, size_t frameBytes) const {
            return s < slots ? base + size_t(s) * frameBytes : nullptr;
        }
    };

    // Frames bound for the spill file are copied into one of a few buffers
    // and written by a writer thread, so the storing thread does not wait
    // for the file system. Reading a frame whose write is still pending
    // takes it from its buffer; a buffer is taken again only once its
    // frame is in the file. A write that fails loses its frame (the slot
    // then holds none) and is reported by the next Put.
    struct SpillWriter {
        struct Job {
            int slot = 0;
            int64_t offset = 0;
        };
        uint8_t* buffers = nullptr;  // kSpillQueue frames side by side
        size_t bytes = 0;
        std::array<Job, kSpillQueue> jobs{};
        uint64_t queued = 0;   // writes handed over so far (the newest one's number)
        uint64_t written = 0;  // writes finished, in order
        std::vector<std::pair<int, uint64_t>> failed;  // slot and write number
        bool stop = false;
        std::thread thread;
        std::mutex mutex;
        std::condition_variable wake, done;
    };

    int FindSlot(int32_t id) const;
    int TakeNewSlot();
    bool WriteSpill(int s, const void* frame);
    bool StartSpillWriter();
    void StopSpillWriter();
    void SpillWriterLoop();
    // Slots whose writes failed since the last call hold no frame any more;
    // true when there was one.
    bool TakeSpillFailures();
    // lost tells a slot whose write failed.
    const uint8_t* PendingSpill(int s, bool& lost) const;
    static void RegisterForkHandler();
    uint8_t* TakeMemory(int s);
    void StartPrefault(int from);
    void StopPrefault();
    void ForgetPrefaultInChild();
    friend void ForgetStoreHelperInChild();

    std::array<Slot, 1024> slots_{};
    Arena arena_;
    // Blocks of memory slots the arena could not hold (a limit raised after
    // the store opened), taken one by one as before.
    std::array<std::unique_ptr<uint8_t[]>, 1024> extraMemory_{};
    bool open_ = false;
    std::string path_;
    std::string createdPath_;  // the spill file this store made, deleted on close
    int fd_ = -1;
    int32_t frameSize_ = 0;
    int16_t slotCount_ = 0;
    int16_t usedCount_ = 0;
    int16_t lockedCount_ = 0;
    int16_t nextPosition_ = 0;
    int16_t diskStart_ = 0;
    int16_t lastWritten_ = 0;
    int32_t memoryLimit_ = 0;
    int64_t spillEnd_ = 0;
    std::thread prefault_;
    std::mutex prefaultMutex_;
    std::condition_variable prefaultWake_;
    int newestMemorySlot_ = 0;  // guarded by prefaultMutex_
    std::atomic<bool> stopPrefault_{false};
    std::atomic<int> prefaulted_{0};
    bool prefaultStarted_ = false;  // once per opening
    mutable SpillWriter spill_;
};

// The library's one store.
FrameStore& Store();

// Self test: opens the store on path with the given geometry, lets the
// memory slots end at diskStart, stores frames 0 .. frames-1 (each sample
// of frame n holding the low 16 bits of n), reads back frames-1 down to
// firstCheck and closes. 0 when every frame read back is the one stored.
int16_t RunSelfTest(const char* path, int16_t rowBytes, int16_t rows, int16_t slots, int16_t diskStart,
                    int32_t frames, int32_t firstCheck);

}  // namespace ksfile32
