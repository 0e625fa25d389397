// Trace routine of the program. Lines are discarded unless a sink is set
// (tests, or a trace file named at start).
#pragma once

#include <functional>
#include <string>

namespace View {

void DebugTrace(const std::string& text);

using TraceSink = std::function<void(const std::string&)>;
// Installs the sink that receives every line; an empty sink discards them.
void SetTraceSink(TraceSink sink);

}  // namespace View
