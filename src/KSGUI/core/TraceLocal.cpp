#include "core/TraceLocal.h"

namespace View {
namespace {
TraceSink gSink;
}

void DebugTrace(const std::string& text) {
    if (gSink) gSink(text);
}

void SetTraceSink(TraceSink sink) { gSink = std::move(sink); }

}  // namespace View
