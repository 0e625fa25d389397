/*
 * Passes trace text to an installed sink, dropping it while none is set, and shows internal errors
 * in a message box.
 */
#include "core/PendingView.h"

#include "core/Ports.h"

namespace View {
namespace {
std::function<void(const std::string&)> gSink;
}

void DebugTrace(const std::string& text) {
    if (gSink) gSink(text);
}

void ReportInternalError(const std::string& text) {
    Ports::MsgBox(text, Ports::vbInformation, "OVTWin Error: Please Report");
}

void SetTraceSink(std::function<void(const std::string&)> sink) { gSink = std::move(sink); }

}  // namespace View
