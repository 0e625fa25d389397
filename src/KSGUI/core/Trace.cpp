/*
 * Carries two separate streams of text. Diagnostic lines go straight to one replaceable sink,
 * while link traffic is tagged, escaped and appended to a bounded text that a listener can mirror.
 * The tagged senders all end in AppendCommTrace, which times the gaps, trims the text and notifies
 * the listener. A mutex guards the sink; the link trace state has none, so calls on it must not
 * overlap.
 */
#include "core/Trace.h"

#include <atomic>
#include <mutex>

#include "core/Ports.h"

namespace View {
namespace {

constexpr std::string_view kCommTraceStart = "TCP WINDOW\r\n";

std::atomic<bool> gHasSink{false};
std::mutex gSinkLock;
TraceSink gSink;

struct CommTrace {
    std::string text{kCommTraceStart};
    std::chrono::steady_clock::time_point previous{};
    CommTraceListener listener;
    CommTraceClock clock;
};
CommTrace gComm;

void AppendTagged(std::string_view tag, std::string_view text) {
    std::string line(tag);
    line += EscapeTraceText(text);
    AppendCommTrace(line);
}

}  // namespace

void DebugTrace(std::string_view text) {
    // With no sink attached the call costs one atomic read and takes no lock. The sink is tested
    // again under the lock because it may be detached in between.
    if (!gHasSink.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(gSinkLock);
    // The sink runs while the lock is held, so it must not call DebugTrace or SetTraceSink itself.
    if (gSink) gSink(text);
}

void SetTraceSink(TraceSink sink) {
    std::lock_guard<std::mutex> hold(gSinkLock);
    gSink = std::move(sink);
    gHasSink.store(static_cast<bool>(gSink), std::memory_order_release);
}

std::string EscapeTraceText(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned code = static_cast<unsigned char>(ch);
        if (code == '[') {
            out += "[[";
        } else if (code >= 32 && code <= 126) {
            out += ch;
        } else if (code == 13) {
            out += "[cr]";
        } else if (code == 10) {
            out += "[nl]";
        } else {
            out += '[';
            // Codes below 16 get a single digit: 9 becomes "[9]", 200 becomes "[C8]".
            if (code >= 16) out += kHex[code >> 4];
            out += kHex[code & 15];
            out += ']';
        }
    }
    return out;
}

void AppendCommTrace(std::string_view line) {
    const auto now = gComm.clock ? gComm.clock() : std::chrono::steady_clock::now();
    const auto zero = std::chrono::steady_clock::time_point{};
    std::string appended;
    // A zero time means no earlier append, so the first line after a reset gets no empty line
    // before it.
    if (gComm.previous != zero && now != zero && now - gComm.previous > std::chrono::seconds(2)) appended = "\r\n";
    gComm.previous = now;
    appended.append(line).append("\r\n");
    gComm.text += appended;

    size_t dropped = 0;
    if (gComm.text.size() > kCommTraceLimit) {
        // Cut at a line start so that the box never begins in mid-line.
        const size_t nl = gComm.text.find('\n', gComm.text.size() - kCommTraceLimit * 3 / 4);
        // The search starts 786,432 bytes before the end, so a trim frees about a quarter and the
        // next appends need none.
        dropped = nl == std::string::npos ? gComm.text.size() - appended.size() : nl + 1;
        gComm.text.erase(0, dropped);
    }
    // The dropped count refers to the text with the new line already in it: a mirror appends
    // first, then cuts.
    if (gComm.listener) gComm.listener(appended, dropped);
}

void TraceSend(std::string_view text) { AppendTagged("Send: ", text); }

void TraceRecv(std::string_view text) { AppendTagged("Recv: ", text); }

void TraceSendIndexed(int16_t n, std::string_view text) {
    AppendTagged("Send[ " + std::to_string(n) + " ]: ", text);
}

void TraceRecvIndexed(int16_t n, std::string_view text) {
    AppendTagged("Recv[ " + std::to_string(n) + " ]: ", text);
}

std::string CommTraceText() { return gComm.text; }

void SetCommTraceListener(CommTraceListener listener) { gComm.listener = std::move(listener); }

void SetCommTraceClock(CommTraceClock clock) { gComm.clock = std::move(clock); }

void ResetCommTrace() {
    gComm.text.assign(kCommTraceStart);
    gComm.previous = {};
}

void ReportInternalError(std::string_view text) {
    Ports::MsgBox(std::string(text), Ports::vbOKOnly | Ports::vbInformation, "OVTWin Error: Please Report");
}

}  // namespace View
