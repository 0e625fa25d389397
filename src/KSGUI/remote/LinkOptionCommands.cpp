// Link options: terminal framing, decimal-comma replies, the reported reply
// delimiter and the diagnostic bulk-data pattern.
#include <string>

#include "remote/CommandFamilies.h"
#include "remote/RemoteMode.h"

namespace Remote {
namespace {

const char* OnOff(bool flag) { return flag ? "ON" : "OFF"; }

// Length of one block of the pattern. As 2398 is not a multiple of 10, a block ends with 7 and the
// next starts again at 0, so the digits jump at each seam.
constexpr size_t kDiagPattern = 2398;

// Like the other handlers here, answers true once it has put a reply into the command and false
// when the line has none of its forms. The forms are compared with the end of the line, so text in
// front of the keyword does not prevent a match.
bool RunTerminalMode(RemoteMode& r, RemoteCommand& c) {
    if (Match::Query(c.Line, "TRM?")) {
        c.Answer(OnOff(r.terminal.IsTerminalMode()), NormalReply);
    } else if (Match::Query(c.Line, "TRM;ON;")) {
        // The reply already goes out in the new framing.
        r.terminal.SetTerminalMode(true);
        c.Answer("ON", NormalReply);
    } else if (Match::Query(c.Line, "TRM;OFF;")) {
        // Switched before the answer is set, as for ON, so the two directions behave alike.
        r.terminal.SetTerminalMode(false);
        c.Answer("OFF", NormalReply);
    } else {
        return false;
    }
    return true;
}

bool RunEuroMode(RemoteMode& r, RemoteCommand& c) {
    if (Match::Query(c.Line, "EURO?")) {
        c.Answer(OnOff(r.EuroMode), NormalReply);
    } else if (Match::Query(c.Line, "EURO;ON;")) {
        r.EuroMode = true;
        c.Answer("ON", NormalReply);
    } else if (Match::Query(c.Line, "EURO;OFF;")) {
        r.EuroMode = false;
        c.Answer("OFF", NormalReply);
    } else {
        return false;
    }
    return true;
}

bool RunDelimiter(RemoteMode& r, RemoteCommand& c) {
    static const char* const kNames[] = {"NONE", "CRLF", "STXETX"};
    if (Match::Query(c.Line, "DELIM?")) {
        // A stored value other than 1 or 2 is reported as NONE.
        c.Answer(r.ReplyDelimiter == 2 ? "STXETX" : r.ReplyDelimiter == 1 ? "CRLF" : "NONE", NormalReply);
        return true;
    }
    // The index is the value stored, so the order of the names must agree with the DELIM? answer
    // above: DELIM;CRLF; stores 1, which reads back as CRLF.
    for (int16_t i = 0; i < 3; ++i) {
        if (Match::Query(c.Line, std::string("DELIM;") + kNames[i] + ";")) {
            r.ReplyDelimiter = i;
            c.Answer(kNames[i], NormalReply);
            return true;
        }
    }
    return false;
}

bool RunDiagnostics(RemoteMode& r, RemoteCommand& c) {
    if (Match::Query(c.Line, "DIAG?")) {
        c.Answer(OnOff(r.DiagMode), NormalReply);
        return true;
    }
    std::string argument;
    // The minimum of 7 leaves room for at least one character of argument: DIAG;; has 6 and is
    // malformed. DIAG;ON; has 8, and the argument is characters 6 and 7, "ON". It is taken by
    // position, so text in front of the keyword shifts it and the command ends as invalid.
    switch (Match::SetterArgument(c.Line, "DIAG;", argument, 7)) {
        case Match::Setter::NoMatch: return false;
        case Match::Setter::Malformed: c.Answer(kInvalidCommand, ErrorReply); return true;
        case Match::Setter::Ok: break;
    }
    if (argument == "OFF") {
        r.DiagMode = false;
        // Emptied here, so the next DIAG;ON; starts again with a single block.
        r.DiagText.clear();
    } else if (argument == "ON" || argument == "ON ") {
        // Thirteen blocks make 31174 characters; a fourteenth would give 33572, above 32767. From
        // then on DIAG;ON; still answers normally but leaves the text as it is.
        r.DiagMode = true;
        // 2398 digits running 0 to 9 round and round, once more with every
        // DIAG;ON; until the text is as long as the longest line the link
        // takes in: the host cannot make it grow without bound.
        if (r.DiagText.size() + kDiagPattern <= kMaxLineLength)
            for (size_t k = 0; k < kDiagPattern; ++k) r.DiagText += char('0' + k % 10);
    } else {
        c.Answer(kInvalidCommand, ErrorReply);
        return true;
    }
    // Echoes the argument as received, so "ON " comes back with its blank.
    c.Answer(argument, NormalReply);
    return true;
}

}  // namespace

// The handlers keep a pointer to remote, not a copy, so remote must stay at the same address for
// as long as they can be called.
void RegisterLinkOptionCommands(RemoteMode& remote) {
    RemoteMode* r = &remote;
    remote.interpreter.Register(Row::LinkOptions, "TRM", [r](RemoteCommand& c) { return RunTerminalMode(*r, c); });
    remote.interpreter.Register(Row::LinkOptions, "EURO", [r](RemoteCommand& c) { return RunEuroMode(*r, c); });
    remote.interpreter.Register(Row::LinkOptions, "DELIM", [r](RemoteCommand& c) { return RunDelimiter(*r, c); });
    remote.interpreter.Register(Row::LinkOptions, "DIAG", [r](RemoteCommand& c) { return RunDiagnostics(*r, c); });
}

}  // namespace Remote
