// The texts of the remote profile queries: image rows and columns and
// profile values as comma-separated decimals ending in a line feed, kept in
// four buffers that command 18 copies out by the query's name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kscalc {

constexpr size_t kRemoteTextH = 7680;  // 1,280 values of up to five digits and a comma
constexpr size_t kRemoteTextV = 6144;  // 1,024 values
constexpr size_t kRemoteLine = 1000;   // the command line, terminating zero included

// Command 18: takes the command text into the command line (bounded, with
// backspace editing), and when it names a query copies that text buffer
// into the reply (at least kRemoteTextH bytes). 1 when a text was copied.
int16_t calcRemoteQuery(char* reply, intptr_t copyFlag, const char* command);

// Removes each backspace (code 8) and the character before it.
void calcApplyBackspaces(char* line);

// The four text buffers and the command line, for tests.
const char* RemoteImageTextH();
const char* RemoteImageTextV();
const char* RemoteProfileTextH();
const char* RemoteProfileTextV();
const char* RemoteCommandLine();

}  // namespace kscalc
