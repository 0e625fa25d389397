/*
 * Keeps up to five C streams in one process-wide table whose index is the handle given out.
 * Opening takes the lowest free slot, reading and writing look the stream up through InUse, and
 * closing frees the slot, so a later open can hand out the same number again.
 */
#include "ksfile32/NumberedFiles.h"

#include <array>
#include <cstdio>

#include "ksfile32.h"

namespace ksfile32 {

namespace {

constexpr int kHandles = 5;
std::array<FILE*, kHandles> g_files{};

FILE* InUse(int16_t handle) { return (handle >= 0 && handle < kHandles) ? g_files[size_t(handle)] : nullptr; }

}  // namespace

int16_t OpenNumbered(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr || *path == 0) return kFileNoHandle;
    for (int h = 0; h < kHandles; ++h) {
        if (g_files[size_t(h)] != nullptr) continue;
        FILE* f = std::fopen(path, mode);
        if (f == nullptr) return kFileNoHandle;
        g_files[size_t(h)] = f;
        return int16_t(h);
    }
    return kFileNoHandle;
}

int16_t CloseNumbered(int16_t handle) {
    FILE* f = InUse(handle);
    if (f == nullptr) return kFileNoHandle;
    // The slot is emptied before fclose, because the stream is unusable afterwards even when
    // closing reports an error.
    g_files[size_t(handle)] = nullptr;
    return std::fclose(f) == 0 ? int16_t(kFileOk) : int16_t(kFileNoHandle);
}

int16_t ReadNumbered(int16_t handle, void* buffer, int16_t itemSize, int16_t itemCount) {
    FILE* f = InUse(handle);
    if (f == nullptr) return kFileNoHandle;
    if (buffer == nullptr || itemSize <= 0 || itemCount <= 0) return 0;
    // Counts whole items, not bytes; fewer than itemCount means end of file or an error.
    return int16_t(std::fread(buffer, size_t(itemSize), size_t(itemCount), f));
}

int16_t WriteNumbered(int16_t handle, const void* buffer, int16_t itemSize, int16_t itemCount) {
    FILE* f = InUse(handle);
    if (f == nullptr) return kFileNoHandle;
    if (buffer == nullptr || itemSize <= 0 || itemCount <= 0) return 0;
    return int16_t(std::fwrite(buffer, size_t(itemSize), size_t(itemCount), f));
}

}  // namespace ksfile32
