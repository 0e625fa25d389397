// Stand-in camera logic: bytes of our own that the simulated camera
// recognises as a complete logic ("ZTTB", the u32 length of the whole
// image, then filler), so a truncated upload leaves the camera without one.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::zcam {

std::vector<uint8_t> MakeLogicImage(uint32_t size, uint32_t seed = 1);
bool IsCompleteLogic(const std::vector<uint8_t>& bytes);

// The flash keeps logic files with the bit order of every byte reversed.
uint8_t ReverseBits(uint8_t b);

}  // namespace sim::zcam
