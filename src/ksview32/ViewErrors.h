// The message texts of the library's status codes.
#pragma once

#include <cstdint>

namespace ksview {

// The message ViewError gives for code, with pending the pending
// virtual-buffer code.
const char* ViewErrorMessage(int32_t code, uint16_t pending);

uint16_t viewErrorText(int32_t code, char* buffer, int32_t length);

}  // namespace ksview
