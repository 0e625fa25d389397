#include "remote/Interpreter.h"

#include <algorithm>

#include "core/AboutBox.h"
#include "core/Ports.h"
#include "core/Trace.h"
#include "remote/RemoteMode.h"
#include "remote/RemoteModeHelper.h"

namespace Remote {

bool gbRemoteCommandBusy = false;

namespace {

// The answer of a box that nobody is there to answer: the button that
// declines or leaves things as they are.
int DecliningAnswer(int style) {
    switch (style & 7) {
        case Ports::vbOKCancel:
        case Ports::vbYesNoCancel:
        case Ports::vbRetryCancel:
            return Ports::vbCancel;
        case Ports::vbAbortRetryIgnore:
            return Ports::vbAbort;
        case Ports::vbYesNo:
            return Ports::vbNo;
        default:
            return Ports::vbOK;
    }
}

// While a remote command runs, message boxes and file dialogs do not wait
// for a person at the instrument: the box's text goes to the link trace and
// it is answered at once, so the reply goes back without delay.
class RemoteCommandUi : public Ports::UiPort {
public:
    explicit RemoteCommandUi(Ports::UiPort& inner) : inner_(inner) {}
    int MsgBox(const std::string& text, int style, const std::string& title, const std::string&) override {
        View::AppendCommTrace("[" + title + ": " + text + "]");
        return DecliningAnswer(style);
    }
    std::string FileDialog(const Ports::FileDialogRequest&) override { return {}; }
    void ShowHelp(const std::string& topic) override { inner_.ShowHelp(topic); }
    void Beep() override { inner_.Beep(); }
    void SetBusyCursor(bool busy) override { inner_.SetBusyCursor(busy); }
    bool SetClipboardText(const std::string& text) override { return inner_.SetClipboardText(text); }
    void CloseHelp() override { inner_.CloseHelp(); }

private:
    Ports::UiPort& inner_;
};

// Busy flag and the answering port for the time of one command, restored
// on every way out.
class CommandScope {
public:
    CommandScope() : inner_(Ports::Ui()), ui_(inner_) {
        gbRemoteCommandBusy = true;
        Ports::SetUi(&ui_);
    }
    ~CommandScope() {
        Ports::SetUi(&inner_);
        gbRemoteCommandBusy = false;
    }

private:
    Ports::UiPort& inner_;
    RemoteCommandUi ui_;
};

// The trap's report of a fault: a box for an overflow and for a bad file
// name, nothing for the others. It comes while the command's scope still
// answers boxes, so it reaches the link trace and holds nothing up.
void ReportFault(int16_t number) {
    if (number == kFaultOverflow)
        Ports::MsgBox("Invalid Data from this command", Ports::vbExclamation, "Serial Comm Error");
    else if (number == kFaultBadFileName)
        Ports::MsgBox("File Name is invalid", Ports::vbExclamation, "Serial Comm Error");
}

bool IsExitCommand(std::string_view line) {
    // The command itself, not a word inside another command's text.
    while (!line.empty() && (line.back() == ';' || line.back() == '?' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return line == "QUIT" || line == "EXIT";
}

}  // namespace

Interpreter::Interpreter(RemoteMode& owner) : owner_(owner) {
    Register(Row::HelpTopic, "HELP;", [this](RemoteCommand& c) {
        if (!Match::Contains(c.Line, "HELP;")) return false;
        std::string topic;
        // The bare line HELP; names no topic.
        if (Match::SetterArgument(c.Line, "HELP;", topic) != Match::Setter::Ok) {
            c.Answer(kInvalidCommand, ErrorReply);
            return true;
        }
        c.Answer("", OutputWritten);
        RemoteModeHelper::SendHelpTopic(owner_, topic);
        return true;
    });
    Register(Row::HelpAll, "HELP", [this](RemoteCommand& c) {
        if (!Match::Contains(c.Line, "HELP")) return false;
        c.Answer("", OutputWritten);
        RemoteModeHelper::SendHelpAll(owner_);
        return true;
    });
    Register(Row::Identification, "*IDN?", [](RemoteCommand& c) {
        if (!Match::Query(c.Line, "*IDN?")) return false;
        c.Answer(IdentificationText(), NormalReply);
        return true;
    });
    Register(Row::Exit, "QUIT/EXIT", [this](RemoteCommand& c) {
        if (!IsExitCommand(c.Line)) return false;
        // Only a TCP link listens again; a serial link opens no socket.
        if (owner_.link.bUsingTCPIP) owner_.link.tcpServer_Close();
        if (owner_.hooks.RequestExit) owner_.hooks.RequestExit();
        c.Answer("", NormalReply);
        return true;
    });
}

void Interpreter::Register(int row, std::string name, Family family) {
    auto at = std::upper_bound(families_.begin(), families_.end(), row,
                               [](int r, const Entry& e) { return r < e.row; });
    families_.insert(at, Entry{row, std::move(name), std::move(family)});
}

std::vector<std::string> Interpreter::FamilyNames() const {
    std::vector<std::string> names;
    for (const auto& e : families_) names.push_back(e.name);
    return names;
}

std::string Interpreter::IdentificationText() { return AboutBox::ProjectLabel(); }

int16_t Interpreter::CheckVB(RemoteCommand& command) {
    CommandScope scope;
    command.Result = ErrorReply;
    try {
        Dispatch(command);
    } catch (const CommandFault& fault) {
        command.Answer(fault.Reply, ErrorReply);
        ReportFault(fault.Number);
    } catch (const std::exception&) {
        command.Answer(kInvalidCommand, ErrorReply);
    }
    return command.Result;
}

void Interpreter::Dispatch(RemoteCommand& command) {
    if (Match::EndsWith(command.Line, "REPEAT;LAST;")) {
        if (LastCommandLine.empty()) {
            command.Answer(ErrorText(Err::InvalidRepeat), ErrorReply);
            return;
        }
        command.Line = LastCommandLine;
    } else {
        LastCommandLine = command.Line;
    }
    for (const auto& e : families_)
        if (e.family(command)) return;
    command.Answer(kInvalidCommand, ErrorReply);
}

}  // namespace Remote
