// Stand-in for the trace routine and the internal-error box until the common
// helpers land on main; removed then.
#pragma once

#include <functional>
#include <string>

namespace View {

void DebugTrace(const std::string& text);
void ReportInternalError(const std::string& text);
void SetTraceSink(std::function<void(const std::string&)> sink);

}  // namespace View
