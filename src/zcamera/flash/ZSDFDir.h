// The camera's flash as a small file store: one directory page of 32 fixed
// entries, each owning a run of pages (a header page, then its data).
// Entries are only ever laid out afresh as a whole (Format); they never
// move or grow. Everything read from the camera is checked before use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "zcamera/usb/ZccTransport.h"

namespace zcam {

class ZTrace;

enum ZSDFType : uint8_t {
    F_NONE = 0, F_TTB1 = 1, F_TTB2 = 2, F_TTB3 = 3, F_TTB4 = 4,
    F_CMD1 = 5, F_CMD2 = 6, F_CMD3 = 7, F_CMD4 = 8,
    F_FPN1 = 9, F_FPN2 = 10, F_FPN3 = 11, F_FPN4 = 12, F_APP1 = 13, F_LAST = 14,
};
enum ZSDFUsage : uint8_t { T_INVALID = 0, T_VALID = 1, T_DEFAULT = 2 };

constexpr int kSdfPages = 4096;
constexpr int kSdfPageSize = 512;
constexpr int kSdfEntries = 32;
constexpr int kSdfEntrySize = 16;

struct ZSDFEntry {
    uint8_t Type = 0, Sequence = 0, Usage = 0;
    uint32_t Length = 0;
    uint16_t StartPage = 0;
};

// The in-place encodings of the flash.
void ReverseBits(uint8_t* buffer, size_t length);
void SwapWordBytes(uint8_t* buffer, size_t length);

class ZSDFDir {
public:
    // Reads the directory page when there is a transport; `width` and
    // `height` are the image size the standard layout is made for.
    ZSDFDir(ZCC_Handle* transport, ZTrace* trace, uint32_t width, uint32_t height);

    static const char* TypeName(uint8_t type);
    static const char* UsageName(uint8_t usage);
    void Dump() const;

    // The index of the first entry of that type and sequence whose place on
    // the flash is sound (start page 2..4095, the next entry's start after
    // it, its length within its space).
    std::optional<int> FindEntry(uint8_t type, uint8_t sequence) const;
    bool GetFileSize(uint8_t type, uint8_t sequence, uint32_t* length = nullptr) const;
    // `buffer` holds the 512-byte header page followed by `capacity` data bytes.
    bool ReadFile(uint8_t type, uint8_t sequence, uint8_t* buffer, uint32_t capacity, uint32_t* length);
    // `buffer` as for ReadFile with `length` data bytes; the data is encoded in place.
    bool WriteFile(uint8_t type, uint8_t sequence, uint32_t length, uint8_t* buffer);
    bool SetDefault(uint8_t sequence, uint8_t type);
    bool Format();
    bool Commit();

    ZSDFEntry Entry(int index) const;
    // Bytes an entry may hold: up to the next entry's start page, or to the
    // end of the flash for the last entry and one followed by an unused entry.
    uint64_t Space(int index) const;
    void SetSize(uint32_t width, uint32_t height) { width_ = width, height_ = height; }
    ZCC_Handle* Transport() const { return transport_; }

private:
    void SetEntry(int index, const ZSDFEntry& e);
    bool ReadDirectory();

    ZCC_Handle* transport_;
    ZTrace* trace_;
    uint32_t width_, height_;
    std::array<uint8_t, kSdfPageSize> image_{};
};

// The 512-byte header page written in front of every entry's data.
void MakeSdfHeader(uint8_t* page);

}  // namespace zcam
