// Trace routine of the program. Lines are discarded unless a sink is set
// (tests, or a trace file named at start).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace View {

void DebugTrace(std::string_view text);

using TraceSink = std::function<void(std::string_view line)>;
// Installs the sink that receives every line; an empty sink discards them.
void SetTraceSink(TraceSink sink);

}  // namespace View
