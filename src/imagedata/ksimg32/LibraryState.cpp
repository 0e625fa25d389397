/*
 * Holds the library's single shared state, built on first use, and replaces its level table and
 * identity flag together.
 */
#include "ksimg32/LibraryState.h"

#include <cstring>

namespace ksimg32 {

LibraryState& State() {
    static LibraryState state;
    return state;
}

void SetLevelTable(const uint16_t* table) {
    LibraryState& s = State();
    // The extra last entry is not written here.
    std::memcpy(s.levelTable.data(), table, sizeof(uint16_t) * kLevelTableEntries);
    bool identity = true;
    for (size_t i = 0; i < kLevelTableEntries && identity; ++i) identity = s.levelTable[i] == uint16_t(i);
    s.levelTableIsIdentity = identity;
}

}  // namespace ksimg32
