// ksfile32: the frame store (memory slots with spill to a disk file, the
// newest memory frame published to other processes), binary and ASCII image
// files, the profile text file, five numbered general-purpose files and the
// memory figures of the machine.
//
// Every function returns at once with a status; nothing crosses the
// boundary as an exception. Paths are single-byte text.
#pragma once

#include "ks_types.h"

// Status of every ksfile32 call (16-bit). The frame store and the files share
// the one table; each function's comment names the codes it gives.
enum FileStatus : int16_t {
    kFileNoHandle = -1,        // numbered files, 8-bit load: no free handle, no open, no memory
    kFileOk = 0,
    kFileNotOpened = 1,        // store: spill file not created / store not open; files: open failed
    kFileWriteFailed = 2,
    kFileReadFailed = 3,       // also: the file holds no data or a header that cannot be read
    kFileCloseFailed = 4,
    kFileTooManyLocked = 5,
    kFileIdNotFound = 6,       // identifier not in the store, or its memory slot holds no frame
    kFileFrameSizeZero = 7,
    kFileEmptyPath = 8,
};

// The frame store.
constexpr int kFileBufMaxSlots = 1024;
constexpr int kFileBufMaxMemorySlots = 512;

// The block that publishes the newest memory frame: the frame bytes from
// offset 0, the first 8 bytes then overwritten by the slot number + 1 and
// the frame identifier (32-bit each, native order).
constexpr size_t kSharedFrameBytes = 3072000;
constexpr const char kSharedMutexName[] = "Local\\KS_Mutex";
constexpr const char kSharedMappingName[] = "Local\\KS_FileMapping";

struct SharedFrameHead {
    int32_t SlotPlusOne;
    int32_t FrameId;
};
static_assert(sizeof(SharedFrameHead) == 8);

// Header of a binary image file (.bin) and the description of an image
// passed to fileImgSave and fileImgLoad. Little-endian, 128 bytes on disk.
struct ImageFileHeader {
    int32_t HeaderLength;  // 128: byte offset of the first frame
    char Rev[16];          // "ovtw" + version, zero-padded; empty: a file without header
    int16_t Width;
    int16_t Height;
    int32_t ImageSize;     // samples per frame: (Width rounded up to even) x Height
    float PixelWidth;      // micrometres
    float PixelHeight;
    int16_t BitCount;      // 16 written; 8 also read
    int16_t Reserved0;
    int16_t FrameCount;
    int16_t Resolution;    // 0 half, 1 full, 2 frame
    int16_t VideoFormat;
    int16_t FileType;      // 1 binary, 2 ASCII
    uint8_t Reserved1[80];
};
static_assert(sizeof(ImageFileHeader) == 128);
static_assert(offsetof(ImageFileHeader, Rev) == 4);
static_assert(offsetof(ImageFileHeader, Width) == 20);
static_assert(offsetof(ImageFileHeader, ImageSize) == 24);
static_assert(offsetof(ImageFileHeader, PixelWidth) == 28);
static_assert(offsetof(ImageFileHeader, BitCount) == 36);
static_assert(offsetof(ImageFileHeader, FrameCount) == 40);
static_assert(offsetof(ImageFileHeader, FileType) == 46);
static_assert(offsetof(ImageFileHeader, Reserved1) == 48);

constexpr int16_t kImageFileBinary = 1;
constexpr int16_t kImageFileAscii = 2;

// ---- frame store ---------------------------------------------------------
// factors: two 16-bit values whose product is the frame size in bytes (row
// length in bytes, rows). Identifiers are the caller's 32-bit frame tags.

// Opens the store (closing an open one first); 0, 1, 7 or 8.
KS_EXPORT int16_t fileBufOpen(const char* path, const int16_t* factors, int16_t slotCount);
// Closes and deletes the spill file, releases the memory frames; 0.
KS_EXPORT int16_t fileBufClose(void);
// Stores a frame of the store's frame size under id; with bitCount 10 the
// caller's samples are first shifted left by 6 in place. 0, 1 (not open), 2.
KS_EXPORT int16_t fileBufPut(uint16_t* frame, int32_t id, int16_t bitCount);
// Copies the frame of id into buffer (frame size bytes); 0, 1, 3 or 6.
KS_EXPORT int16_t fileBufGet(uint16_t* buffer, int32_t id);
// The frame of id where the store keeps it in memory, to be read in place:
// *frame receives its address and *bytes (when given) the frame size. The
// frame stays there until the store next stores, discards or closes. 0; 1,
// 3 (no frame pointer) or 6 (id unknown, or its frame lies in the spill
// file: fileBufGet reads it), *frame then null.
KS_EXPORT int16_t fileBufPeek(int32_t id, const uint16_t** frame, int32_t* bytes);
// 1 when a slot holds id, else 0.
KS_EXPORT int16_t fileBufIDExist(int32_t id);
// Locks (flag 1) or unlocks (flag 0) the slot of id; 0, 1, 5 or 6.
KS_EXPORT int16_t fileBufLock(int32_t id, int32_t lockFlag);
// Forgets id and unlocks its slot; 0, 1 or 6.
KS_EXPORT int16_t fileBufDiscard(int32_t id);
KS_EXPORT int16_t fileBufGetDiskStartIndex(void);
KS_EXPORT int16_t fileBufSetDiskStartIndex(int16_t index);
// Frames of the given size that fit on the path's file system, at most
// wanted and 1024; 0 for frames below 1 KB.
KS_EXPORT int16_t fileBufSize(const char* path, const int16_t* factors, int16_t wanted);
KS_EXPORT int32_t fileBufSetTraceback(int32_t value);
// Self test on a temporary spill file: 0 when every frame read back is
// the one stored, else the first failing status.
KS_EXPORT int16_t fileBufUnitTest(void);

// ---- memory figures (kilobytes) ------------------------------------------
// Also sets how many store slots may keep their frame in memory.
KS_EXPORT uint32_t getAvailPhysicalMemory(void);
KS_EXPORT uint32_t getTotalPhysicalMemory(void);
// Percent, 0 to 100.
KS_EXPORT uint32_t getMemoryLoad(void);
// 64-bit: the address space of a 64-bit process does not fit 32 bits.
KS_EXPORT uint64_t getAvailVirtualMemory(void);
KS_EXPORT uint64_t getMaxAddress(void);

// ---- image and profile files ---------------------------------------------
// Saves one frame: FileType 1 writes the header (unless append is non-zero)
// and appends Height rows of ImageSize / Height samples; FileType 2 writes
// the ASCII header and rows. 0, 1, 2, 3 (header refused) or 4.
KS_EXPORT int16_t fileImgSave(const char* path, const ImageFileHeader* header, const uint16_t* samples,
                              int16_t append);
// Loads frame frameIndex of the file described by header into dest, whose
// size destSize[0] x destSize[1] (width, height) it is cropped or padded to.
// 0, 1, 3 (read failed or header refused), 4 or -1.
KS_EXPORT int16_t fileImgLoad(const char* path, const ImageFileHeader* header, uint16_t* dest,
                              const int16_t* destSize, int16_t frameIndex);
// type receives 2 (ASCII image) or 1; 0, 1 (type 0), 3 or 4.
KS_EXPORT int16_t fileImgGetType(const char* path, int16_t* type);
// Raw row reader. destSize and srcSize: row length in bytes, rows.
KS_EXPORT int16_t fileImgBinRead(const char* path, uint16_t* dest, const int16_t* destSize,
                                 const int16_t* srcSize, int32_t headerOffset, int16_t frameIndex);
// Appends rows x rowBytes bytes; 0, 1, 2 or 4.
KS_EXPORT int16_t fileImgBinWrite(const char* path, const uint16_t* samples, int16_t rows, int16_t rowBytes,
                                  int32_t unused);
KS_EXPORT int16_t fileImgAsciiRead(const char* path, uint16_t* dest, int16_t destWidth, int16_t destHeight,
                                   int16_t srcWidth, int16_t srcHeight);
// Appends rows of valuesPerRow samples as text; 0, 1, 2 or 4.
KS_EXPORT int16_t fileImgAsciiWrite(const char* path, const uint16_t* samples, int16_t rows,
                                    int16_t valuesPerRow);
// size receives width and height; both 0 on any failure.
KS_EXPORT int16_t fileImgAsciiSize(const char* path, int16_t* size);
KS_EXPORT int16_t fileImgAsciiWidth(const char* path, int16_t* width);
// Writes row center[1] and column center[0] of the image as two text lines.
KS_EXPORT int16_t fileProfAsciiWrite(const char* path, const uint16_t* samples, const int16_t* size,
                                     int16_t rowLength, const int16_t* center);

// ---- numbered files (handles 0 to 4) -------------------------------------
KS_EXPORT int16_t fileOpen(const char* path, const char* mode);
KS_EXPORT int16_t fileClose(int16_t handle);
KS_EXPORT int16_t fileReadByteData(int16_t handle, void* buffer, int16_t itemSize, int16_t itemCount);
KS_EXPORT int16_t fileWriteByteData(int16_t handle, const void* buffer, int16_t itemSize, int16_t itemCount);
