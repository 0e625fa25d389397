// The trace routine every part of the program passes its diagnostic lines
// to, and the link trace: the remote-link traffic shown in the main window's
// box txtDataArrival, one escaped line per message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace View {

// Keeps nothing and writes nothing; a sink, when attached, sees each line.
void DebugTrace(std::string_view text);

// Attaches a receiver for the trace lines (tests assert their order); an
// empty function detaches it.
using TraceSink = std::function<void(std::string_view line)>;
void SetTraceSink(TraceSink sink);

// Printable characters stay ("[" doubled), CR and LF become "[cr]" and
// "[nl]", any other byte "[" + its code in upper-case hex + "]".
std::string EscapeTraceText(std::string_view text);

// Appends line and CR LF to the box's text; an empty line first when more
// than 2 seconds passed since the previous append.
void AppendCommTrace(std::string_view line);
void TraceSend(std::string_view text);                  // "Send: " + escaped text
void TraceRecv(std::string_view text);                  // "Recv: " + escaped text
void TraceSendIndexed(int16_t n, std::string_view text);  // "Send[ n ]: " + escaped text
void TraceRecvIndexed(int16_t n, std::string_view text);  // "Recv[ n ]: " + escaped text

// The box's text, "TCP WINDOW" and CR LF at start. The oldest lines are
// dropped once it passes kCommTraceLimit bytes, so a long remote session
// does not grow it without end.
constexpr size_t kCommTraceLimit = size_t(1) << 20;
std::string CommTraceText();

// The main window mirrors the box: it gets what was appended and how many
// bytes were dropped from the front (the caret then goes to the end).
using CommTraceListener = std::function<void(std::string_view appended, size_t droppedFromFront)>;
void SetCommTraceListener(CommTraceListener listener);

// The clock that times the gaps between appends (the steady clock unless a
// test sets another); and a return to the start state.
using CommTraceClock = std::function<std::chrono::steady_clock::time_point()>;
void SetCommTraceClock(CommTraceClock clock);
void ResetCommTrace();

// Information box titled "OVTWin Error: Please Report".
void ReportInternalError(std::string_view text);

}  // namespace View
