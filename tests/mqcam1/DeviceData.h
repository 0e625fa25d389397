// Device data from a byte string: a lower device that answers every
// control read with the next slice of the string (two bytes of length,
// then that many bytes), accepts every write and selection, and fails when
// the string is used up. The driver then takes a camera on through it, so
// descriptors, string descriptors, registers and the record area all come
// from the bytes. Used by the fuzz target and by the suite that replays its
// seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devicedata {

// Runs a camera arrival (and the record lookups) over the bytes; true when
// the camera was taken on, with the length of its record 1.
bool Run(const uint8_t* data, size_t size, uint32_t* record1Length = nullptr);

// The byte string of a well-formed camera (the corpus seeds start here).
std::vector<uint8_t> WellFormedCamera();

}  // namespace devicedata
