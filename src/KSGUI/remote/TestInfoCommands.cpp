// Test information commands: each text has a query ("NONE" when empty) and
// a setter that stores its argument as received and echoes it.
#include <string>

#include "core/TestInfo.h"
#include "remote/CommandFamilies.h"
#include "remote/RemoteMode.h"

namespace Remote {
namespace {

struct TextCommand {
    const char* keyword;
    std::string TestInfo::TestInformationRecord::*text;
};

// In the order the interpreter tests them, each query before its setter.
const TextCommand kTexts[] = {
    {"TITL", &TestInfo::TestInformationRecord::TestTitle},
    {"TIOP", &TestInfo::TestInformationRecord::TestOperator},
    {"TICM", &TestInfo::TestInformationRecord::TestComments},
    {"TISN", &TestInfo::TestInformationRecord::SerialNum},
    {"TIWS", &TestInfo::TestInformationRecord::WorkStation},
};

bool RunTextCommand(const TextCommand& t, RemoteCommand& c) {
    std::string keyword = t.keyword;
    std::string& text = TestInfo::TestInformation.*(t.text);
    if (Match::Query(c.Line, keyword + "?")) {
        c.Answer(text.empty() ? "NONE" : text, NormalReply);
        return true;
    }
    std::string argument;
    switch (Match::SetterArgument(c.Line, keyword + ";", argument)) {
        case Match::Setter::NoMatch: return false;
        case Match::Setter::Malformed: c.Answer(kInvalidCommand, ErrorReply); return true;
        case Match::Setter::Ok: break;
    }
    text = argument;
    c.Answer(argument, NormalReply);
    return true;
}

}  // namespace

void RegisterTestInfoCommands(RemoteMode& remote) {
    for (const auto& t : kTexts)
        remote.interpreter.Register(Row::TestInformation, t.keyword,
                                    [&t](RemoteCommand& c) { return RunTextCommand(t, c); });
}

}  // namespace Remote
