/*
 * Hands each diagnostic line to one replaceable sink, without any locking.
 */
#include "core/TraceLocal.h"

namespace View {
namespace {
TraceSink gSink;
}

void DebugTrace(std::string_view text) {
    if (gSink) gSink(text);
}

void SetTraceSink(TraceSink sink) { gSink = std::move(sink); }

}  // namespace View
